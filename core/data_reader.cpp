#include "core/data_reader.h"

#include <cstdio>
#include <utility>

#include "core/line_reader.h"
#include "core/tokenizer.h"

namespace mirel {

bool readDataFile(const std::string& path, DataSet& data, Options& options) {
    LineReader reader(path);
    if (!reader.isOpen()) {
        std::printf("Can not open data file %s\n", path.c_str());
        std::fflush(stdout);
        return false;
    }
    Sequence working;
    auto closeSequence = [&] {
        if (working.empty()) return;
        data.push_back(std::move(working));
        working = Sequence();
        std::printf(".");
    };
    std::string line;
    while (reader.next(line)) {
        if (line.empty()) {
            closeSequence();
            continue;
        }
        if (line[0] == '#') continue;
        Tokenizer tokens(line, " ");
        std::string label = tokens.nextToken();
        std::int32_t id = options.labelDictionary.lookup(label);
        if (id == -1) id = options.labelDictionary.add(label);
        Observation observation;
        observation.label = id;
        observation.predicates = tokens.takeRemaining();
        working.push_back(std::move(observation));
    }
    // A last sequence without a closing empty line is kept like any other.
    closeSequence();
    options.labelCount = options.labelDictionary.count();
    return true;
}

}  // namespace mirel
