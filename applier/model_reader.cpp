#include "applier/model_reader.h"

#include "core/console.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "core/program_exit.h"
#include "applier/template_choice.h"
#include "core/template_model_lines.h"

namespace mirel::applier {

namespace {

using std::string_view;

// Splits `text` at `delimiter` into maximal non-empty runs; stores the first
// out.size() of them and returns how many there are in all.
template <std::size_t N>
int splitTokens(string_view text, char delimiter, std::array<string_view, N>& out) {
    int count = 0;
    std::size_t position = 0;
    while (true) {
        position = text.find_first_not_of(delimiter, position);
        if (position == string_view::npos) break;
        std::size_t end = text.find(delimiter, position);
        if (end == string_view::npos) end = text.size();
        if (static_cast<std::size_t>(count) < N) out[static_cast<std::size_t>(count)] = text.substr(position, end - position);
        ++count;
        position = end;
    }
    return count;
}

string_view skipLeadingSpace(string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(i);
}

// Integer as atoi reads it (white space, sign, digits up to the first other
// character; 0 without digits), saturated to 64 bits.
std::int64_t leadingInteger(string_view text) {
    text = skipLeadingSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 10;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        if (value > limit) {
            value = std::numeric_limits<std::int64_t>::max();
            break;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::int32_t leadingInt32(string_view text) {
    std::int64_t value = leadingInteger(text);
    value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(value);
}

// Number as atof reads it (0 when the text does not start with one); values
// beyond the double range come back infinite.
double leadingDouble(string_view text) {
    text = skipLeadingSpace(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: let strtod pick infinity or the tiny value.
        return std::strtod(std::string(text.substr(0, static_cast<std::size_t>(result.ptr - text.data()))).c_str(),
                           nullptr);
    }
    return result.ec == std::errc() ? value : 0.0;
}

// Whether all of `text` is one number, as a weight Mirel_fit writes is.
bool wholeNumber(string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ptr == text.data() + text.size() &&
           (result.ec == std::errc() || result.ec == std::errc::result_out_of_range);
}

// Whether `path` names a regular file, which can be read a second time.
bool isRegularFile(std::FILE* file) {
    struct stat status;
    return ::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

// The lines of `path` as the file holds them: the line count counts a last
// line without line end too.
std::int64_t countLines(std::FILE* file, bool& ok) {
    std::vector<char> chunk(1 << 20);
    std::int64_t lines = 0;
    char last = '\n';
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        lines += std::count(chunk.data(), chunk.data() + got, '\n');
        last = chunk[got - 1];
    }
    ok = !std::ferror(file);
    return lines + (last != '\n' ? 1 : 0);
}

// Calls parse(line, number) for every whole line of [data, data + size),
// and with `atEnd` for the rest too; returns the bytes taken. A carriage
// return right before a line feed belongs to the line end.
template <typename Parse>
std::size_t feedLines(const char* data, std::size_t size, bool atEnd, std::int64_t& lineNumber, Parse&& parse) {
    std::size_t start = 0;
    while (start < size) {
        const void* found = std::memchr(data + start, '\n', size - start);
        if (!found && !atEnd) break;
        const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
        string_view line(data + start, end - start);
        if (found && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        parse(line, ++lineNumber);
        start = end + 1;
    }
    return std::min(start, size);
}

// Whether all of `text` is one number (wholeNumber), with its value as
// leadingDouble reads it in `value`; one parse for the usual weight.
bool readWholeNumber(string_view text, double& value) {
    string_view digits = text;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (!digits.empty() && !std::isspace(static_cast<unsigned char>(digits[0]))) {
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (result.ec == std::errc() && result.ptr == digits.data() + digits.size()) return true;
    }
    value = leadingDouble(text);
    return wholeNumber(text);
}

class ModelParser {
public:
    // `lineCount` gives the file's line count; it is asked only for a label
    // id beyond the lines read so far.
    ModelParser(FeatureGenerator& generator, const std::string& path, std::function<std::int64_t()> lineCount)
        : generator_(generator), dictionary_(generator.options->labelDictionary), path_(path),
          lineCount_(std::move(lineCount)) {}

    void parseLine(string_view line, std::int64_t lineNumber) {
        if (!line.empty() && line[0] == '#') {
            if (line.starts_with("#num_of_label:") && report.headerLabelCount < 0) {
                report.headerLabelCount = std::max<std::int64_t>(0, leadingInteger(line.substr(14)));
            }
            if (isTemplateModelLine(line)) report.templateLines.push_back({std::string(line), lineNumber});
            return;
        }
        if (line.starts_with("**")) parseLabelLine(line, lineNumber);
        std::array<string_view, 3> tokens;
        if (splitTokens(line, ' ', tokens) == 3) parseFeatureLine(line, tokens, lineNumber);
    }

    // Registers the features still waiting; the report is complete after it.
    void finish() { registerPending(); }

    ModelFileReport report;

private:
    // Features parsed but not yet registered, with their key's hash: their
    // index slots are fetched while the next lines are parsed.
    struct PendingFeature {
        Feature feature;
        std::uint32_t hash;
        std::int64_t lineNumber;
    };
    static constexpr std::size_t kPendingBatch = 32;

    // The first line with a key wins.
    void registerPending() {
        for (PendingFeature& pending : pending_) {
            const auto record = static_cast<std::int32_t>(generator_.features.size());
            if (!generator_.featureIndex.insert(pending.feature.key, pending.hash, record, generator_.features).second) {
                continue;
            }
            const std::int64_t position = static_cast<std::int64_t>(generator_.features.size());
            if (pending.feature.id != position && report.misplacedIdLine == 0) {
                report.misplacedIdLine = pending.lineNumber;
                report.misplacedId = pending.feature.id;
                report.misplacedPosition = position;
            }
            generator_.features.push_back(std::move(pending.feature));
        }
        pending_.clear();
    }

    void reportParseError(string_view line, std::int64_t lineNumber) {
        consolePrintf("parse model file error.\n%.*s\n", static_cast<int>(line.size()), line.data());
        if (report.parseErrorLine == 0) report.parseErrorLine = lineNumber;
    }

    // "**" + label + " " + id. The empty label is written as "** " + id.
    void parseLabelLine(string_view line, std::int64_t lineNumber) {
        string_view rest = line.substr(2);
        std::array<string_view, 2> tokens;
        int count = splitTokens(rest, ' ', tokens);
        string_view label, idText;
        bool wellFormed;
        if (count == 1 && rest[0] == ' ') {
            idText = tokens[0];
            wellFormed = true;
        } else {
            if (count > 0) label = tokens[0];
            if (count > 1) idText = tokens[1];
            wellFormed = count == 2;
        }
        std::int64_t id = leadingInteger(idText);
        // An id beyond the number of lines of the file cannot come from
        // Mirel_fit, which writes a line per label; refusing it keeps a
        // corrupt line from growing the label table.
        bool usable = id >= 0 && id <= kMaxLabelId && (id <= lineNumber || id <= lineCount());
        // The id is digits only, as Mirel_fit writes it.
        if (idText.empty() || idText.find_first_not_of("0123456789") != string_view::npos) wellFormed = false;
        if (!wellFormed || !usable) reportParseError(line, lineNumber);
        if (usable) {
            dictionary_.setLabel(static_cast<std::int32_t>(id), std::string(label));
            ++report.labelLines;
            report.largestLabelId = std::max(report.largestLabelId, id);
        }
    }

    // key + " " + id + " " + weight; the key is kind_label_previous[_predicate].
    void parseFeatureLine(string_view line, const std::array<string_view, 3>& tokens,
                          std::int64_t lineNumber) {
        string_view key = tokens[0];
        double weight = 0.0;
        if (!readWholeNumber(tokens[2], weight) && report.badWeightLine == 0) {
            report.badWeightLine = lineNumber;
            report.badWeight = std::string(tokens[2]);
        }
        if (!std::isfinite(weight)) {
            char where[64];
            std::snprintf(where, sizeof where, ", line %" PRId64 ": the weight ", lineNumber);
            throw ProgramExit("Model file " + path_ + where + std::string(tokens[2]) + " is not a finite number.\n",
                              path_, lineNumber);
        }
        std::array<string_view, 3> fields;
        if (splitTokens(key, '_', fields) < 3) {
            reportParseError(line, lineNumber);
            return;
        }
        Feature feature;
        feature.id = leadingInt32(tokens[1]);
        feature.weight = weight;
        feature.value = 1.0f;
        feature.label = leadingInt32(fields[1]);
        feature.prevLabel = leadingInt32(fields[2]);
        feature.key = key;
        feature.kind = fields[0] == "e" ? kEdgeFeature : kStateFeature;
        const std::uint32_t hash = FeatureIndex::hashOf(key);
        generator_.featureIndex.prefetch(hash);
        pending_.push_back({std::move(feature), hash, lineNumber});
        if (pending_.size() == kPendingBatch) registerPending();
    }

    FeatureGenerator& generator_;
    LabelDictionary& dictionary_;
    std::vector<PendingFeature> pending_;
    const std::string& path_;
    std::int64_t lineCount() {
        if (lineTotal_ < 0) lineTotal_ = lineCount_();
        return lineTotal_;
    }

    std::function<std::int64_t()> lineCount_;
    std::int64_t lineTotal_ = -1;
};

}  // namespace

namespace {

// Room for the features a model text of `bytes` holds at about 40 bytes a
// line, which Mirel_fit's lines reach; the tables grow past it if needed.
void reserveFeatures(FeatureGenerator& generator, std::size_t bytes) {
    generator.features.reserve(generator.features.size() + bytes / 40);
    generator.featureIndex.reserve(generator.featureIndex.size() + bytes / 40);
}

std::int64_t countTextLines(string_view text) {
    const std::int64_t lines = std::count(text.begin(), text.end(), '\n');
    return lines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

}  // namespace

ModelFileReport loadModelText(FeatureGenerator& generator, string_view text, const std::string& name) {
    reserveFeatures(generator, text.size());
    ModelParser parser(generator, name, [text] { return countTextLines(text); });
    std::int64_t lineNumber = 0;
    feedLines(text.data(), text.size(), true, lineNumber,
              [&](string_view line, std::int64_t number) { parser.parseLine(line, number); });
    parser.finish();
    return parser.report;
}

ModelFileReport loadModel(FeatureGenerator& generator, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) throw ProgramExit("Can not open model file " + path + "\n", path);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
    const auto cannotRead = [&] { return ProgramExit("Can not open model file " + path + "\n", path); };

    // Anything but a regular file (a pipe) is read whole and parsed as text.
    if (!isRegularFile(file)) {
        std::string whole;
        char chunk[1 << 16];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) whole.append(chunk, got);
        if (std::ferror(file)) throw cannotRead();
        return loadModelText(generator, whole, path);
    }
    // A regular file is read in chunks (the whole text is never held) and
    // counted a second time only if a label line asks for the line count.
    const auto lineCount = [&]() -> std::int64_t {
        std::FILE* again = std::fopen(path.c_str(), "r");
        if (!again) throw cannotRead();
        bool ok = false;
        const std::int64_t lines = countLines(again, ok);
        std::fclose(again);
        if (!ok) throw cannotRead();
        return lines;
    };
    struct stat status;
    if (::fstat(::fileno(file), &status) == 0) reserveFeatures(generator, static_cast<std::size_t>(status.st_size));

    ModelParser parser(generator, path, lineCount);
    std::int64_t lineNumber = 0;
    const auto parse = [&](string_view line, std::int64_t number) { parser.parseLine(line, number); };
    std::vector<char> buffer(1 << 20);
    std::size_t filled = 0;
    while (true) {
        const std::size_t got = std::fread(buffer.data() + filled, 1, buffer.size() - filled, file);
        if (got == 0 && std::ferror(file)) throw cannotRead();
        filled += got;
        const bool atEnd = got == 0;
        const std::size_t taken = feedLines(buffer.data(), filled, atEnd, lineNumber, parse);
        std::memmove(buffer.data(), buffer.data() + taken, filled - taken);
        filled -= taken;
        if (atEnd) break;
        // A line longer than the buffer: room for more of it.
        if (filled == buffer.size()) buffer.resize(2 * buffer.size());
    }
    parser.finish();
    return parser.report;
}

namespace {

// Refuses what `report` found, then sets up the run from the loaded model.
void checkModel(CrfModel& model, Options& options, const ModelFileReport& report) {
    const std::string& path = options.modelFile;
    auto refuse = [&](std::int64_t line, const std::string& detail) {
        const std::string where = line > 0 ? ", line " + std::to_string(line) : "";
        throw ProgramExit("Model file " + path + where + ": " + detail, path, line);
    };
    if (report.parseErrorLine != 0) {
        refuse(report.parseErrorLine, "not a line of a model file (see above); the model is not used.\n");
    }
    if (report.badWeightLine != 0) refuse(report.badWeightLine, "the weight " + report.badWeight + " is not a number.\n");
    if (report.misplacedIdLine != 0) {
        char detail[160];
        std::snprintf(detail, sizeof detail, "feature id %d should be %" PRId64 ", its position among the feature lines.\n",
                      report.misplacedId, report.misplacedPosition);
        refuse(report.misplacedIdLine,
               detail + std::string("Feature ids must number the feature lines from 0 in order, as Mirel_fit writes them.\n"));
    }
    const std::string notAModel = ": it is not a model file Mirel_fit wrote.\n";
    if (report.labelLines == 0) refuse(0, "no label line (\"**label id\")" + notAModel);
    if (model.generator.features.empty()) refuse(0, "no feature line (\"key id weight\")" + notAModel);
    if (report.headerLabelCount >= 0 && report.headerLabelCount != report.labelLines) {
        refuse(0, "the header gives " + std::to_string(report.headerLabelCount) + " labels, the file has " +
                      std::to_string(report.labelLines) + " label lines; the file is damaged.\n");
    }
    // Ids number the labels from 0; a few missing ones are tolerated, a
    // large gap would only make decoding slow over labels nobody wrote.
    if (report.largestLabelId + 1 > 2 * report.labelLines) {
        refuse(0, "label id " + std::to_string(report.largestLabelId) + " leaves a gap larger than the " +
                      std::to_string(report.labelLines) + " labels present; the file is damaged.\n");
    }
    // A model trained with bigram state features (-j 1) holds state keys with
    // a previous label; the tagger then applies them as the trainer did.
    for (const Feature& feature : model.generator.features) {
        if (feature.kind == kStateFeature && feature.prevLabel >= 0) options.bigramState = true;
    }
    // The tagger looks no key up once the model is read: the key index
    // makes way for the test data and caches (a lookup would build it again).
    model.generator.featureIndex.release();
    std::vector<NumberedLine> templateLines;
    for (const auto& [text, number] : report.templateLines) templateLines.push_back({text, number});
    chooseTemplate(options, templateLines);
}

}  // namespace

void readModel(CrfModel& model, Options& options) {
    model.generator.options = &options;
    checkModel(model, options, loadModel(model.generator, options.modelFile));
}

void readModelText(CrfModel& model, Options& options, string_view text) {
    model.generator.options = &options;
    checkModel(model, options, loadModelText(model.generator, text, options.modelFile));
}

}  // namespace mirel::applier
