// Byte-exact texts of the optimizer's formatted writes, to a caller's output
// and to standard output. Every expected text is worked out from the Fortran
// FORMAT rules: a leading slash gives an empty
// line, literals print as stored, Iw right-justifies (w asterisks when it
// does not fit), 1PD10.3 is sign-or-blank, d.ddd, E, signed 2-digit exponent,
// trailing nX at the end of a line is not written.
#include "optimizer/diagnostics.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace mirel::optimizer {
namespace {

using mirel::testing::StdoutCapture;

// Standard output, where the texts go when the caller gives no output.
const DiagnosticOutput standardOutput;

// The start report has this line twice, at its top and again just before the column header.
const std::string stars = "*************************************************\n";
// The blank line on each side belongs to the text: the first comes from a leading slash, the last
// separates the titles from the rows below.
const std::string columnHeader = "\n   I   NFN    FUNC        GNORM       STEPLENGTH\n\n";
// It also opens with a blank line, so in the expected reports it follows the last printed row or
// vector directly.
const std::string termination =
    "\n THE MINIMIZATION TERMINATED WITHOUT DETECTING ERRORS.\n IFLAG = 0\n";

// What `write` gives the caller's output; standard output must stay empty.
template <typename Write>
std::string captured(Write write) {
    // Pieces are appended in the order they arrive, so the comparison holds however a message is
    // split into pieces. The lambda refers to this local, so `output` must not be used after the
    // function returns.
    std::string text;
    const DiagnosticOutput output = [&text](std::string_view piece) { text.append(piece); };
    // The capture has to start before `write` runs, or text that went to standard output by
    // mistake would be missed.
    StdoutCapture capture;
    write(output);
    // An EXPECT is needed here because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a string.
    EXPECT_EQ(capture.text(), "");
    return text;
}

TEST(OptimizerDiagnostics, ErrorMessages) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing; the
        // numbers under test, such as INFO 3 and 123, are written in their bodies.
        void (*write)(const DiagnosticOutput&);
        std::string expected;
    };
    // INFO is a two-character field: 3 gives a blank and the digit, while 123 needs three places
    // and gives two asterisks. The element number is five wide, so 3 is preceded by four blanks.
    const std::vector<Case> cases = {
        {"gtol notice", [](const DiagnosticOutput& out) { writeGtolNotice(out); },
         "\n  GTOL IS LESS THAN OR EQUAL TO 1.D-04\n IT HAS BEEN RESET TO 9.D-01\n"},
        {"line search failed, INFO 3", [](const DiagnosticOutput& out) { writeLineSearchFailed(out, 3); },
         "\n IFLAG= -1 \n LINE SEARCH FAILED. SEE DOCUMENTATION OF ROUTINE MCSRCH\n"
         " ERROR RETURN OF LINE SEARCH: INFO=  3\n"
         " POSSIBLE CAUSES: FUNCTION OR GRADIENT ARE INCORRECT\n OR INCORRECT TOLERANCES\n"},
        {"line search failed, INFO too wide for i2",
         [](const DiagnosticOutput& out) { writeLineSearchFailed(out, 123); },
         "\n IFLAG= -1 \n LINE SEARCH FAILED. SEE DOCUMENTATION OF ROUTINE MCSRCH\n"
         " ERROR RETURN OF LINE SEARCH: INFO= **\n"
         " POSSIBLE CAUSES: FUNCTION OR GRADIENT ARE INCORRECT\n OR INCORRECT TOLERANCES\n"},
        {"diagonal not positive", [](const DiagnosticOutput& out) { writeDiagonalNotPositive(out, 3); },
         "\n IFLAG= -2\n THE    3-TH DIAGONAL ELEMENT OF THE\n"
         " INVERSE HESSIAN APPROXIMATION IS NOT POSITIVE\n"},
        {"improper input", [](const DiagnosticOutput& out) { writeImproperInput(out); },
         "\n IFLAG= -3\n IMPROPER INPUT PARAMETERS (N OR M ARE NOT POSITIVE)\n"},
        {"not a descent direction", [](const DiagnosticOutput& out) { writeNotDescentDirection(out); },
         "\n  THE SEARCH DIRECTION IS NOT A DESCENT DIRECTION\n"},
    };
    // Each message goes to its own string, so one wrong text does not disturb the comparison of
    // the next.
    for (const Case& c : cases) {
        EXPECT_EQ(captured(c.write), c.expected) << c.name;
    }
}

