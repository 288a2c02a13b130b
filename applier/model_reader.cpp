#include "applier/model_reader.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "applier/model_line_fields.h"
#include "applier/model_parser.h"
#include "applier/template_choice.h"
#include "core/file_handle.h"
#include "core/line_reader.h"
#include "core/predicate_filter.h"
#include "core/program_exit.h"
#include "core/progress.h"
#include "core/template_model_lines.h"

namespace mirel::applier {

namespace {

using std::string_view;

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

// Calls parse(line, number) for every whole line of `data`, and with
// `atEnd` for the rest too; returns the bytes taken. A carriage
// return right before a line feed belongs to the line end.
template <typename Parse>
std::size_t feedLines(string_view data, bool atEnd, std::int64_t& lineNumber, Parse&& parse) {
    TextLines lines(data);
    string_view line;
    std::size_t taken = 0;
    while (lines.next(line)) {
        if (!lines.endedAtLineFeed() && !atEnd) break;
        parse(withoutCarriageReturn(line, lines.endedAtLineFeed()), ++lineNumber);
        taken = lines.taken();
    }
    return taken;
}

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
    feedLines(text, true, lineNumber,
              [&](string_view line, std::int64_t number) { parser.parseLine(line, number); });
    parser.finish();
    return parser.report;
}

namespace {

ProgramExit cannotRead(const std::string& path) { return ProgramExit("Can not open model file " + path + "\n", path); }

// The line count of the regular file at `path`, for a label line that asks for it.
std::int64_t fileLineCount(const std::string& path) {
    const FileHandle again(std::fopen(path.c_str(), "r"));
    if (!again) throw cannotRead(path);
    bool ok = false;
    const std::int64_t lines = countLines(again.get(), ok);
    if (!ok) throw cannotRead(path);
    return lines;
}

// Feeds the lines of `file` from where it stands to the parser, numbering
// them on from `lineNumber`, a chunk at a time (the whole text is never held).
void feedFile(std::FILE* file, const std::string& path, std::int64_t& lineNumber, ModelParser& parser) {
    const auto parse = [&](string_view line, std::int64_t number) { parser.parseLine(line, number); };
    std::vector<char> buffer(1 << 20);
    std::size_t filled = 0;
    while (true) {
        const std::size_t got = std::fread(buffer.data() + filled, 1, buffer.size() - filled, file);
        if (got == 0 && std::ferror(file)) throw cannotRead(path);
        filled += got;
        const bool atEnd = got == 0;
        const std::size_t taken = feedLines(string_view(buffer.data(), filled), atEnd, lineNumber, parse);
        parser.endOfText();
        std::memmove(buffer.data(), buffer.data() + taken, filled - taken);
        filled -= taken;
        if (atEnd) break;
        // A line longer than the buffer: room for more of it.
        if (filled == buffer.size()) buffer.resize(2 * buffer.size());
    }
    parser.finish();
}

}  // namespace

ModelFileReport loadModel(FeatureGenerator& generator, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) throw cannotRead(path);
    const FileHandle closer(file);

    // Anything but a regular file (a pipe) is read whole and parsed as text.
    if (!isRegularFile(file)) {
        std::string whole;
        char chunk[1 << 16];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) whole.append(chunk, got);
        if (std::ferror(file)) throw cannotRead(path);
        return loadModelText(generator, whole, path);
    }
    // A regular file is counted a second time only if a label line asks for
    // the line count.
    struct stat status;
    if (::fstat(::fileno(file), &status) == 0) reserveFeatures(generator, static_cast<std::size_t>(status.st_size));
    ModelParser parser(generator, path, [&] { return fileLineCount(path); });
    std::int64_t lineNumber = 0;
    feedFile(file, path, lineNumber, parser);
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
    if (report.featureLines == 0) refuse(0, "no feature line (\"key id weight\")" + notAModel);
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
    if (report.bigramState) options.bigramState = true;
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

// What the two steps share: the open file, its parser, and where its
// feature lines start.
struct StagedModelReader::State {
    State(CrfModel& model, Options& options, FileHandle file)
        : model(model), options(options), file(std::move(file)),
          parser(model.generator, options.modelFile, [&options] { return fileLineCount(options.modelFile); }) {}
    CrfModel& model;
    Options& options;
    FileHandle file;
    ModelParser parser;
    std::size_t bytes = 0;
    long featureOffset = 0;            // of the first feature line
    std::int64_t linesBeforeFeatures = 0;
};

