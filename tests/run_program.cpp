#include "run_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/resource.h>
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
                             long long file_size_limit, char* const* argv, char* const* envp)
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
    if (file_size_limit >= 0) {
        // Writes past the limit then fail with EFBIG instead of ending the program.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, nullptr);
        const rlimit limit{static_cast<rlim_t>(file_size_limit),
                           static_cast<rlim_t>(file_size_limit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(127);
        }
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

using Clock = std::chrono::steady_clock;

// How long to wait in one step: at most 10 ms, and 0 once `deadline` has passed.
int step_ms(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 10));
}

// A started program and our ends of its pipes.
struct Child {
    pid_t pid = -1;
    Fd out; // open only with Output::pipe and Output::terminal
    Fd err;
    Fd input; // open only with Input::silent_pipe: kept open, never written
};

// The test's environment with the NAME=VALUE entries of `extra` in place of
// any it has of the same name; of two in `extra`, the later one holds.
std::vector<std::string> environment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    for (const std::string& entry : extra) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
                  env.end());
        env.push_back(entry);
    }
    return env;
}

// Starts `argv` with the given descriptors (out may be -1: closed) and
// returns its process id.
pid_t spawn(const std::vector<std::string>& argv, std::vector<std::string> env, int in, int out,
            int err, const RunOptions& options)
{
    const std::string& cwd_path = options.cwd;
    std::vector<std::string> args = argv;
    const std::vector<char*> argp = pointers(args);
    const std::vector<char*> envp = pointers(env);
    Pipe report = make_pipe(); // carries errno if exec fails; closes on exec
    const char* cwd = cwd_path.empty() ? nullptr : cwd_path.c_str();
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        exec_child(in, out, err, report.write.get(), cwd, options.file_size_limit, argp.data(),
                   envp.data());
    }
    report.write.reset();
    int exec_errno = 0;
    if (::read(report.read.get(), &exec_errno, sizeof exec_errno) > 0) {
        ::waitpid(pid, nullptr, 0);
        errno = exec_errno;
        fail("cannot start " + argv[0]);
    }
    return pid;
}

Child start(const std::vector<std::string>& argv, const RunOptions& options)
{
    Child child;
    Fd in;
    if (options.in == Input::silent_pipe) {
        Pipe p = make_pipe();
        in = std::move(p.read);
        child.input = std::move(p.write);
    } else {
        in = open_or_fail("/dev/null", O_RDONLY);
    }
    Fd out;
    switch (options.out) {
    case Output::pipe: {
        Pipe p = make_pipe();
        child.out = std::move(p.read);
        out = std::move(p.write);
        break;
    }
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
    case Output::terminal: {
        // Raw, so that the bytes arrive as written; wide, so that no line wraps.
        termios raw{};
        ::cfmakeraw(&raw);
        winsize size{};
        size.ws_row = 50;
        size.ws_col = 1000;
        int controller = -1;
        int terminal = -1;
        if (::openpty(&controller, &terminal, nullptr, &raw, &size) != 0) {
            fail("openpty");
        }
        child.out = Fd(controller);
        out = Fd(terminal);
        ::fcntl(controller, F_SETFD, FD_CLOEXEC);
        ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
        break;
    }
    }
    Pipe err = make_pipe();
    child.err = std::move(err.read);
    child.pid =
        spawn(argv, environment(options.env), in.get(), out.get(), err.write.get(), options);
    return child;
}

// An open pipe or terminal of a started program, and the text read from it.
struct Stream {
    Fd* fd;
    std::string* text;
};