TEST(OptimizerDiagnostics, StartReportWithSevenElementVectors) {
    // Iteration 0 asks for the start report. It appears although the frequency is 0, and detail 1
    // is enough to add both vectors.
    const int printControl[2] = {0, 1};
    // Six elements fit on a line, so seven are the fewest that show the wrap: the last one stands
    // alone on a second line. Each takes 12 characters, two blanks and a field of ten, which is
    // why 1.234E+02 starts after three blanks.
    const std::vector<double> X = {123.4, -0.5, 0.0, 1.0, 2.0, 3.0, 4.0};
    // 99999 rounds up into the next decade: 1.000E+05.
    const std::vector<double> G = {-1.0, 0.001, 99999.0, -6.5e-7, 1e10, 5.0, -2.0};
    // GNORM is passed as -0.5, which no real norm can be, to show that the minus sign takes the
    // place of the blank before the digits.
    const std::string text = captured([&](const DiagnosticOutput& out) {
        reportProgress(out, printControl, 0, 1, -0.5, 7, 5, X.data(), 123.4, G.data(),
                       0.0, false);
    });
    EXPECT_EQ(text, stars +
                        "  N=    7   NUMBER OF CORRECTIONS= 5\n"
                        "       INITIAL VALUES\n"
                        " F=  1.234E+02   GNORM= -5.000E-01\n"
                        " VECTOR X= \n"
                        "   1.234E+02  -5.000E-01   0.000E+00   1.000E+00   2.000E+00   3.000E+00\n"
                        "   4.000E+00\n"
                        " GRADIENT VECTOR G= \n"
                        "  -1.000E+00   1.000E-03   1.000E+05  -6.500E-07   1.000E+10   5.000E+00\n"
                        "  -2.000E+00\n" +
                        stars + columnHeader);
}

TEST(OptimizerDiagnostics, StartReportWithoutVectorsAndOverflowingFields) {
    // Detail 0 leaves the vectors out of the start report.
    const int printControl[2] = {0, 0};
    // N is given as 123456 below, but this array has a single element. That is allowed only
    // because detail 0 keeps the report from reading the vectors; a higher detail here would run
    // past the end.
    const double X[1] = {1.0};
    const std::string text = captured([&](const DiagnosticOutput& out) {
        reportProgress(out, printControl, 0, 1, 0.0, 123456, 100, X, 0.0, X, 0.0,
                       false);
    });
    // The field for N is five wide and the one for corrections two wide, so 123456 and 100 each
    // miss by one digit and are replaced by asterisks over the full width. The literals around
    // them keep their place.
    EXPECT_EQ(text, stars +
                        "  N=*****   NUMBER OF CORRECTIONS=**\n"
                        "       INITIAL VALUES\n"
                        " F=  0.000E+00   GNORM=  0.000E+00\n" +
                        stars + columnHeader);
}

TEST(OptimizerDiagnostics, IterationLineOverflowsFourColumnsAsAsterisks) {
    const int printControl[2] = {1, 0};
    const double X[1] = {1.0};
    // 9999 is the largest evaluation count that fits in four columns, so 10000 is the first to
    // overflow.
    const std::string text = captured([&](const DiagnosticOutput& out) {
        reportProgress(out, printControl, 3, 10000, 0.5, 1, 5, X, -0.5, X, 1.0, false);
    });
    // Only the count turns into asterisks; the iteration number and the three real fields stay
    // aligned. With detail 0 no column header precedes the line.
    EXPECT_EQ(text, "   3 ****    -5.000E-01   5.000E-01   1.000E+00\n");
}

TEST(OptimizerDiagnostics, FieldsOfValuesAtTheEdgesOfTheFormat) {
    // F in 1PD10.3: a zero prints unsigned, a three-digit exponent drops the
    // E, values that are not finite print in words with their sign.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rounding to three decimals can carry into the exponent: 9.9996e99 becomes 10.000e99, hence
    // 1.000 with exponent 100, and that third digit pushes out the E. 0.00099996 goes from
    // 9.9996E-04 to 1.000E-03 in the same way. 5e-324 is the smallest positive double, whose exact
    // value begins 4.941. Each expected field is ten characters wide.
    const std::vector<std::pair<double, std::string>> cases = {
        {-0.0, " 0.000E+00"},        {9.9996e99, " 1.000+100"}, {-1.5e-100, "-1.500-100"},
        {5e-324, " 4.941-324"},      {-1e300, "-1.000+300"},    {0.00099996, " 1.000E-03"},
        {inf, "       INF"},         {-inf, "      -INF"},      {nan, "       NAN"},
        {-nan, "      -NAN"},
    };
    const int printControl[2] = {1, 0};
    const double X[1] = {1.0};
    // The value is passed as F, the first real field of the line; the others stay fixed, so a
    // field of the wrong width also shows as shifted text.
    for (const auto& [value, field] : cases) {
        const std::string text = captured([&](const DiagnosticOutput& out) {
            reportProgress(out, printControl, 1, 2, 0.5, 1, 5, X, value, X, 1.0, false);
        });
        EXPECT_EQ(text, "   1    2    " + field + "   5.000E-01   1.000E+00\n") << value;
    }
}

