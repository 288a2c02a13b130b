#include "applier/model_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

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

// The whole file at once: one read, then lines are views into it.
bool readWholeFile(const std::string& path, std::string& content) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    char chunk[1 << 16];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

class ModelParser {
public:
    ModelParser(FeatureGenerator& generator, const std::string& path, std::int64_t lineCount)
        : generator_(generator), dictionary_(generator.options->labelDictionary), path_(path),
          lineCount_(lineCount) {}

    void parseLine(string_view line, std::int64_t lineNumber) {
        if (line.starts_with("#num_of_label:") && report.headerLabelCount < 0) {
            report.headerLabelCount = std::max<std::int64_t>(0, leadingInteger(line.substr(14)));
        }
        if (!line.empty() && line[0] == '#') {
            if (isTemplateModelLine(line)) report.templateLines.push_back({std::string(line), lineNumber});
            return;
        }
        if (line.starts_with("**")) parseLabelLine(line, lineNumber);
        std::array<string_view, 3> tokens;
        if (splitTokens(line, ' ', tokens) == 3) parseFeatureLine(line, tokens, lineNumber);
    }

    ModelFileReport report;

private:
    void reportParseError(string_view line, std::int64_t lineNumber) {
        std::printf("parse model file error.\n%.*s\n", static_cast<int>(line.size()), line.data());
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
        bool usable = id >= 0 && id <= lineCount_ && id <= kMaxLabelId;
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
        double weight = leadingDouble(tokens[2]);
        if (!wholeNumber(tokens[2]) && report.badWeightLine == 0) {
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
        // The first line with a key wins; the record appended below holds the key.
        const std::int32_t id = leadingInt32(tokens[1]);
        const auto record = static_cast<std::int32_t>(generator_.features.size());
        if (!generator_.featureIndex.insert(key, record, generator_.features).second) return;

        Feature feature;
        feature.id = id;
        feature.weight = weight;
        feature.value = 1.0f;
        feature.label = leadingInt32(fields[1]);
        feature.prevLabel = leadingInt32(fields[2]);
        feature.key = key;
        feature.kind = fields[0] == "e" ? kEdgeFeature : kStateFeature;

        const std::int64_t position = static_cast<std::int64_t>(generator_.features.size());
        if (feature.id != position && report.misplacedIdLine == 0) {
            report.misplacedIdLine = lineNumber;
            report.misplacedId = feature.id;
            report.misplacedPosition = position;
        }
        generator_.features.push_back(std::move(feature));
    }

    FeatureGenerator& generator_;
    LabelDictionary& dictionary_;
    const std::string& path_;
    std::int64_t lineCount_;
};

}  // namespace

ModelFileReport loadModel(FeatureGenerator& generator, const std::string& path) {
    std::string content;
    if (!readWholeFile(path, content)) {
        throw ProgramExit("Can not open model file " + path + "\n", path);
    }
    std::int64_t lineCount = std::count(content.begin(), content.end(), '\n');
    if (!content.empty() && content.back() != '\n') ++lineCount;

    // Room for a feature per line; a feature line takes at least ten bytes,
    // which keeps a file of blank lines from reserving a huge table.
    const auto expectedFeatures = static_cast<std::size_t>(
        std::min<std::int64_t>(lineCount, static_cast<std::int64_t>(content.size() / 10)));
    generator.features.reserve(generator.features.size() + expectedFeatures);
    generator.featureIndex.reserve(generator.featureIndex.size() + expectedFeatures);

    ModelParser parser(generator, path, lineCount);
    std::int64_t lineNumber = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        const bool hasLineEnd = end != std::string::npos;
        if (!hasLineEnd) end = content.size();
        string_view line(content.data() + start, end - start);
        // A carriage return right before the line feed belongs to the line end.
        if (hasLineEnd && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        parser.parseLine(line, ++lineNumber);
        start = end + 1;
    }
    return parser.report;
}

void readModel(CrfModel& model, Options& options) {
    model.generator.options = &options;
    const std::string& path = options.modelFile;
    ModelFileReport report = loadModel(model.generator, path);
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
    std::vector<NumberedLine> templateLines;
    for (const auto& [text, number] : report.templateLines) templateLines.push_back({text, number});
    chooseTemplate(options, templateLines);
}

}  // namespace mirel::applier
