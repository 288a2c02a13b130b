/*
 * Sends console output either to standard output or to the sink installed for the current thread.
 * ScopedConsoleSink installs a sink and puts the previous one back, while console and
 * consolePrintf look up the current one on each call. The sink is held by reference, so it must
 * outlive its scope, and nested scopes must end in reverse order.
 */
#include "core/console.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

namespace mirel {

namespace {

// Hands every character written to the stream to the sink, a block at a time.
class SinkBuffer : public std::streambuf {
public:
    explicit SinkBuffer(ConsoleSink& sink) : sink_(sink) {}

protected:
    // The buffer has no storage of its own, so single characters arrive here and go out at once.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            const char ch = traits_type::to_char_type(c);
            sink_.write(std::string_view(&ch, 1));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        sink_.write(std::string_view(text, static_cast<std::size_t>(count)));
        return count;
    }

private:
    ConsoleSink& sink_;
};

struct Installed {
    ConsoleSink* sink = nullptr;
    std::unique_ptr<SinkBuffer> buffer;
    std::unique_ptr<std::ostream> stream;
};

thread_local Installed installed;

void install(ConsoleSink* sink) {
    installed.sink = sink;
    if (sink) {
        installed.buffer = std::make_unique<SinkBuffer>(*sink);
        installed.stream = std::make_unique<std::ostream>(installed.buffer.get());
    } else {
        // The stream goes first because it points at the buffer.
        installed.stream.reset();
        installed.buffer.reset();
    }
}

}  // namespace

std::ostream& console() { return installed.sink ? *installed.stream : std::cout; }

void consolePrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (!installed.sink) {
        std::vprintf(format, arguments);
        va_end(arguments);
        return;
    }
    va_list copy;
    // Measuring uses up an argument list, so it works on a copy and the original is left for the
    // formatting.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        // One extra char holds the terminating zero, dropped again before writing.
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, arguments);
        text.pop_back();
        installed.sink->write(text);
    }
    va_end(arguments);
}

void consoleFlush() {
    if (!installed.sink) std::fflush(stdout);
}

ConsoleSink* consoleSink() { return installed.sink; }

ScopedConsoleSink::ScopedConsoleSink(ConsoleSink& sink) : previous_(installed.sink) { install(&sink); }

ScopedConsoleSink::~ScopedConsoleSink() { install(previous_); }

}  // namespace mirel
