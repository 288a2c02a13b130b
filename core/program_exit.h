// The one way a run ends early: thrown where the problem is found, caught
// once in main, which prints the message (if any) and returns the status.
#pragma once

#include <stdexcept>
#include <string>

namespace mirel {

class ProgramExit : public std::runtime_error {
public:
    // `message` is printed by main before it exits; leave it empty when the
    // thrower has already printed what the user needs to see.
    explicit ProgramExit(int exitStatus, const std::string& message = "")
        : std::runtime_error(message), exitStatus_(exitStatus) {}

    int exitStatus() const { return exitStatus_; }

private:
    int exitStatus_;
};

}  // namespace mirel
