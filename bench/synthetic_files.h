// Synthetic model and test files of CoNLL-2000 size for the benchmarks: a
// model of about 500k unigram state features (20 predicate kinds) at a given
// label count, and a test set of 2,000 sequences of 24 tokens with 20
// predicates each, a third of whose values the model lacks. Written once
// into a temporary directory and reused.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace mirel::bench {

inline constexpr int kModelFeatures = 500'000;
inline constexpr int kPredicateKinds = 20;
inline constexpr int kSequences = 2'000;
inline constexpr int kTokensPerSequence = 24;

// Values per predicate kind that make about 500k state features at `labels` labels.
inline int valuesPerKind(int labels) { return kModelFeatures / (kPredicateKinds * labels); }

inline std::filesystem::path benchDirectory() {
    static const std::filesystem::path directory = [] {
        auto path = std::filesystem::temp_directory_path() / "mirel-applier-bench";
        std::filesystem::create_directories(path);
        return path;
    }();
    return directory;
}

// The path of `name` in the bench directory, written by `fill(out)` unless
// it is there already. The file is written under a temporary name and
// renamed, so that a run stopped midway leaves no half file to reuse.
template <typename Fill>
std::string writeOnce(const std::string& name, Fill fill) {
    const std::string file = (benchDirectory() / name).string();
    if (std::filesystem::exists(file)) return file;
    const std::string partial = file + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", partial.c_str());
        std::exit(1);
    }
    fill(out);
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", partial.c_str());
        std::exit(1);
    }
    std::filesystem::rename(partial, file);
    return file;
}

inline std::string predicate(int kind, int value) {
    char text[32];
    std::snprintf(text, sizeof text, "f%d=v_%d", kind, value);
    return text;
}

// The model file as Mirel_fit writes it: header, labels, the L^2 edge
// features, then unigram state features, ids in line order.
inline std::string syntheticModelPath(int labels) {
    return writeOnce("model" + std::to_string(labels) + ".txt", [labels](std::FILE* out) {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> weight(-3.0, 3.0);
        std::fprintf(out, "#num_of_label:%d\n", labels);
        for (int y = 0; y < labels; ++y) std::fprintf(out, "**L%d %d\n", y, y);
        int id = 0;
        for (int y = 0; y < labels; ++y) {
            for (int z = 0; z < labels; ++z) std::fprintf(out, "e_%d_%d %d %f\n", y, z, id++, weight(random));
        }
        for (int value = 0; id < kModelFeatures; ++value) {
            for (int kind = 0; kind < kPredicateKinds && id < kModelFeatures; ++kind) {
                for (int y = 0; y < labels && id < kModelFeatures; ++y) {
                    std::fprintf(out, "s_%d_-1_%s %d %f\n", y, predicate(kind, value).c_str(), id++, weight(random));
                }
            }
        }
    });
}

inline std::string syntheticTestPath(int labels) {
    return writeOnce("test" + std::to_string(labels) + ".txt", [labels](std::FILE* out) {
        std::mt19937 random(11);
        std::uniform_int_distribution<int> label(0, labels - 1), value(0, valuesPerKind(labels) * 3 / 2);
        for (int sequence = 0; sequence < kSequences; ++sequence) {
            for (int token = 0; token < kTokensPerSequence; ++token) {
                std::fprintf(out, "L%d", label(random));
                for (int kind = 0; kind < kPredicateKinds; ++kind) {
                    std::fprintf(out, " %s", predicate(kind, value(random)).c_str());
                }
                std::fprintf(out, "\n");
            }
            std::fprintf(out, "\n");
        }
    });
}

}  // namespace mirel::bench