TEST(OptimizerDiagnostics, IterationReportsFollowPrintControl) {
    // One variable, X = 2, G = -0.25, F = 1.5, GNORM = 0.25, step 0.5, 4 evaluations.
    auto line = [](const char* iteration) {
        return std::string(iteration) + "    4     1.500E+00   2.500E-01   5.000E-01\n";
    };
    const std::string xVector = " VECTOR X= \n   2.000E+00\n";
    const std::string finalPoint = " FINAL POINT X= \n   2.000E+00\n";
    const std::string gVector = " GRADIENT VECTOR G= \n  -2.500E-01\n";
    struct Case {
        // `frequency` and `detail` become the two elements of `printControl`.
        int frequency, detail, iteration;
        bool finished;
        std::string expected;
    };
    // With frequency 0 only the first and the finishing iteration print. Otherwise an iteration
    // prints when (iteration - 1) is a multiple of the frequency: with 2, iteration 3 prints and 2
    // does not, but 4 does because it finishes. From detail 2 the header is repeated, except at
    // iteration 1, where the start report has just ended with it. Details 2 and 3 add X, 3 also G,
    // and 4 neither.
    const std::vector<Case> cases = {
        {0, 1, 1, false, line("   1")},
        {0, 1, 2, false, ""},
        {0, 1, 5, true, line("   5") + termination},
        {0, 2, 5, true, columnHeader + line("   5") + finalPoint + termination},
        {1, 2, 1, false, line("   1") + xVector},
        {1, 2, 2, false, columnHeader + line("   2") + xVector},
        {2, 3, 2, false, ""},
        {2, 3, 3, false, columnHeader + line("   3") + xVector + gVector},
        {2, 3, 4, true, columnHeader + line("   4") + finalPoint + gVector + termination},
        {3, 4, 4, false, columnHeader + line("   4")},
        {3, 0, 4, false, line("   4")},
    };
    const double X[1] = {2.0};
    const double G[1] = {-0.25};
    for (const Case& c : cases) {
        const int printControl[2] = {c.frequency, c.detail};
        // Each case is a separate call with its own iteration number, so the expected text depends
        // on the arguments alone and not on earlier cases.
        const std::string text = captured([&](const DiagnosticOutput& out) {
            reportProgress(out, printControl, c.iteration, 4, 0.25, 1, 5, X, 1.5, G,
                           0.5, c.finished);
        });
        EXPECT_EQ(text, c.expected) << "printControl (" << c.frequency << ", " << c.detail
                                    << "), iteration " << c.iteration
                                    << (c.finished ? ", finished" : "");
    }
}

TEST(OptimizerDiagnostics, StaysInOrderWithStdioAndIostream) {
    StdoutCapture capture;
    {
        // No newline here, so the text may still sit in the stdio buffer when the message is
        // written. The message's leading newline then only ends this line, which is why the
        // expected text has no empty line after "before".
        std::printf("before");
        writeImproperInput(standardOutput);
        // This line does end with a newline, so the leading newline of the next message shows up
        // as an empty line.
        std::cout << "between\n";
        writeNotDescentDirection(standardOutput);
        std::printf("after\n");
    }
    EXPECT_EQ(capture.text(),
              "before\n IFLAG= -3\n IMPROPER INPUT PARAMETERS (N OR M ARE NOT POSITIVE)\n"
              "between\n\n  THE SEARCH DIRECTION IS NOT A DESCENT DIRECTION\nafter\n");
}

TEST(OptimizerDiagnostics, OutputAfterAMessageSurvivesProcessExit) {
    mirel::testing::ScratchDir scratch;
    const std::string path = scratch.file("child.txt");
    // The child inherits a copy of any unwritten stdio buffer. Flushing first keeps the parent's
    // pending output from being written a second time by the child.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // `_exit` leaves without running exit handlers or flushing, and 126 lets the status check
        // below tell a failed redirection from a normal end.
        if (std::freopen(path.c_str(), "w", stdout) == nullptr) _exit(126);
        writeNotDescentDirection(standardOutput);
        std::cout << "later C++ output\n";
        std::printf("last line\n");
        // `std::exit` flushes the stdio streams, which is what the last line relies on. It also
        // keeps the child from returning into the test runner and carrying on with the parent's
        // tests.
        std::exit(0);
    }
    int status = 0;
    // The file is complete only once the child has ended, so the wait must come before the read.
    waitpid(child, &status, 0);
    // The exit status has a meaning only if the child was not killed by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(mirel::testing::readFile(path),
              "\n  THE SEARCH DIRECTION IS NOT A DESCENT DIRECTION\nlater C++ output\nlast line\n");
}

}  // namespace
}  // namespace mirel::optimizer