// Waits at most `timeout_ms` for any of `streams` to have something, and
// reads at most `chunk` bytes from each that has; one that has closed is
// dropped. Returns whether anything was ready.
bool read_ready(std::vector<Stream>& streams, int timeout_ms, std::size_t chunk)
{
    std::vector<pollfd> fds;
    for (const auto& s : streams) {
        fds.push_back({s.fd->get(), POLLIN, 0});
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0 && errno != EINTR) {
        fail("poll");
    }
    if (ready <= 0) {
        return false;
    }
    std::vector<char> buffer(chunk);
    for (std::size_t i = fds.size(); i-- > 0;) {
        if (fds[i].revents == 0) {
            continue;
        }
        const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
        if (n > 0) {
            streams[i].text->append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // A terminal reports EIO once nobody holds it open any more.
            streams[i].fd->reset();
            streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return true;
}

// Reads standard output and standard error until both are closed, or until
// the program has ended and nothing more is waiting: a process it started
// (Wine starts helpers) may keep the pipes open long after it is gone.
// Returns whether the program ended, with its wait status in `status`.
bool collect(Child& child, RunResult& result, Clock::time_point deadline, int& status)
{
    std::vector<Stream> streams;
    if (child.out.get() >= 0) {
        streams.push_back({&child.out, &result.out});
    }
    streams.push_back({&child.err, &result.err});
    bool ended = false;
    while (!streams.empty()) {
        if (read_ready(streams, ended ? 0 : step_ms(deadline), 65536)) {
            continue;
        }
        if (ended) {
            return true;
        }
        ended = ::waitpid(child.pid, &status, WNOHANG) == child.pid;
        if (!ended && step_ms(deadline) == 0) {
            return false;
        }
    }
    // The pipes are closed; the process may still be on its way out.
    while (!ended && step_ms(deadline) > 0) {
        ended = ::waitpid(child.pid, &status, WNOHANG) == child.pid;
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return ended;
}

} // namespace

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options)
{
    if (argv.empty()) {
        throw std::invalid_argument("run_program: empty argument vector");
    }
    const auto deadline = Clock::now() + options.timeout;
    Child child = start(argv, options);
    RunResult result;
    int status = 0;
    if (!collect(child, result, deadline, status)) {
        result.timed_out = true;
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, &status, 0);
    } else if (WIFEXITED(status)) {
        result.exited = true;
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

RunResult run_together(const std::vector<std::vector<std::string>>& argvs,
                       const RunOptions& options, std::size_t chunk,
                       std::chrono::microseconds pause)
{
    const auto deadline = Clock::now() + options.timeout;
    const std::vector<std::string> env = environment(options.env);
    Fd in = open_or_fail("/dev/null", O_RDONLY);
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    std::vector<pid_t> pids;
    for (const auto& argv : argvs) {
        pids.push_back(spawn(argv, env, in.get(), out.write.get(), err.write.get(), options));
    }
    out.write.reset();
    err.write.reset();
    std::this_thread::sleep_for(pause * 100); // let the pipe fill first

    // Read until both pipes are closed, or until every program has ended and
    // nothing more is waiting (a helper that Wine starts may hold them open).
    RunResult result;
    result.exited = true;
    result.exit_code = 0;
    std::size_t running = pids.size();
    auto reap = [&](int flags) {
        for (pid_t& pid : pids) {
            int status = 0;
            if (pid > 0 && ::waitpid(pid, &status, flags) == pid) {
                pid = -1;
                --running;
                if (!WIFEXITED(status)) {
                    result.exited = false;
                } else if (result.exit_code == 0) {
                    result.exit_code = WEXITSTATUS(status);
                }
            }
        }
    };
    std::vector<Stream> streams{{&out.read, &result.out}, {&err.read, &result.err}};
    while (!streams.empty()) {
        if (read_ready(streams, running == 0 ? 0 : step_ms(deadline),
                       std::max<std::size_t>(chunk, 1))) {
            std::this_thread::sleep_for(pause);
            continue;
        }
        if (running == 0) {
            break;
        }
        reap(WNOHANG);
        if (running > 0 && step_ms(deadline) == 0) {
            for (const pid_t pid : pids) {
                if (pid > 0) {
                    ::kill(pid, SIGKILL);
                }
            }
            reap(0);
            throw std::runtime_error("run_together: the programs did not end in time");
        }
    }
    reap(0);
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
