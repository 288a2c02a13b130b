/*
 * Lays out the minimiser's messages and progress reports as fixed-width text. Small helpers append
 * padded numbers to a growing string, and emit hands the finished string over in a single call.
 * Nothing is remembered between calls: the progress report chooses its parts from the iteration
 * number, the two print controls and the finished flag alone.
 */
#include "optimizer/diagnostics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mirel::optimizer {

namespace {

void emit(const DiagnosticOutput& output, const std::string& text) {
    if (output) {
        output(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

// `field` right-justified in `width` columns; `width` asterisks when it is wider.
void justified(std::string& line, const std::string& field, std::size_t width) {
    // In width 2, "7" becomes " 7" and "100" becomes "**", so the columns after it stay aligned.
    if (field.size() > width) {
        line.append(width, '*');
    } else {
        line.append(width - field.size(), ' ').append(field);
    }
}

// Iw.
void integer(std::string& line, int value, std::size_t width) { justified(line, std::to_string(value), width); }

// 1PD10.3: one digit before the point, three after; zero prints unsigned,
// and a value that is not finite as INF or NAN with its sign.
void scientific(std::string& line, double value) {
    if (!std::isfinite(value)) {
        justified(line, std::string(std::signbit(value) ? "-" : "") + (std::isnan(value) ? "NAN" : "INF"), 10);
        return;
    }
    char digits[32];
    // Negative zero compares equal to 0.0 and is replaced by it, which drops the minus sign.
    std::snprintf(digits, sizeof digits, "%.3e", value == 0.0 ? 0.0 : value);
    // digits: [-]d.ddde<sign><two or three digits>
    std::string text = digits;
    const std::size_t e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    char tail[8];
    // Both tails take four characters: 1.5e-5 ends in "E-05" and 1.5e120 in "+120". Even a
    // negative value such as "-1.500+120" therefore just fits the ten columns.
    std::snprintf(tail, sizeof tail, std::abs(exponent) < 100 ? "E%+03d" : "%+04d", exponent);
    text.replace(e, std::string::npos, tail);
    justified(line, text, 10);
}

// (6(2X,1PD10.3)): six values to a line.
void vector(std::string& text, int n, const double* values) {
    for (int i = 0; i < n; ++i) {
        text += "  ";
        scientific(text, values[i]);
        // A line ends after each sixth value and after the last one, once when they coincide:
        // seven values give lines of six and one, six values a single line.
        if (i % 6 == 5 || i + 1 == n) text += '\n';
    }
    if (n <= 0) text += '\n';
}

const char* const kStars = "*************************************************\n";
const char* const kColumnHeader = "\n   I   NFN    FUNC        GNORM       STEPLENGTH\n\n";

}  // namespace

void writeGtolNotice(const DiagnosticOutput& output) {
    emit(output, "\n  GTOL IS LESS THAN OR EQUAL TO 1.D-04\n IT HAS BEEN RESET TO 9.D-01\n");
}

void writeLineSearchFailed(const DiagnosticOutput& output, int info) {
    std::string text = "\n IFLAG= -1 \n LINE SEARCH FAILED. SEE DOCUMENTATION OF ROUTINE MCSRCH\n"
                       " ERROR RETURN OF LINE SEARCH: INFO= ";
    integer(text, info, 2);
    text += "\n POSSIBLE CAUSES: FUNCTION OR GRADIENT ARE INCORRECT\n OR INCORRECT TOLERANCES\n";
    emit(output, text);
}

void writeDiagonalNotPositive(const DiagnosticOutput& output, int index) {
    std::string text = "\n IFLAG= -2\n THE";
    integer(text, index, 5);
    text += "-TH DIAGONAL ELEMENT OF THE\n INVERSE HESSIAN APPROXIMATION IS NOT POSITIVE\n";
    emit(output, text);
}

void writeImproperInput(const DiagnosticOutput& output) {
    emit(output, "\n IFLAG= -3\n IMPROPER INPUT PARAMETERS (N OR M ARE NOT POSITIVE)\n");
}

void writeNotDescentDirection(const DiagnosticOutput& output) {
    emit(output, "\n  THE SEARCH DIRECTION IS NOT A DESCENT DIRECTION\n");
}

void reportProgress(const DiagnosticOutput& output, const int printControl[2], int iteration,
                    int evaluationCount, double GNORM, int N, int M, const double* X, double F,
                    const double* G, double step, bool finished) {
    const int frequency = printControl[0];
    const int detail = printControl[1];
    std::string text;

    // The start report comes before the frequency is looked at, so it is written for whatever
    // frequency is passed in. It ends with the column header that the line of iteration 1 relies
    // on.
    if (iteration == 0) {
        text += kStars;
        text += "  N=";
        integer(text, N, 5);
        text += "   NUMBER OF CORRECTIONS=";
        integer(text, M, 2);
        text += "\n       INITIAL VALUES\n F= ";
        scientific(text, F);
        text += "   GNORM= ";
        scientific(text, GNORM);
        text += '\n';
        if (detail >= 1) {
            text += " VECTOR X= \n";
            vector(text, N, X);
            text += " GRADIENT VECTOR G= \n";
            vector(text, N, G);
        }
        text += kStars;
        text += kColumnHeader;
        emit(output, text);
        return;
    }

    // Zero needs its own branch because it cannot serve as the divisor below. The header is
    // repeated only ahead of the final line.
    if (frequency == 0) {
        if (iteration != 1 && !finished) return;
        if (detail > 1 && finished) text += kColumnHeader;
    } else {
        // With frequency 3, iterations 1, 4 and 7 are reported, as (4 - 1) % 3 is 0; the final one
        // is reported whatever its number.
        if ((iteration - 1) % frequency != 0 && !finished) return;
        if (detail > 1 && iteration > 1) text += kColumnHeader;
    }
    // (2(I4,1X),3X,3(1PD10.3,2X)): the last 2X is not written.
    integer(text, iteration, 4);
    text += ' ';
    integer(text, evaluationCount, 4);
    text += "    ";
    scientific(text, F);
    text += "  ";
    scientific(text, GNORM);
    text += "  ";
    scientific(text, step);
    text += '\n';

    // The vectors need a detail of exactly 2 or 3; a higher value still repeats the header but
    // writes no vectors after the line.
    if (detail == 2 || detail == 3) {
        text += finished ? " FINAL POINT X= \n" : " VECTOR X= \n";
        vector(text, N, X);
        if (detail == 3) {
            text += " GRADIENT VECTOR G= \n";
            vector(text, N, G);
        }
    }
    if (finished) text += "\n THE MINIMIZATION TERMINATED WITHOUT DETECTING ERRORS.\n IFLAG = 0\n";
    emit(output, text);
}

}  // namespace mirel::optimizer
