// The trainer's per-cycle reports on the bundled chunking sample:
// --best-model, --curve and --plot, each checked against what the same run
// prints on the console (the cycle's tables and its iteration report).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel {
namespace {

using mirel::testing::readFile;
using mirel::testing::runProgram;
using mirel::testing::splitLines;
using mirel::testing::ScratchDir;

// Runs the trainer, and in one test the tagger, as separate programs in scratch directories and
// holds the files they leave against the text they print. The console text is cut into entries in
// printing order, so entry k of the cycle tables or of the iteration reports belongs to cycle k +
// 1. The tests that pair entries with file rows first assert how many there are, since one missing
// entry would shift all later pairs. File numbers are rounded to the console's form or compared
// within a tolerance, and charts are counted by a Python script, so python3 has to be on the path.
// One test forks the trainer itself because it must kill it midway.
const std::string kTrain = std::string(MIREL_SOURCE_DIR) + "/examples/train.txt";
const std::string kTest = std::string(MIREL_SOURCE_DIR) + "/examples/test.txt";

// An empty field between two commas is kept, but nothing follows a comma at the end of the line:
// "1,,3" gives three fields and "1,2," only two. A row whose last value is missing therefore fails
// the size checks of the callers.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) out.push_back(field);
    return out;
}

// Per cycle of a trainer output: the token table and, with --chunks, the
// chunk table, as text; and the held-out score --best-model uses.
struct CycleTables {
    // Both tables keep their lines word for word, each with a newline, so that two runs can be
    // compared as plain text.
    std::string tokenTable, chunkTable;
    // In percent for either measure, and only ever compared with scores of the same run.
    double score = 0.0;
};

// Reads the output line by line with two flags that say which table the line belongs to. A token
// table's header opens a new cycle, and all that follows is stored in the last entry, so a chunk
// table must come after the token table of its cycle. The flag chunks only chooses the score:
// chunk tables are collected either way.
std::vector<CycleTables> cycleTables(const std::string& output, bool chunks) {
    std::vector<CycleTables> cycles;
    // The first group is the correct column and the second the manual one; the model column
    // between them is matched but not captured.
    const std::regex overall(R"(overall\t\t(\d+)\t\d+\t(\d+)\t.*)");
    const std::regex chunkOverall(R"(accuracy: .*FB1: +([0-9.]+))");
    bool inTokens = false, inChunks = false;
    for (const std::string& line : splitLines(output)) {
        std::smatch match;
        // The header must match in full, tabs included. It is tested before the table flags so
        // that it becomes the first line of the new table.
        if (line == "\tcorrect\tmodel\tmanual\tprec.\trec.\tF1-Measure") {
            cycles.emplace_back();
            inTokens = true;
        }
        if (inTokens) {
            cycles.back().tokenTable += line + "\n";
            // The overall row is the last of the token table: it is stored first and then closes
            // the table.
            if (std::regex_match(line, match, overall)) {
                inTokens = false;
                // With 45 correct of 50 manual labels the score is 90. A chunk F1 further down may
                // replace it.
                cycles.back().score = 100.0 * std::stod(match[1]) / std::stod(match[2]);
            }
            continue;
        }
        // The flag is set before the test below, so the "processed" line is itself stored as the
        // first line of the chunk table.
        if (line.rfind("processed ", 0) == 0) inChunks = true;
        if (inChunks) {
            // A chunk table has no closing line of its own. It ends at the first line that is
            // neither its opening, its accuracy line nor a row for one chunk type, and that line
            // is dropped.
            if (line.rfind("processed ", 0) != 0 && line.rfind("accuracy: ", 0) != 0 &&
                line.find(": precision: ") == std::string::npos) {
                inChunks = false;
                continue;
            }
            cycles.back().chunkTable += line + "\n";
            // Replaces the token accuracy stored for the same cycle, so that with --chunks the
            // best cycle is judged by F1.
            if (chunks && std::regex_match(line, match, chunkOverall)) cycles.back().score = std::stod(match[1]);
        }
    }
    return cycles;
}

