#include "trainer/checkpoint.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/output_file.h"
#include "core/program_exit.h"
#include "trainer/word_hash.h"

namespace mirel::trainer {

namespace {

static_assert(std::endian::native == std::endian::little,
              "checkpoints are written as little-endian words");

constexpr char kMagic[8] = {'M', 'I', 'R', 'E', 'L', 'C', 'K', 'P'};

// Calls field(x) for every field of the minimiser's state, in file order.
// A field added to the state must be added here, and the version raised.
template <class State, class Field>
constexpr void forEachField(State& s, Field&& field) {
    field(s.settings.reportUnit);
    field(s.settings.errorUnit);
    field(s.settings.GTOL);
    field(s.settings.minStep);
    field(s.settings.maxStep);
    field(s.iteration);
    field(s.evaluationCount);
    field(s.slot);
    field(s.finished);
    field(s.step);
    field(s.initialStep);
    field(s.GNORM);
    field(s.ys);
    field(s.bound);
    field(s.INFO);
    field(s.lineSearchEvaluations);
    field(s.functionTolerance);
    field(s.maxEvaluations);
    auto& l = s.lineSearch;
    field(l.bracketed);
    field(l.firstStage);
    field(l.stepInfo);
    field(l.initialValue);
    field(l.initialSlope);
    field(l.slopeTest);
    field(l.width);
    field(l.previousWidth);
    field(l.bestStep);
    field(l.bestValue);
    field(l.bestSlope);
    field(l.otherStep);
    field(l.otherValue);
    field(l.otherSlope);
    field(l.intervalLow);
    field(l.intervalHigh);
}

constexpr std::size_t kStateWords = 34;

constexpr std::size_t countFields() {
    optimizer::LbfgsState state;
    std::size_t count = 0;
    forEachField(state, [&count](auto&) { ++count; });
    return count;
}
static_assert(countFields() == kStateWords);
// A tripwire for a field added to the state but not to forEachField (the
// size of the state as laid out on x86-64 and AArch64).
static_assert(sizeof(optimizer::LbfgsState) == 224,
              "LbfgsState changed: update forEachField and kCheckpointVersion");

constexpr std::size_t kHeaderWords = 8 + kStateWords + 1;

std::uint64_t toWord(double value) { return std::bit_cast<std::uint64_t>(value); }
std::uint64_t toWord(std::int64_t value) { return static_cast<std::uint64_t>(value); }
std::uint64_t toWord(int value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); }
std::uint64_t toWord(bool value) { return value ? 1 : 0; }

void fromWord(std::uint64_t word, double& value) { value = std::bit_cast<double>(word); }
void fromWord(std::uint64_t word, int& value) { value = static_cast<int>(static_cast<std::int64_t>(word)); }
void fromWord(std::uint64_t word, bool& value) { value = word != 0; }

std::vector<std::uint64_t> headerWords(const Checkpoint& checkpoint) {
    std::vector<std::uint64_t> words;
    words.reserve(kHeaderWords);
    std::uint64_t magic;
    std::memcpy(&magic, kMagic, 8);
    words.push_back(magic);
    words.push_back(kCheckpointVersion);
    words.push_back(checkpoint.fingerprint);
    words.push_back(checkpoint.weights.size());
    words.push_back(toWord(checkpoint.M));
    words.push_back(toWord(checkpoint.cycles));
    words.push_back(toWord(checkpoint.IFLAG));
    words.push_back(toWord(checkpoint.F));
    forEachField(checkpoint.minimiser, [&words](const auto& value) { words.push_back(toWord(value)); });
    WordHash hash;
    for (std::uint64_t word : words) hash.add(word);
    words.push_back(hash.value());
    return words;
}

std::string_view bytesOf(const void* data, std::size_t words) {
    return std::string_view(static_cast<const char*>(data), words * 8);
}

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
    throw ProgramExit(1, "\nCan not resume from checkpoint file " + path + ": " + reason +
                             ".\nNothing was written.\n");
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads `words` words into `into`, hashing them; false at an early end.
bool readWords(std::FILE* file, std::uint64_t* into, std::size_t words, WordHash* hash) {
    if (std::fread(into, 8, words, file) != words) return false;
    if (hash) {
        for (std::size_t i = 0; i < words; ++i) hash->add(into[i]);
    }
    return true;
}

bool readArray(std::FILE* file, std::span<double> values, WordHash& hash) {
    if (std::fread(values.data(), 8, values.size(), file) != values.size()) return false;
    hash.add(values.data(), values.size());
    return true;
}

}  // namespace

