#include "run_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace greet_test {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A descriptor that closes itself.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~Fd()
    {
        reset();
    }

    int get() const
    {
        return fd_;
    }
    int release()
    {
        return std::exchange(fd_, -1);
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

Pipe make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    return {Fd(fds[0]), Fd(fds[1])};
}

Fd open_or_fail(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail("open " + path);
    }
    return Fd(fd);
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

// In the child between fork and exec: only async-signal-safe calls.
// A descriptor that may have landed on 0, 1 or 2 (when the test itself was
// started with one of them closed) moved above them, so that the dup2 calls
// below cannot overwrite it.
int above_stdio(int fd)
{
    return fd >= 0 && fd <= 2 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : fd;
}

[[noreturn]] void exec_child(int in, int out, int err, int report, const char* cwd,
                             char* const* argv, char* const* envp)
{
    in = above_stdio(in);
    out = above_stdio(out);
    err = above_stdio(err);
    report = above_stdio(report);
    if (::dup2(in, 0) < 0 || ::dup2(err, 2) < 0) {
        ::_exit(127);
    }
    if (out >= 0 ? ::dup2(out, 1) < 0 : ::close(1) != 0) {
        ::_exit(127);
    }
    // A parent that ignores SIGPIPE would pass that on through exec.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (cwd != nullptr && ::chdir(cwd) != 0) {
        const int e = errno;
        (void)::write(report, &e, sizeof e);
        ::_exit(127);
    }
    ::execve(argv[0], argv, envp);
    const int e = errno;
    (void)::write(report, &e, sizeof e);
    ::_exit(127);
}

} // namespace

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options)
{
    if (argv.empty()) {
        throw std::invalid_argument("run_program: empty argument vector");
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    const std::vector<char*> argp = pointers(args);
    const std::vector<char*> envp = pointers(env);

    Pipe in_pipe; // with Input::silent_pipe its write end stays open, unused, until we return
    Fd in;
    if (options.in == Input::silent_pipe) {
        in_pipe = make_pipe();
        in = std::move(in_pipe.read);
    } else {
        in = open_or_fail("/dev/null", O_RDONLY);
    }
    Pipe out_pipe;
    Fd out;
    switch (options.out) {
    case Output::pipe:
        out_pipe = make_pipe();
        out = std::move(out_pipe.write);
        break;
    case Output::file:
        out = open_or_fail(options.out_file, O_WRONLY | O_CREAT | O_TRUNC);
        break;
    case Output::dev_full:
        out = open_or_fail("/dev/full", O_WRONLY);
        break;
    case Output::closed:
        break;
    case Output::broken_pipe: {
        Pipe p = make_pipe();
        out = std::move(p.write); // p.read closes here: nobody will ever read
        break;
    }
    }
    Pipe err_pipe = make_pipe();
    Pipe report = make_pipe(); // carries errno if exec fails; closes on exec

    const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        exec_child(in.get(), out.get(), err_pipe.write.get(), report.write.get(), cwd, argp.data(),
                   envp.data());
    }
    in.reset();
    out.reset();
    err_pipe.write.reset();
    report.write.reset();

    int exec_errno = 0;
    if (::read(report.read.get(), &exec_errno, sizeof exec_errno) > 0) {
        ::waitpid(pid, nullptr, 0);
        errno = exec_errno;
        fail("cannot start " + argv[0]);
    }

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    // How long to wait in one step: at most 10 ms, and 0 once the deadline has passed.
    const auto remaining_ms = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<long long>(left.count(), 0, 10));
    };

    // Read standard output and standard error until both are closed, or until
    // the program has ended and nothing more is waiting: a process it started
    // (Wine starts helpers) may keep the pipes open long after it is gone.
    struct Stream {
        Fd* fd;
        std::string* text;
    };
    std::vector<Stream> streams;
    if (out_pipe.read.get() >= 0) {
        streams.push_back({&out_pipe.read, &result.out});
    }
    streams.push_back({&err_pipe.read, &result.err});
    int status = 0;
    bool ended = false;
    while (!streams.empty()) {
        std::vector<pollfd> fds;
        for (const auto& s : streams) {
            fds.push_back({s.fd->get(), POLLIN, 0});
        }
        const int ready = ::poll(fds.data(), fds.size(), ended ? 0 : remaining_ms());
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        if (ready <= 0) {
            if (ended) {
                break;
            }
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!ended && remaining_ms() == 0) {
                break;
            }
            continue;
        }
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                streams[i].text->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                streams[i].fd->reset();
                streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }

    // The pipes are closed; the process may still be on its way out.
    while (!ended && remaining_ms() > 0) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (!ended) {
        result.timed_out = true;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return result;
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace greet_test