// The best-model lines' cycles, in order.
std::vector<int> bestModelCycles(const std::string& output) {
    std::vector<int> cycles;
    // The whole line has to match, file name included, so this finds something only in runs that
    // were given best.txt as the best model file.
    const std::regex best(R"(Best model so far: cycle (\d+), .*; written to best\.txt)");
    for (const std::string& line : splitLines(output)) {
        std::smatch match;
        if (std::regex_match(line, match, best)) cycles.push_back(std::stoi(match[1]));
    }
    return cycles;
}

// Works out the best cycle from the printed tables alone, then checks it in two independent ways:
// by the cycles the trainer announces, and by tagging the same test file with the saved model.
TEST(TrainingReport, BestModelIsTheModelOfTheBestCycle) {
    struct Case {
        const char* name;
        bool chunks;
    };
    for (const Case c : {Case{"token accuracy", false}, Case{"chunk F1", true}}) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::vector<std::string> arguments = {"-t", kTest, "-i", "17", "--best-model", "best.txt"};
        // Without this option the trainer is expected to choose by token accuracy, with it by
        // chunk F1; cycleTables is given the same choice below.
        if (c.chunks) arguments.push_back("--chunks");
        arguments.insert(arguments.end(), {kTrain, "model.txt"});
        const auto fit = runProgram(MIREL_FIT_BINARY, arguments, dir.path().string());
        ASSERT_EQ(fit.exitStatus, 0);
        const std::vector<CycleTables> cycles = cycleTables(fit.output, c.chunks);
        ASSERT_EQ(cycles.size(), 17u);

        // The cycles that beat every earlier one, from the printed tables.
        std::vector<int> improving;
        std::size_t best = 0;
        for (std::size_t k = 0; k < cycles.size(); ++k) {
            // The first cycle needs its own condition because best starts at 0 and a score is not
            // greater than itself. Later ties do not count: scores of 90, 92, 92 and 91 give the
            // improving cycles 1 and 2, and best stays at index 1.
            if (k == 0 || cycles[k].score > cycles[best].score) {
                best = k;
                improving.push_back(static_cast<int>(k) + 1);
            }
        }
        // If the last cycle were the best, best.txt and model.txt would come from the same cycle,
        // and the test could not tell a best model from a last one.
        ASSERT_LT(cycles.back().score, cycles[best].score) << "the fixture's score no longer falls at the end";
        EXPECT_EQ(bestModelCycles(fit.output), improving);

        // Tagging with the best model reproduces that cycle's tables; the
        // last model still goes to the model file.
        std::vector<std::string> tagArguments = {kTest, "best.txt", "pred.txt"};
        // Options go in front, because arguments after the file names are ignored.
        if (c.chunks) tagArguments.insert(tagArguments.begin(), "--chunks");
        const auto tag = runProgram(MIREL_TAG_BINARY, tagArguments, dir.path().string());
        ASSERT_EQ(tag.exitStatus, 0);
        const std::vector<CycleTables> tagged = cycleTables(tag.output, c.chunks);
        // The tagger evaluates once, so its output holds a single entry to set against the best
        // cycle.
        ASSERT_EQ(tagged.size(), 1u);
        EXPECT_EQ(tagged[0].tokenTable, cycles[best].tokenTable);
        EXPECT_EQ(tagged[0].chunkTable, cycles[best].chunkTable);
        EXPECT_NE(readFile(dir.file("best.txt")), readFile(dir.file("model.txt")));
    }
}

// The console's iteration report: log-likelihood, gradient norm and weight
// norm of each evaluation, as printed (%.6g).
struct IterationReport {
    // Kept as text, so that the comparison is with the digits printed and not with a number parsed
    // from them.
    std::string logli, gradient, weights;
};

std::vector<IterationReport> iterationReports(const std::string& output) {
    std::vector<IterationReport> reports;
    // The wildcard between the last pair of bars passes over the weight symbol, which is printed
    // as bytes outside ASCII. Matching is on whole lines, so a change in the spacing leaves the
    // list empty.
    const std::regex report(R"(Log-likelihood=(\S+)   L2 \|\|grad\|\|=(\S+)   L2 \|\|.*\|\|=(\S+))");
    for (const std::string& line : splitLines(output)) {
        std::smatch match;
        if (std::regex_match(line, match, report)) reports.push_back({match[1], match[2], match[3]});
    }
    return reports;
}

