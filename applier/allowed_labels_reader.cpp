/*
 * Turns the label lists of an allowed-labels file into one AllowedLabels per test sequence,
 * checking the file against the test data as it goes. The lines drive a small state machine: a
 * token line opens a sequence or extends it, and an empty line or the end of the file closes it.
 * The count of closed sequences is also the index of the test sequence being matched, so the two
 * sets of data must run in the same order. A mismatch ends the run through an exception that names
 * the line reached.
 */
#include "applier/allowed_labels_reader.h"

#include <string_view>

#include "core/column_reader.h"
#include "core/line_reader.h"
#include "core/program_exit.h"

namespace mirel::applier {

namespace {

// Serves one read: the line count and position start at zero and only read() drives them. The
// path, test data, dictionary and constraints are held by reference and must outlive the object.
class AllowedFileReader {
public:
    AllowedFileReader(const std::string& path, const DataSet& testData, const LabelDictionary& dictionary,
                      std::int32_t modelLabels, std::int32_t labels, bool columnFile, TaggingConstraints& constraints)
        : path_(path), testData_(testData), dictionary_(dictionary), modelLabels_(modelLabels), labels_(labels),
          columnFile_(columnFile), constraints_(constraints) {}

    void read() {
        LineReader reader(path_);
        if (!reader.isOpen()) throw ProgramExit("\nCan not open allowed-labels file " + path_ + "\n", path_);
        // The size of `allowed` serves as the sequence counter below, so entries left from before
        // would shift every match.
        constraints_.allowed.clear();
        constraints_.allowedLines.clear();
        std::string line;
        while (reader.next(line)) {
            ++lineNumber_;
            // In a data file a line of spaces is not empty, so it counts as a token line and does
            // not end the sequence.
            if (columnFile_ ? isBlankLine(line) : line.empty()) {
                closeSequence();
            } else if (columnFile_ || line[0] != '#') {
                addToken(labelField(line));
            }
        }
        closeSequence();  // messages from here on name the last line
        // Only a shortfall is left to check, as addToken refuses a surplus sequence at its first
        // token.
        if (constraints_.allowed.size() < testData_.size()) {
            fail("the file ends after " + std::to_string(constraints_.allowed.size()) + " of the example file's " +
                 std::to_string(testData_.size()) + " sequences");
        }
    }

private:
    [[noreturn]] void fail(const std::string& message) const {
        const std::int64_t line = lineNumber_ > 0 ? lineNumber_ : 1;
        throw ProgramExit("\nAllowed-labels file " + path_ + ", line " + std::to_string(line) + ": " + message + ".\n",
                          path_, line);
    }

    std::string sequenceName() const { return "sequence " + std::to_string(constraints_.allowed.size() + 1); }

    // The field that holds the label: a data file's first, split at spaces
    // as the data reader splits it; a column file's last, split at spaces
    // and tabs.
    std::string_view labelField(std::string_view line) const {
        if (columnFile_) {
            // Needs a line with some character other than space and tab. For "the DT O " last is 7
            // and before is 6, so the field is the one character at 7, "O".
            const std::size_t last = line.find_last_not_of(" \t");
            const std::size_t before = line.find_last_of(" \t", last);
            const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
            return line.substr(start, last + 1 - start);
        }
        const std::size_t start = line.find_first_not_of(' ');
        // Without a space after the label, find gives npos and the length is still huge; substr
        // cuts it to the end of the line.
        return start == std::string_view::npos ? std::string_view() : line.substr(start, line.find(' ', start) - start);
    }

    void addToken(std::string_view field) {
        const std::size_t sequence = constraints_.allowed.size();
        if (position_ == 0) {
            if (sequence >= testData_.size()) {
                fail("more sequences than the example file's " + std::to_string(testData_.size()));
            }
            // The length comes from the test sequence, not from this file, which lets the token
            // counts be compared below and in closeSequence.
            current_ = AllowedLabels(static_cast<std::int32_t>(testData_[sequence].size()), labels_);
            // Recorded at the opening token, so entry s is the line where sequence s starts; a
            // decoding failure later reports that line.
            constraints_.allowedLines.push_back(lineNumber_);
        }
        if (position_ >= current_.length()) {
            fail(sequenceName() + " has more than its " + std::to_string(current_.length()) +
                 " tokens in the example file");
        }
        if (field != "*") {
            current_.forbidAll(position_);
            std::size_t at = 0;
            // For "B|O" the first pass takes "B" and moves to 2, the second finds no bar, takes
            // "O" and stops. A trailing bar, as in "B|", gives an empty last name, which is looked
            // up like the others.
            while (true) {
                const std::size_t bar = field.find('|', at);
                const std::string name(field.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at));
                const std::int32_t id = dictionary_.lookup(name);
                // The dictionary can know a label whose id lies at or past the model's count; that
                // one is refused too.
                if (id < 0 || id >= modelLabels_ || id >= labels_) {
                    fail(name.empty() ? std::string("an empty label in '") + std::string(field) + "'"
                                      : "'" + name + "' is not a label of the model");
                }
                current_.allow(position_, id);
                if (bar == std::string_view::npos) break;
                at = bar + 1;
            }
        }
        ++position_;
    }

    void closeSequence() {
        // Several empty lines in a row, or one at the top of the file, close nothing and add no
        // empty sequence.
        if (position_ == 0) return;
        if (position_ < current_.length()) {
            fail(sequenceName() + " ends after " + std::to_string(position_) + " of its " +
                 std::to_string(current_.length()) + " tokens in the example file");
        }
        // The moved-from object is not read again: position 0 makes the next token assign a new
        // one first.
        constraints_.allowed.push_back(std::move(current_));
        position_ = 0;
    }

    const std::string& path_;
    const DataSet& testData_;
    const LabelDictionary& dictionary_;
    const std::int32_t modelLabels_;
    const std::int32_t labels_;
    const bool columnFile_;
    TaggingConstraints& constraints_;
    std::int64_t lineNumber_ = 0;
    // Tokens read of the open sequence; 0 also means that none is open.
    std::int32_t position_ = 0;
    AllowedLabels current_;
};

}  // namespace

void readAllowedLabels(const std::string& path, const DataSet& testData, const LabelDictionary& dictionary,
                       std::int32_t modelLabels, std::int32_t labels, bool columnFile,
                       TaggingConstraints& constraints) {
    AllowedFileReader(path, testData, dictionary, modelLabels, labels, columnFile, constraints).read();
}

}  // namespace mirel::applier
