#ifndef GREET_TESTS_RUN_PROGRAM_H
#define GREET_TESTS_RUN_PROGRAM_H

#include <chrono>
#include <string>
#include <vector>

namespace greet_test {

// Where the started program's standard output goes.
enum class Output {
    pipe,        // captured into RunResult::out
    file,        // the file RunOptions::out_file, created or truncated
    dev_full,    // /dev/full: every write fails with ENOSPC
    closed,      // descriptor 1 is not open at all
    broken_pipe, // a pipe whose read end is already closed
    terminal,    // a pseudo-terminal in raw mode, 1000 columns wide: what the
                 // program writes to it is captured into RunResult::out
};

// Where its standard input comes from.
enum class Input {
    dev_null,    // end of file at once
    silent_pipe, // a pipe kept open that nobody writes to: a read would block
};

struct RunOptions {
    Output out = Output::pipe;
    std::string out_file;
    Input in = Input::dev_null;
    std::string cwd;              // empty: the test's own
    std::vector<std::string> env; // NAME=VALUE entries set in the test's environment
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};
    // When not negative, the largest file the program may write, in bytes
    // (RLIMIT_FSIZE), with SIGXFSZ ignored: a write that would pass it is cut
    // short, and the next fails with EFBIG.
    long long file_size_limit = -1;
};

struct RunResult {
    std::string out; // standard output, byte for byte (Output::pipe and terminal)
    std::string err; // standard error, byte for byte
    bool exited = false;
    int exit_code = -1; // when exited
    int signal = 0;     // when ended by a signal
    bool timed_out = false;
};

// Starts argv[0] (a path, not searched on PATH) with exactly `argv`, no shell
// in between, and every signal at its default disposition. Waits for it to end
// or kills it when `timeout` has passed. Throws std::runtime_error when the
// program cannot be started at all.
RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

// Starts every one of `argvs` at once (each as run_program would, in
// options.cwd with options.env added), all with standard output on one pipe
// and standard error on another, and reads the output slowly: not before 100
// times `pause` has passed, then at most `chunk` bytes at a time, with `pause`
// after each read, so that the programs find the pipe full and wait in their
// writes. Returns both streams as they arrived; `exited` tells whether every
// program exited, and `exit_code` is the first non-zero status, or 0. Throws
// std::runtime_error when one cannot start or the timeout passes.
RunResult run_together(const std::vector<std::vector<std::string>>& argvs,
                       const RunOptions& options, std::size_t chunk,
                       std::chrono::microseconds pause);

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::string read_file(const std::string& path);

} // namespace greet_test

#endif
