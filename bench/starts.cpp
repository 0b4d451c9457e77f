// Wall time per start of several commands, taken start by start in turn
// (A B C A B C ...) so that a machine whose speed drifts slows them all alike.
//
//   starts ROUNDS RUNS COMMAND... [-- COMMAND...]...
//
// Each COMMAND is a program path and its arguments, started with posix_spawn
// (no shell), standard input and output on /dev/null, in this environment.
// Every round starts each command RUNS times; for each command it prints the
// median over the rounds of the mean milliseconds per start, one line each,
// in the order given. Exits 1 when a start fails or does not exit 0.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One start of `argv`, in seconds.
double start_once(const std::vector<char*>& argv, const posix_spawn_file_actions_t& actions)
{
    const auto begin = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "starts: %s did not exit 0\n", argv[0]);
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: starts ROUNDS RUNS COMMAND... [-- COMMAND...]...\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const int runs = std::atoi(argv[2]);
    std::vector<std::vector<char*>> commands(1);
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
        } else {
            commands.back().push_back(argv[i]);
        }
    }
    for (auto& command : commands) {
        command.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    for (int i = 0; i < 20; ++i) { // warm the caches
        for (const auto& command : commands) {
            start_once(command, actions);
        }
    }
    std::vector<std::vector<double>> means(commands.size());
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> sums(commands.size());
        for (int run = 0; run < runs; ++run) {
            for (std::size_t c = 0; c < commands.size(); ++c) {
                sums[c] += start_once(commands[c], actions);
            }
        }
        for (std::size_t c = 0; c < commands.size(); ++c) {
            means[c].push_back(sums[c] / runs);
        }
    }
    for (auto& values : means) {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        std::printf("%.4f\n", median * 1000);
    }
    posix_spawn_file_actions_destroy(&actions);
    return 0;
}
