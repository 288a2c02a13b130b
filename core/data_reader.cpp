#include "core/data_reader.h"

#include "core/console.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/line_reader.h"
#include "core/program_exit.h"
#include "core/progress.h"

namespace mirel {

namespace {

// The next maximal run of non-space bytes of `line` from `at` on, moving
// `at` past it; empty when there is none left.
std::string_view nextToken(std::string_view line, std::size_t& at) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t start = at;
    const void* space = at < line.size() ? std::memchr(line.data() + at, ' ', line.size() - at) : nullptr;
    at = space ? static_cast<std::size_t>(static_cast<const char*>(space) - line.data()) : line.size();
    return line.substr(start, at - start);
}

}  // namespace

void readDataFile(const std::string& path, DataSet& data, Options& options, std::string* keptLines) {
    readData(LineSource::file(path), data, options, keptLines);
}

namespace {

void readSequences(const LineSource& source, Options& options, std::string* keptLines,
                   const std::function<void(Sequence&)>& take, bool dots) {
    const std::string& path = source.name;
    LineReader reader(source);
    if (!reader.isOpen()) throw ProgramExit("Can not open data file " + path + "\n", path);
    // A sequence is gathered in `working`, which keeps its room from one
    // sequence to the next.
    Sequence working;
    progress::Reading reading(path);
    std::uint64_t bytesRead = 0;
    auto closeSequence = [&] {
        if (working.empty()) return;
        const std::size_t size = working.size();
        take(working);
        working.clear();
        if (dots) consolePrintf(".");
        reading.sequence(size, bytesRead);
    };
    std::string line;
    std::string label;
    std::vector<std::string_view> tokens;
    std::int64_t lineNumber = 0;
    // A file whose fields are separated by tabs reads as one label per line
    // and no predicate: refused at its end, with the first tab's line.
    std::int64_t firstTabLine = 0;
    bool anyPredicate = false;
    while (reader.next(line)) {
        bytesRead += line.size() + 1;
        ++lineNumber;
        if (keptLines) {
            keptLines->append(line);
            keptLines->push_back('\n');
        }
        if (line.empty()) {
            closeSequence();
            continue;
        }
        if (lineNumber == 1 && line.starts_with("#num_of_label:")) {
            throw ProgramExit("\nData file " + path + ", line 1: a model file's header; " + path +
                                  " is a model file, not a data file. Are the file names in the right order?\n",
                              path, 1);
        }
        if (line[0] == '#') continue;
        if (firstTabLine == 0 && line.find('\t') != std::string::npos) firstTabLine = lineNumber;
        std::size_t at = 0;
        label.assign(nextToken(line, at));
        std::int32_t id = options.labelDictionary.lookup(label);
        if (id == -1) id = options.labelDictionary.add(label);
        tokens.clear();
        for (std::string_view token = nextToken(line, at); !token.empty(); token = nextToken(line, at)) {
            tokens.push_back(token);
        }
        anyPredicate = anyPredicate || !tokens.empty();
        Observation observation;
        observation.label = id;
        try {
            observation.predicates = IdList(tokens.size());
            options.predicateDictionary.internAll(tokens, observation.predicates);
        } catch (const std::length_error& limit) {
            // A limit of the id tables, told with the line that reached it.
            throw ProgramExit("\nData file " + path + ", line " + std::to_string(lineNumber) + ": " +
                                  limit.what() + ".\n",
                              path, lineNumber);
        }
        working.push_back(std::move(observation));
    }
    // A last sequence without a closing empty line is kept like any other.
    closeSequence();
    if (firstTabLine != 0 && !anyPredicate) {
        throw ProgramExit("\nData file " + path + ", line " + std::to_string(firstTabLine) +
                              ": fields separated by tabs, and no observation has a context predicate. Fields are "
                              "separated by single spaces: a label, then its predicates.\n",
                          path, firstTabLine);
    }
    options.labelCount = options.labelDictionary.count();
}

}  // namespace

void readData(const LineSource& source, DataSet& data, Options& options, std::string* keptLines) {
    // Each sequence is stored at its exact size: grown by doubling, the
    // stored sequences would hold a third more room than they use.
    const auto store = [&data](Sequence& sequence) {
        data.emplace_back(std::make_move_iterator(sequence.begin()), std::make_move_iterator(sequence.end()));
    };
    readSequences(source, options, keptLines, store, true);
}

void readDataSequences(const LineSource& source, Options& options, const std::function<void(Sequence&)>& take,
                       bool dots, std::string* keptLines) {
    readSequences(source, options, keptLines, take, dots);
}

}  // namespace mirel
