#include "optimizer/diagnostics.h"

#include <cstdint>

namespace {

// The libf2c entry points for formatted sequential output, with the types of
// its run-time header (integer, flag, ftnint, ftnlen are 32-bit here).
extern "C" {
struct FortranControlList {  // libf2c's cilist
    std::int32_t cierr;      // error flag: 0, errors end the process
    std::int32_t ciunit;     // output unit
    std::int32_t ciend;      // end-of-file flag
    char* cifmt;             // FORMAT text
    std::int32_t cirec;      // record number, unused for sequential files
};
std::int32_t s_wsfe(FortranControlList* control);
std::int32_t do_fio(std::int32_t* count, char* item, std::int32_t length);
std::int32_t e_wsfe();
}

// The FORMAT texts. Literal text is delimited by 0x02 bytes, which libf2c's
// format parser treats like an apostrophe.
char gtolNoticeFormat[] =
    "(/\002  GTOL IS LESS THAN OR EQUAL TO 1.D-04\002,/\002 IT HAS BEEN RESET TO 9.D-01\002)";
char lineSearchFailedFormat[] =
    "(/\002 IFLAG= -1 \002,/\002 LINE SEARCH FAILED. SEE DOCUMENTATION OF ROUTINE MCSRCH\002,"
    "/\002 ERROR RETURN\002,\002 OF LINE SEARCH: INFO= \002,i2,"
    "/\002 POSSIBLE CAUSES: FUNCTION OR GRADIENT ARE INCORRECT\002,"
    "/\002 OR INCORRECT TOLERANCES\002)";
char diagonalNotPositiveFormat[] =
    "(/\002 IFLAG= -2\002,/\002 THE\002,i5,\002-TH DIAGONAL ELEMENT OF THE\002,/,"
    "\002 INVERSE HESSIAN APPROXIMATION IS NOT POSITIVE\002)";
char improperInputFormat[] =
    "(/\002 IFLAG= -3\002,/\002 IMPROPER INPUT PARAMETERS (N OR M\002,\002 ARE NOT POSITIVE)\002)";
char notDescentFormat[] = "(/\002  THE SEARCH DIRECTION IS NOT A DESCENT DIRECTION\002)";
char starsFormat[] = "(\002*************************************************\002)";
char problemSizeFormat[] =
    "(\002  N=\002,i5,\002   NUMBER OF CORRECTIONS=\002,i2,/,\002       INITIAL VALUES\002)";
char initialValuesFormat[] = "(\002 F= \002,1pd10.3,\002   GNORM= \002,1pd10.3)";
char xHeadingFormat[] = "(\002 VECTOR X= \002)";
char vectorFormat[] = "(6(2x,1pd10.3))";
char gHeadingFormat[] = "(\002 GRADIENT VECTOR G= \002)";
char columnHeaderFormat[] =
    "(/\002   I   NFN\002,4x,\002FUNC\002,8x,\002GNORM\002,7x,\002STEPLENGTH\002/)";
char iterationLineFormat[] = "(2(i4,1x),3x,3(1pd10.3,2x))";
char finalPointHeadingFormat[] = "(\002 FINAL POINT X= \002)";
char terminationFormat[] =
    "(/\002 THE MINIMIZATION TERMINATED WITHOUT DETECTING ERRORS.\002,/\002 IFLAG = 0\002)";

// One write statement: opened by the constructor, items passed one at a
// time, ended by the destructor.
class WriteStatement {
public:
    WriteStatement(int unit, char* format) {
        FortranControlList control{0, unit, 0, format, 0};
        s_wsfe(&control);
    }
    ~WriteStatement() { e_wsfe(); }
    WriteStatement(const WriteStatement&) = delete;
    WriteStatement& operator=(const WriteStatement&) = delete;

    WriteStatement& operator<<(int value) {
        std::int32_t item = value;
        pass(reinterpret_cast<char*>(&item), sizeof item);
        return *this;
    }
    WriteStatement& operator<<(double value) {
        pass(reinterpret_cast<char*>(&value), sizeof value);
        return *this;
    }

private:
    static void pass(char* item, std::int32_t length) {
        std::int32_t count = 1;
        do_fio(&count, item, length);
    }
};

void writeText(int unit, char* format) { WriteStatement statement(unit, format); }

void writeVector(int unit, int n, const double* values) {
    WriteStatement statement(unit, vectorFormat);
    for (int i = 0; i < n; ++i) statement << values[i];
}

}  // namespace

namespace mirel::optimizer {

void writeGtolNotice(int unit) { writeText(unit, gtolNoticeFormat); }

void writeLineSearchFailed(int unit, int info) {
    WriteStatement(unit, lineSearchFailedFormat) << info;
}

void writeDiagonalNotPositive(int unit, int index) {
    WriteStatement(unit, diagonalNotPositiveFormat) << index;
}

void writeImproperInput(int unit) { writeText(unit, improperInputFormat); }

void writeNotDescentDirection(int unit) { writeText(unit, notDescentFormat); }

void reportProgress(int unit, const int printControl[2], int iteration, int evaluationCount,
                    double GNORM, int N, int M, const double* X, double F, const double* G,
                    double step, bool finished) {
    const int frequency = printControl[0];
    const int detail = printControl[1];

    if (iteration == 0) {
        writeText(unit, starsFormat);
        WriteStatement(unit, problemSizeFormat) << N << M;
        WriteStatement(unit, initialValuesFormat) << F << GNORM;
        if (detail >= 1) {
            writeText(unit, xHeadingFormat);
            writeVector(unit, N, X);
            writeText(unit, gHeadingFormat);
            writeVector(unit, N, G);
        }
        writeText(unit, starsFormat);
        writeText(unit, columnHeaderFormat);
        return;
    }

    if (frequency == 0) {
        if (iteration != 1 && !finished) return;
        if (detail > 1 && finished) writeText(unit, columnHeaderFormat);
    } else {
        if ((iteration - 1) % frequency != 0 && !finished) return;
        if (detail > 1 && iteration > 1) writeText(unit, columnHeaderFormat);
    }
    WriteStatement(unit, iterationLineFormat) << iteration << evaluationCount << F << GNORM << step;

    if (detail == 2 || detail == 3) {
        writeText(unit, finished ? finalPointHeadingFormat : xHeadingFormat);
        writeVector(unit, N, X);
        if (detail == 3) {
            writeText(unit, gHeadingFormat);
            writeVector(unit, N, G);
        }
    }
    if (finished) writeText(unit, terminationFormat);
}

}  // namespace mirel::optimizer