bool writeCheckpoint(const std::string& path, const Checkpoint& checkpoint) {
    OutputFile file(path);
    if (!file.isOpen()) return false;
    const std::vector<std::uint64_t> header = headerWords(checkpoint);
    file.write(bytesOf(header.data(), header.size()));
    WordHash hash;
    for (std::span<double> values : {checkpoint.weights, checkpoint.diagonal, checkpoint.work}) {
        file.write(bytesOf(values.data(), values.size()));
        hash.add(values.data(), values.size());
    }
    const std::uint64_t checksum = hash.value();
    file.write(bytesOf(&checksum, 1));
    return file.finish() && file.place();
}

void readCheckpoint(const std::string& path, Checkpoint& checkpoint) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    struct stat status;
    if (!file || ::fstat(::fileno(file.get()), &status) != 0) refuse(path, "it can not be opened");
    if (S_ISDIR(status.st_mode)) refuse(path, "it is a directory");

    std::uint64_t header[kHeaderWords];
    if (!readWords(file.get(), header, 2, nullptr) || std::memcmp(header, kMagic, 8) != 0) {
        refuse(path, "it is not a checkpoint file");
    }
    if (header[1] != kCheckpointVersion) {
        refuse(path, "it is of format version " + std::to_string(header[1]) +
                         ", this program reads version " + std::to_string(kCheckpointVersion));
    }
    if (!readWords(file.get(), header + 2, kHeaderWords - 2, nullptr)) {
        refuse(path, "it is damaged (it ends inside its header)");
    }
    WordHash headerHash;
    for (std::size_t i = 0; i + 1 < kHeaderWords; ++i) headerHash.add(header[i]);
    if (headerHash.value() != header[kHeaderWords - 1]) {
        refuse(path, "it is damaged (the checksum of its header does not match)");
    }
    if (header[2] != checkpoint.fingerprint || header[3] != checkpoint.weights.size() ||
        header[4] != toWord(checkpoint.M)) {
        refuse(path,
               "it was written by a run with other training data, features, options or threads "
               "(only -i, -t, -u, -d and the output files may differ from the run that wrote it)");
    }
    const std::uint64_t bodyWords =
        checkpoint.weights.size() + checkpoint.diagonal.size() + checkpoint.work.size() + 1;
    const std::uint64_t expectedSize = (kHeaderWords + bodyWords) * 8;
    if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) != expectedSize) {
        refuse(path, "it is damaged (it has " + std::to_string(status.st_size) +
                         " bytes, a checkpoint of this run has " + std::to_string(expectedSize) + ")");
    }

    WordHash bodyHash;
    std::uint64_t checksum = 0;
    const bool complete = readArray(file.get(), checkpoint.weights, bodyHash) &&
                          readArray(file.get(), checkpoint.diagonal, bodyHash) &&
                          readArray(file.get(), checkpoint.work, bodyHash) &&
                          readWords(file.get(), &checksum, 1, nullptr) &&
                          std::fgetc(file.get()) == EOF;
    if (!complete) refuse(path, "it is damaged (its length does not match its header)");
    if (bodyHash.value() != checksum) refuse(path, "it is damaged (the checksum of its weights does not match)");

    checkpoint.cycles = static_cast<std::int64_t>(header[5]);
    checkpoint.IFLAG = static_cast<std::int64_t>(header[6]);
    fromWord(header[7], checkpoint.F);
    std::size_t at = 8;
    forEachField(checkpoint.minimiser, [&](auto& value) { fromWord(header[at++], value); });
}

}  // namespace mirel::trainer