// Brings a curve file's longer number to the console's six significant digits: "-1234.56789"
// becomes "-1234.57". Text that does not start with a number makes std::stod throw, which fails
// the test.
std::string shortForm(const std::string& number) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", std::stod(number));
    return buffer;
}

// Circles per series of an SVG file, counted by Python's XML parser, which
// also proves the file well-formed: "objective accuracy chunk-f1 width height".
std::string svgCounts(const std::string& path) {
    ScratchDir dir;
    // The script lies in a directory of its own, away from the files under test, and runs there,
    // so the path passed in must not be relative to the caller's directory. Only circles directly
    // inside a group of the given class are counted, and a series without a group counts as 0.
    const std::string script = dir.write("count.py",
                                         "import sys, xml.etree.ElementTree as ET\n"
                                         "root = ET.parse(sys.argv[1]).getroot()\n"
                                         "ns = '{http://www.w3.org/2000/svg}'\n"
                                         "def count(name):\n"
                                         "    return sum(len(g.findall(ns + 'circle')) for g in root.iter(ns + 'g')\n"
                                         "               if g.get('class') == name)\n"
                                         "print(count('objective'), count('accuracy'), count('chunk-f1'),\n"
                                         "      root.get('width'), root.get('height'))\n");
    const auto run = runProgram("/usr/bin/env", {"python3", script, path}, dir.path().string());
    // A file that is not well-formed XML makes the parser raise an error and Python exit with a
    // failure status.
    EXPECT_EQ(run.exitStatus, 0) << path;
    return run.output;
}

TEST(TrainingReport, CurveRowsAndPlotPointsFollowTheCycles) {
    ScratchDir dir;
    const auto fit = runProgram(MIREL_FIT_BINARY,
                                {"-t", kTest, "-i", "6", "--chunks", "--curve", "curve.csv", "--plot", "plot.svg",
                                 kTrain, "model.txt"},
                                dir.path().string());
    ASSERT_EQ(fit.exitStatus, 0);
    const std::vector<std::string> csv = splitLines(readFile(dir.file("curve.csv")));
    // The header and one row for each of the six cycles.
    ASSERT_EQ(csv.size(), 7u);
    EXPECT_EQ(csv[0],
              "cycle,evaluations,log_likelihood,gradient_norm,weight_norm,elapsed_seconds,accuracy,"
              "chunk_precision,chunk_recall,chunk_f1");
    const std::vector<IterationReport> reports = iterationReports(fit.output);
    const std::vector<CycleTables> tables = cycleTables(fit.output, true);
    // Six reports for six cycles mean one evaluation per cycle, which is why the evaluations
    // column below must equal the cycle number.
    ASSERT_EQ(reports.size(), 6u);
    ASSERT_EQ(tables.size(), 6u);
    // The four groups stand in the order of the last four columns of the curve file, so group
    // column + 1 belongs to field 6 + column.
    const std::regex chunkLine(R"(accuracy: +([0-9.]+)%; precision: +([0-9.]+)%; recall: +([0-9.]+)%; FB1: +([0-9.]+))");
    double elapsed = 0.0;
    for (std::size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(csv[k + 1]);
        const std::vector<std::string> row = fields(csv[k + 1]);
        ASSERT_EQ(row.size(), 10u);
        EXPECT_EQ(row[0], std::to_string(k + 1));
        EXPECT_EQ(row[1], std::to_string(k + 1));
        EXPECT_EQ(shortForm(row[2]), reports[k].logli);
        EXPECT_EQ(shortForm(row[3]), reports[k].gradient);
        // The weights a cycle ends with are those the next one evaluates.
        if (k + 1 < reports.size()) {
            // The row of cycle 2 is compared with the third report. The last row has no later
            // report, so its weight norm goes unchecked.
            EXPECT_EQ(shortForm(row[4]), reports[k + 1].weights);
        }
        // Elapsed time counts from the start of training and may stand still between two quick
        // cycles, but never runs back.
        EXPECT_GE(std::stod(row[5]), elapsed);
        elapsed = std::stod(row[5]);
        std::smatch match;
        // The accuracy line is the second of the chunk table, after "processed". A shorter table
        // makes at() throw instead of reading past the end.
        const std::string accuracyLine = splitLines(tables[k].chunkTable).at(1);
        ASSERT_TRUE(std::regex_match(accuracyLine, match, chunkLine));
        for (int column = 0; column < 4; ++column) {
            // Rounding to two decimals moves a value by at most 0.005, as when 93.456 is printed
            // as 93.46; the extra 0.0001 absorbs floating-point error.
            EXPECT_NEAR(std::stod(row[6 + column]), std::stod(match[column + 1]), 0.0051) << column;
        }
    }
    EXPECT_EQ(svgCounts(dir.file("plot.svg")), "6 6 6 800 500\n");

    // Without -t: the six columns, and the objective alone in the chart.
    const auto plain = runProgram(MIREL_FIT_BINARY,
                                  {"-i", "3", "--curve", "curve.csv", "--plot", "plot.svg", kTrain, "model.txt"},
                                  dir.path().string());
    ASSERT_EQ(plain.exitStatus, 0);
    const std::vector<std::string> plainCsv = splitLines(readFile(dir.file("curve.csv")));
    ASSERT_EQ(plainCsv.size(), 4u);
    EXPECT_EQ(plainCsv[0], "cycle,evaluations,log_likelihood,gradient_norm,weight_norm,elapsed_seconds");
    EXPECT_EQ(fields(plainCsv[3]).size(), 6u);
    // The second run used the same file names, so these counts also show that the earlier chart
    // was replaced and not added to.
    EXPECT_EQ(svgCounts(dir.file("plot.svg")), "3 0 0 800 500\n");
}

