// The files a run reads and writes, checked before any work is done: an
// input that is a directory, an output that names the same file as an input
// or as another output (after following links), and an output that cannot
// be created end the run at once, with nothing read or written.
#pragma once

#include <string>
#include <vector>

namespace mirel {

// The roles of the files both programs know.
inline constexpr const char* kTrainingFile = "training file";
inline constexpr const char* kTestFile = "test file";
inline constexpr const char* kModelFile = "model file";
inline constexpr const char* kDictionaryFile = "dictionary file";
inline constexpr const char* kPredictionFile = "prediction file";
inline constexpr const char* kDebugFile = "debug file";
inline constexpr const char* kTemplateFile = "template file";
inline constexpr const char* kAllowedLabelsFile = "allowed-labels file";
inline constexpr const char* kInitialModelFile = "initial model file";
inline constexpr const char* kCheckpointFile = "checkpoint file";
inline constexpr const char* kBestModelFile = "best model file";
inline constexpr const char* kCurveFile = "curve file";
inline constexpr const char* kPlotFile = "plot file";

struct RunFile {
    std::string role;     // what the file is to the run, e.g. "model file"
    std::string path;
    std::string failure;  // the message, without line end, when it cannot be read or written
};

struct RunFiles {
    std::vector<RunFile> inputs;
    std::vector<RunFile> outputs;

    // The output of `role`; it must be in the list.
    const RunFile& output(const std::string& role) const;
};

// Throws ProgramExit (status 1) at the first problem found.
void checkRunFiles(const RunFiles& files);

}  // namespace mirel
