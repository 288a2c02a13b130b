/*
 * Builds a starting weight vector for the run's features by reading a model file line by line.
 * Label lines first teach a translator which run label each model label id stands for; feature
 * keys are then rewritten with the run's ids and looked up in the generator. Label lines therefore
 * have to precede the features that use them, since a feature whose label is still unknown is
 * skipped without an error. Malformed lines end the read with an exception.
 */
#include "trainer/warm_start.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "core/line_reader.h"
#include "core/program_exit.h"

namespace mirel::trainer {

namespace {

// A label id as keys and label lines write it; false when `text` is not one.
bool parseId(std::string_view text, std::int32_t& id) {
    // Empty text has to be refused here, because strtol would turn it into 0 with nothing left
    // over. Eleven characters are enough for "-2147483648".
    if (text.empty() || text.size() > 11) return false;
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(copy.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < -1 || value > 2147483647L) return false;
    id = static_cast<std::int32_t>(value);
    return true;
}

// Maps the model's label ids to the run's by label name, so keys still match when the two number
// their labels differently.
class ModelKeys {
public:
    explicit ModelKeys(const LabelDictionary& labels) : labels_(labels) {}

    // "**<label> <id>": the model's label id `id` is the run's label of that name.
    bool addLabel(std::string_view line) {
        const std::size_t space = line.rfind(' ');
        std::int32_t id = 0;
        if (space == std::string_view::npos || !parseId(line.substr(space + 1), id) || id < 0) return false;
        ids_[id] = labels_.lookup(std::string(line.substr(2, space - 2)));
        return true;
    }

    // The run's key for the model's key `key`; empty when a label of it is
    // not one of the run's, false when it is no feature key.
    bool translate(std::string_view key, std::string& out) const {
        out.clear();
        const bool state = key.starts_with("s_");
        if (!state && !key.starts_with("e_")) return false;
        // A state key is "s_<label>_<previous>_<rest>" and an edge key "e_<label>_<previous>", so
        // a third underscore is required in the first and refused in the second. The rest may hold
        // further underscores.
        const std::size_t second = key.find('_', 2);
        if (second == std::string_view::npos) return false;
        const std::size_t third = key.find('_', second + 1);
        if (state == (third == std::string_view::npos)) return false;
        std::int32_t label = 0;
        std::int32_t previous = 0;
        if (!parseId(key.substr(2, second - 2), label) ||
            !parseId(key.substr(second + 1, third - second - 1), previous)) {
            return false;
        }
        const std::int32_t runLabel = runLabelOf(label);
        // A previous id of -1 is no label and passes through unmapped, so it must not be mistaken
        // for a failed lookup.
        const std::int32_t runPrevious = previous == -1 ? -1 : runLabelOf(previous);
        if (runLabel < 0 || (previous != -1 && runPrevious < 0)) return true;
        if (state) {
            writeStateKey(out, runLabel, runPrevious, key.substr(third + 1));
        } else {
            writeEdgeKey(out, runLabel, runPrevious);
        }
        return true;
    }

private:
    std::int32_t runLabelOf(std::int32_t modelLabel) const {
        const auto found = ids_.find(modelLabel);
        return found == ids_.end() ? -1 : found->second;
    }

    const LabelDictionary& labels_;
    std::unordered_map<std::int32_t, std::int32_t> ids_;
};

}  // namespace

std::vector<double> weightsFromModel(const FeatureGenerator& generator, const LineSource& model,
                                     double otherWeight, std::int32_t& matched) {
    const std::string& path = model.name;
    LineReader reader(model);
    if (!reader.isOpen()) throw ProgramExit("\nCan not open model file " + path + " given to --init\n", path);
    std::vector<double> weights(static_cast<std::size_t>(generator.featureCount()), otherWeight);
    std::vector<bool> seen(weights.size(), false);
    matched = 0;
    ModelKeys keys(generator.options->labelDictionary);
    std::string line;
    std::string key;
    std::int64_t number = 0;
    auto refuse = [&path, &number]() {
        throw ProgramExit("\nModel file " + path + " given to --init: line " + std::to_string(number) +
                              " is not a line of a model file\n",
                          path, number);
    };
    while (reader.next(line)) {
        ++number;
        if (number == 1) {
            if (!line.starts_with("#num_of_label:")) refuse();
            continue;
        }
        // Template lines and other notes of the model file.
        if (line.starts_with("#")) continue;
        if (line.starts_with("**")) {
            if (!keys.addLabel(line)) refuse();
            continue;
        }
        // "<key> <id> <weight>"
        const std::size_t last = line.rfind(' ');
        // Splitting from the right keeps keys with spaces whole: "s_3_-1_a b 12 0.5" gives the key
        // "s_3_-1_a b". The test for 0 keeps last - 1 from wrapping around.
        const std::size_t middle = last == std::string::npos || last == 0 ? std::string::npos
                                                                          : line.rfind(' ', last - 1);
        if (middle == std::string::npos) refuse();
        char* end = nullptr;
        const double weight = std::strtod(line.c_str() + last + 1, &end);
        if (end == line.c_str() + last + 1 || *end != '\0' || !std::isfinite(weight)) refuse();
        if (!keys.translate(std::string_view(line).substr(0, middle), key)) refuse();
        // A well-formed key with a label the run lacks is passed over, not refused.
        if (key.empty()) continue;
        const Feature* feature = generator.featureByKey(key);
        // The first line for a feature wins; later ones neither overwrite its weight nor count in
        // `matched` again.
        if (!feature || seen[static_cast<std::size_t>(feature->id)]) continue;
        seen[static_cast<std::size_t>(feature->id)] = true;
        weights[static_cast<std::size_t>(feature->id)] = weight;
        ++matched;
    }
    if (number == 0) throw ProgramExit("\nModel file " + path + " given to --init is empty\n", path);
    return weights;
}

}  // namespace mirel::trainer
