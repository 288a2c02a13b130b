/*
 * Saves a training run's state to a file of 8-byte words and restores it: a header with its own
 * checksum, then the arrays of doubles, then a checksum over them. The writer builds the header in
 * memory, streams everything into an output file and places that only once it has finished. The
 * header check and the full read share one header routine; the full read then compares the header
 * with the caller's run before it reads the arrays. Each refusal throws ProgramExit, so the lines
 * after a failed test can rely on it having passed.
 */
#include "trainer/checkpoint.h"

#include <sys/stat.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/file_handle.h"
#include "core/output_file.h"
#include "core/program_exit.h"
#include "trainer/word_hash.h"

namespace mirel::trainer {

namespace {

static_assert(std::endian::native == std::endian::little,
              "checkpoints are written as little-endian words");

constexpr char kMagic[8] = {'M', 'I', 'R', 'E', 'L', 'C', 'K', 'P'};
// The reader indexes these words by number, so their order in headerWords is the file format. The
// state words follow from word 12, then the header's checksum.
constexpr std::size_t kFixedWords = 12;    // words 0 to 11
// The state count is used to size a buffer before the checksum can vouch for it; this cap keeps
// that buffer to 12 + 1024 + 1 words.
constexpr std::uint64_t kMostStateWords = 1024;  // more is a damaged S

std::uint64_t toWord(std::int64_t value) { return static_cast<std::uint64_t>(value); }

std::vector<std::uint64_t> headerWords(const Checkpoint& checkpoint, std::size_t N) {
    std::uint64_t magic;
    std::memcpy(&magic, kMagic, 8);
    std::vector<std::uint64_t> words = {magic,
                                        kCheckpointVersion,
                                        checkpoint.fingerprint,
                                        N,
                                        toWord(checkpoint.M),
                                        toWord(checkpoint.cycles),
                                        toWord(checkpoint.IFLAG),
                                        std::bit_cast<std::uint64_t>(checkpoint.F),
                                        checkpoint.bestScore ? 1u : 0u,
                                        std::bit_cast<std::uint64_t>(checkpoint.bestScore.value_or(0.0)),
                                        toWord(checkpoint.minimiser),
                                        checkpoint.state.size()};
    words.insert(words.end(), checkpoint.state.begin(), checkpoint.state.end());
    WordHash hash;
    for (std::uint64_t word : words) hash.add(word);
    words.push_back(hash.value());
    return words;
}

std::string_view bytesOf(const void* data, std::size_t words) {
    return std::string_view(static_cast<const char*>(data), words * 8);
}

bool readWords(std::FILE* file, std::uint64_t* into, std::size_t words) {
    return std::fread(into, 8, words, file) == words;
}

// Opens checkpoint `path` and reads its header, refusing a file that is not
// a checkpoint of this version or whose header is damaged.
std::vector<std::uint64_t> readHeader(const std::string& path, FileHandle& file, struct stat& status) {
    file.reset(std::fopen(path.c_str(), "rb"));
    if (!file || ::fstat(::fileno(file.get()), &status) != 0) refuseCheckpoint(path, "it can not be opened");
    // On Linux fopen can open a directory for reading and only the reads fail, so without this
    // test it would be reported as not being a checkpoint.
    if (S_ISDIR(status.st_mode)) refuseCheckpoint(path, "it is a directory");

    std::vector<std::uint64_t> header(kFixedWords);
    // Magic and version are read on their own, so a file of another version is named as such
    // before its later words are interpreted.
    if (!readWords(file.get(), header.data(), 2) || std::memcmp(header.data(), kMagic, 8) != 0) {
        refuseCheckpoint(path, "it is not a checkpoint file");
    }
    if (header[1] != kCheckpointVersion) {
        refuseCheckpoint(path, "it is of format version " + std::to_string(header[1]) +
                         ", this program reads version " + std::to_string(kCheckpointVersion));
    }
    if (!readWords(file.get(), header.data() + 2, kFixedWords - 2) || header[11] > kMostStateWords) {
        refuseCheckpoint(path, "it is damaged (its header is cut short or broken)");
    }
    // With 3 state words the header grows to 12 + 3 + 1 = 16 words, and the next read fetches the
    // last 4.
    header.resize(kFixedWords + header[11] + 1);
    if (!readWords(file.get(), header.data() + kFixedWords, header.size() - kFixedWords)) {
        refuseCheckpoint(path, "it is damaged (its header is cut short or broken)");
    }
    WordHash headerHash;
    for (std::size_t i = 0; i + 1 < header.size(); ++i) headerHash.add(header[i]);
    if (headerHash.value() != header.back()) {
        refuseCheckpoint(path, "it is damaged (the checksum of its header does not match)");
    }
    // The file now stands at the first array word, where readCheckpoint goes on reading.
    return header;
}

}  // namespace

void refuseCheckpoint(const std::string& path, const std::string& reason) {
    throw ProgramExit("\nCan not resume from checkpoint file " + path + ": " + reason + ".\nNothing was written.\n",
                      path);
}

bool writeCheckpoint(const std::string& path, const Checkpoint& checkpoint,
                     std::span<const std::span<const double>> arrays) {
    OutputFile file(path);
    if (!file.isOpen()) return false;
    // Only the first array's length is recorded, so a reader must pass arrays of the same sizes in
    // the same order.
    const std::vector<std::uint64_t> header = headerWords(checkpoint, arrays.empty() ? 0 : arrays[0].size());
    file.write(bytesOf(header.data(), header.size()));
    WordHash hash;
    for (std::span<const double> values : arrays) {
        file.write(bytesOf(values.data(), values.size()));
        hash.add(values.data(), values.size());
    }
    const std::uint64_t checksum = hash.value();
    file.write(bytesOf(&checksum, 1));
    return file.finish() && file.place();
}

void checkCheckpointHeader(const std::string& path) {
    FileHandle file;
    struct stat status;
    readHeader(path, file, status);
}

// The caller sets fingerprint, M, minimiser and the size of state beforehand; they are compared,
// and the other fields are filled in. Those fields change only after every check has passed, but
// the arrays are read in place, so a refusal can leave them overwritten.
void readCheckpoint(const std::string& path, Checkpoint& checkpoint,
                    std::span<const std::span<double>> arrays) {
    FileHandle file;
    struct stat status;
    const std::vector<std::uint64_t> header = readHeader(path, file, status);
    const std::size_t N = arrays.empty() ? 0 : arrays[0].size();
    if (header[2] != checkpoint.fingerprint || header[3] != N || header[4] != toWord(checkpoint.M) ||
        header[10] != toWord(checkpoint.minimiser) || header[11] != checkpoint.state.size()) {
        refuseCheckpoint(path,
               "it was written by a run with other training data, features, options or threads "
               "(only -i, -t, -u, -d and the output files may differ from the run that wrote it)");
    }
    // Starts at 1 for the closing checksum. A 16-word header and two arrays of 100 give (16 + 201)
    // * 8 = 1736 bytes.
    std::uint64_t bodyWords = 1;
    for (std::span<double> values : arrays) bodyWords += values.size();
    const std::uint64_t expectedSize = (header.size() + bodyWords) * 8;
    // Only a regular file has a meaningful size here; for others the short-read and end-of-file
    // tests below find a wrong length.
    if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) != expectedSize) {
        refuseCheckpoint(path, "it is damaged (it has " + std::to_string(status.st_size) +
                         " bytes, a checkpoint of this run has " + std::to_string(expectedSize) + ")");
    }

    WordHash bodyHash;
    for (std::span<double> values : arrays) {
        if (std::fread(values.data(), 8, values.size(), file.get()) != values.size()) {
            refuseCheckpoint(path, "it is damaged (its length does not match its header)");
        }
        bodyHash.add(values.data(), values.size());
    }
    std::uint64_t checksum = 0;
    if (!readWords(file.get(), &checksum, 1) || std::fgetc(file.get()) != EOF) {
        refuseCheckpoint(path, "it is damaged (its length does not match its header)");
    }
    if (bodyHash.value() != checksum) refuseCheckpoint(path, "it is damaged (the checksum of its weights does not match)");

    checkpoint.cycles = static_cast<std::int64_t>(header[5]);
    checkpoint.IFLAG = static_cast<std::int64_t>(header[6]);
    checkpoint.F = std::bit_cast<double>(header[7]);
    checkpoint.bestScore.reset();
    // Word 8 tells a best score of 0.0 from none at all, since word 9 is zero in both cases.
    if (header[8] != 0) checkpoint.bestScore = std::bit_cast<double>(header[9]);
    checkpoint.state.assign(header.begin() + kFixedWords, header.end() - 1);
}

}  // namespace mirel::trainer