// A run killed at any moment leaves the header and whole rows: the files are
// replaced whole after each cycle.
TEST(TrainingReport, AKilledRunLeavesCompleteRows) {
    ScratchDir dir;
    const std::string curve = dir.file("curve.csv");
    const std::string plot = dir.file("plot.svg");
    // Different delays let the kill fall at different points of a cycle.
    for (int wait : {0, 7, 13}) {
        SCOPED_TRACE(wait);
        // Rows left by the previous round would end the wait below before the new run has written
        // any.
        std::filesystem::remove(curve);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The output is discarded, and the directory is changed so that the relative file
            // names land in the scratch directory. A failure leaves through _exit, which does not
            // flush the buffers copied from the parent or run its exit handlers.
            if (!std::freopen("/dev/null", "w", stdout) || chdir(dir.path().c_str()) != 0) _exit(126);
            // The huge cycle limit and the threshold of 0 keep the run going until it is killed.
            // execl takes variable arguments, so the closing null needs its pointer type spelled
            // out.
            execl(MIREL_FIT_BINARY, MIREL_FIT_BINARY, "-i", "100000", "-p", "0", "--curve", "curve.csv", "--plot",
                  "plot.svg", kTrain.c_str(), "model.txt", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait for three rows, then a few milliseconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Four lines are the header and three rows. The deadline keeps a run that never writes
        // them from holding up the test for good.
        while ((!std::filesystem::exists(curve) || splitLines(readFile(curve)).size() < 4) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        // SIGKILL can not be caught, so the program gets no chance to finish or tidy its files.
        kill(child, SIGKILL);
        int status = 0;
        // Once this returns the child is gone and can not change the files while they are read.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";

        const std::string text = readFile(curve);
        ASSERT_FALSE(text.empty());
        // A row cut off in the middle would leave the text without its closing newline.
        EXPECT_EQ(text.back(), '\n');
        const std::vector<std::string> rows = splitLines(text);
        EXPECT_EQ(rows[0], "cycle,evaluations,log_likelihood,gradient_norm,weight_norm,elapsed_seconds");
        ASSERT_GE(rows.size(), 4u);
        for (std::size_t k = 1; k < rows.size(); ++k) {
            EXPECT_EQ(fields(rows[k]).size(), 6u) << rows[k];
            EXPECT_EQ(fields(rows[k])[0], std::to_string(k));
        }
        // The chart follows the curve within the cycle: it shows all its rows
        // or all but the last.
        const int points = std::atoi(svgCounts(plot).c_str());
        const int curveRows = static_cast<int>(rows.size()) - 1;
        EXPECT_TRUE(points == curveRows || points == curveRows - 1) << points << " points, " << curveRows << " rows";
    }
}

// The reports add lines and files and change nothing else: the model and
// dictionary are those of the run without them, and its console output is
// theirs once the added lines are taken out.
TEST(TrainingReport, ChangesNothingButWhatItAdds) {
    ScratchDir dir;
    const auto plain = runProgram(MIREL_FIT_BINARY, {"-t", kTest, "-i", "5", kTrain, "plain.txt"},
                                  dir.path().string());
    ASSERT_EQ(plain.exitStatus, 0);
    // Read now, because the second run writes a model of the same name. The name is shared so that
    // the console lines that mention it agree.
    const std::string plainModel = readFile(dir.file("plain.txt"));
    const std::string plainDictionary = readFile(dir.file("dict.txt"));
    const auto reported = runProgram(MIREL_FIT_BINARY,
                                     {"-t", kTest, "-i", "5", "--chunks", "--scheme", "IOB2", "--best-model",
                                      "best.txt", "--curve", "curve.csv", "--plot", "plot.svg", kTrain, "plain.txt"},
                                     dir.path().string());
    ASSERT_EQ(reported.exitStatus, 0);
    EXPECT_EQ(readFile(dir.file("plain.txt")), plainModel);
    EXPECT_EQ(readFile(dir.file("dict.txt")), plainDictionary);

    std::string kept;
    bool afterTable = false;
    for (const std::string& line : splitLines(reported.output)) {
        // These are the lines of the chunk tables and the best-model notices, the only kinds
        // expected on top of the plain output.
        const bool added = line.rfind("processed ", 0) == 0 || line.rfind("accuracy: ", 0) == 0 ||
                           line.find(": precision: ") != std::string::npos ||
                           line.rfind("Best model so far: ", 0) == 0;
        // The empty line before each chunk table goes with it.
        if (afterTable && line.empty()) {
            afterTable = false;
            continue;
        }
        afterTable = line.rfind("overall\t\t", 0) == 0;
        if (!added) kept += line + "\n";
    }
    std::string expected;
    // Split and joined in the same way as the other output, so that a difference in the final
    // newline does not count.
    for (const std::string& line : splitLines(plain.output)) expected += line + "\n";
    EXPECT_EQ(mirel::testing::maskTimings(kept), mirel::testing::maskTimings(expected));
}

TEST(TrainingReport, RefusesBestModelWithoutATestFileAndReportsAFileItCannotWrite) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* message;
    };
    // The first case is refused for its options alone; the others name a directory that does not
    // exist, one for each kind of report file.
    const Case cases[] = {
        {"--best-model without -t", {"--best-model", "best.txt", kTrain, "model.txt"},
         "--best-model is chosen on the test file: it needs -t."},
        {"curve in a missing directory", {"-i", "2", "--curve", "no/curve.csv", kTrain, "model.txt"},
         "Can not write curve file no/curve.csv"},
        {"plot in a missing directory", {"-i", "2", "--plot", "no/plot.svg", kTrain, "model.txt"},
         "Can not write plot file no/plot.svg"},
        {"best model in a missing directory",
         {"-i", "2", "-t", kTest, "--best-model", "no/best.txt", kTrain, "model.txt"},
         "Can not write best model file no/best.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.write("model.txt", "untouched");
        const auto result = runProgram(MIREL_FIT_BINARY, c.arguments, dir.path().string());
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        // The old model must survive, so the failure has to come before the trainer writes its
        // model.
        EXPECT_EQ(readFile(dir.file("model.txt")), "untouched");
    }
}

}  // namespace
}  // namespace mirel