namespace {

// The next line of `file` without its line end in `line`, its bytes with the
// line end in `taken`; false at the end of the file.
bool nextLine(std::FILE* file, std::string& line, std::size_t& taken) {
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty()) return false;
    taken = line.size() + (c == '\n' ? 1 : 0);
    if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Whether, from where `file` stands to its end, no line starts with "#" or
// "*": no header, template or label line follows.
bool onlyFeatureLinesFollow(std::FILE* file) {
    std::vector<char> buffer(1 << 20);
    char before = '\n';  // the byte before the buffer's first
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        for (const char mark : {'#', '*'}) {
            const char* at = buffer.data();
            const char* end = buffer.data() + got;
            while ((at = static_cast<const char*>(std::memchr(at, mark, static_cast<std::size_t>(end - at))))) {
                if ((at == buffer.data() ? before : at[-1]) == '\n') return false;
                ++at;
            }
        }
        before = buffer[got - 1];
    }
    return !std::ferror(file);
}

// Keeps of `features` the edge features and the state features whose
// predicate the filter passes, each numbered by its new position. (The
// reading that keeps some also drops, of the keys written as stateKey
// writes them, those whose predicate has no id; kept here, they join no
// group, so the labels are the same.)
void keepUsedFeatures(std::vector<Feature>& features, const PredicateFilter& filter) {
    std::size_t kept = 0;
    for (Feature& feature : features) {
        const string_view predicate = statePredicate(feature.key.view());
        if (feature.kind != kEdgeFeature &&
            (predicate.empty() || !filter.mayHold(PredicateDictionary::hashOf(predicate)))) {
            continue;
        }
        feature.id = static_cast<std::int32_t>(kept);
        features[kept++] = std::move(feature);
    }
    features.erase(features.begin() + static_cast<std::ptrdiff_t>(kept), features.end());
}

}  // namespace

StagedModelReader::StagedModelReader(CrfModel& model, Options& options) {
    model.generator.options = &options;
    // A column file is read through the model's template; a progress bar
    // would show the test file being read inside the model's step.
    if (!options.templateFile.empty() || progress::enabled()) return;
    const std::string& path = options.modelFile;
    // Only a regular file is opened here: a pipe opened and closed would
    // lose what its writer sent.
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return;
    FileHandle file(std::fopen(path.c_str(), "r"));
    if (!file) return;
    if (::fstat(::fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return;

    // The lines before the first feature line must be header and label
    // lines, and no such line may follow it.
    std::string line;
    std::size_t taken = 0;
    long offset = 0;
    std::int64_t lines = 0;
    bool featureLineFound = false;
    while (nextLine(file.get(), line, taken)) {
        std::array<string_view, 3> tokens;
        if (isTemplateModelLine(line)) return;
        if (line.empty() || line[0] != '#') {
            if (splitTokens(string_view(line), ' ', tokens) == 3) {
                if (line.starts_with("*")) return;
                featureLineFound = true;
                break;
            }
        }
        offset += static_cast<long>(taken);
        ++lines;
    }
    if (!featureLineFound || !onlyFeatureLinesFollow(file.get())) return;

    // The header and label lines are read now, so that the test file's new
    // labels take the ids after the model's.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return;
    state_ = std::make_unique<State>(model, options, std::move(file));
    state_->bytes = static_cast<std::size_t>(status.st_size);
    state_->featureOffset = offset;
    state_->linesBeforeFeatures = lines;
    for (std::int64_t number = 1; number <= lines; ++number) {
        nextLine(state_->file.get(), line, taken);
        state_->parser.parseLine(line, number);
    }
}

StagedModelReader::~StagedModelReader() = default;

void StagedModelReader::readFeatures(const PredicateDictionary& predicates) {
    State& state = *state_;
    const std::string& path = state.options.modelFile;
    FeatureGenerator& generator = state.model.generator;
    const ModelFileReport headReport = state.parser.report;
    std::int64_t lineNumber = state.linesBeforeFeatures;
    ModelFileReport report;
    const PredicateFilter filter(predicates);
    try {
        state.parser.keepOnly(filter, predicates, state.bytes / 40);
        feedFile(state.file.get(), path, lineNumber, state.parser);
        report = state.parser.report;
    } catch (const RepeatedKeyHash&) {
        // A key may repeat: the feature lines are read again keeping every
        // key, as readModel does, without printing again what was printed.
        generator.features = std::vector<Feature>();
        ModelParser parser(generator, path, [&path] { return fileLineCount(path); });
        parser.report = headReport;
        parser.silentBefore(std::numeric_limits<std::int64_t>::max());
        if (std::fseek(state.file.get(), state.featureOffset, SEEK_SET) != 0) throw cannotRead(path);
        reserveFeatures(generator, state.bytes);
        lineNumber = state.linesBeforeFeatures;
        feedFile(state.file.get(), path, lineNumber, parser);
        report = parser.report;
        keepUsedFeatures(generator.features, filter);
    }
    CrfModel& model = state.model;
    Options& options = state.options;
    state_.reset();
    checkModel(model, options, report);
}

}  // namespace mirel::applier
