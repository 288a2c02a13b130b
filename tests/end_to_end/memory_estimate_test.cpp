// The trainer's memory estimate (its progress note) against the peak memory
// a training really takes, measured by the kernel for the child process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mirel::testing {
namespace {

// Both fields stay at -1 until they are read, so a failed run or a missing note can't pass for a
// measurement: the test asserts that each is above 0.
struct Measured {
    double estimate = -1;  // megabytes, from the progress note
    double peak = -1;      // megabytes, from the kernel
};

// Runs Mirel_fit with `arguments` and --progress in `directory`.
Measured measure(const std::vector<std::string>& arguments, const ScratchDir& directory) {
    const std::string errors = directory.file("stderr.txt");
    const pid_t child = ::fork();
    if (child == 0) {
        // The child changes directory before the exec, so that a relative name such as model.txt
        // lands in the scratch directory. On failure it leaves through _exit, which neither
        // flushes stdio buffers copied from the parent nor runs its exit handlers; the nonzero
        // status then fails the parent's check.
        if (::chdir(directory.path().c_str()) != 0) ::_exit(126);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(errors.c_str(), "w", stderr)) ::_exit(126);
        // The pointers borrow from `arguments`, which outlives the exec, and execv needs the null
        // pointer that ends the list.
        std::vector<char*> argv = {const_cast<char*>(MIREL_FIT_BINARY), const_cast<char*>("--progress")};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(MIREL_FIT_BINARY, argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    Measured measured;
    // wait4 fills `usage` for this one child, so earlier trainings in the same test process don't
    // raise the figure.
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the training failed";
        return measured;
    }
    // Linux gives ru_maxrss in kilobytes: 51200 becomes 50 MB.
    measured.peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const std::string text = readFile(errors);
    std::smatch found;
    if (std::regex_search(text, found, std::regex("memory: about ([0-9]+) MB"))) measured.estimate = std::stod(found[1].str());
    return measured;
}

// Many labels, few predicates: the edge terms dominate.
std::string manyLabels(int labels, int sequences) {
    // The fixed seed gives the same data on every run.
    std::mt19937 random(11);
    std::string data;
    for (int s = 0; s < sequences; ++s) {
        for (int t = 0; t < 8; ++t) {
            const unsigned word = random() % 500;
            const unsigned label = random() % static_cast<unsigned>(labels);
            // Word 123 with label 17 gives "L17 w=123 s=3". There are at most 520 distinct
            // predicates, while 400 labels make 160000 label pairs.
            data.append("L").append(std::to_string(label)).append(" w=").append(std::to_string(word));
            data.append(" s=").append(std::to_string(word % 20)).append("\n");
        }
        // The blank line ends a sequence of eight tokens.
        data += "\n";
    }
    return data;
}

TEST(MemoryEstimate, IsWithinAFactorOfOneAndAHalfOfThePeak) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory is not in the estimate";
#endif
    struct Case {
        const char* name;
        std::string data;  // empty: the bundled training sample
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"bundled sample", "", {"-x", "2"}},
        {"bundled sample, eight threads", "", {"-x", "8"}},
        {"400 labels", manyLabels(400, 300), {"-x", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir directory;
        const std::string train = c.data.empty() ? std::string(MIREL_SOURCE_DIR) + "/examples/train.txt"
                                                 : directory.write("train.txt", c.data);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-i", "1", train, "model.txt"});
        const Measured measured = measure(arguments, directory);
        ASSERT_GT(measured.peak, 0);
        ASSERT_GT(measured.estimate, 0);
        // The two bounds are symmetric as ratios: for a peak of 90 MB the estimate must lie above
        // 60 and below 135.
        EXPECT_LT(measured.estimate, 1.5 * measured.peak) << "estimate " << measured.estimate << " MB, peak " << measured.peak << " MB";
        EXPECT_GT(measured.estimate, measured.peak / 1.5) << "estimate " << measured.estimate << " MB, peak " << measured.peak << " MB";
    }
}

}  // namespace
}  // namespace mirel::testing
