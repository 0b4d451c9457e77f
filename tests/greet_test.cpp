// Black-box tests of the built program: each starts it with an exact argument
// vector and checks standard output, standard error and the exit status byte
// for byte. The same tests run against the Linux program and, compiled with
// GREET_TEST_WINDOWS, against greet.exe under Wine.

#include "run_program.h"
#include "skip_unavailable.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using greet_test::Input;
using greet_test::Output;
using greet_test::RunOptions;
using greet_test::RunResult;

#if GREET_TEST_WINDOWS
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// A folder to run the program in. It holds .txt files, so that any wildcard
// expansion of the arguments would show in the output.
class ScratchDir {
  public:
    ScratchDir()
    {
        std::string pattern = (fs::path(testing::TempDir()) / "greet-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
        for (const char* name : {"a.txt", "b.txt"}) {
            std::ofstream(path_ / name) << "not an argument\n";
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const
    {
        return path_;
    }

  private:
    fs::path path_;
};

const ScratchDir& scratch()
{
    static const ScratchDir dir;
    return dir;
}

// Runs the program under test with `args` after the program name.
RunResult greet(const std::vector<std::string>& args, RunOptions options = {})
{
    std::vector<std::string> argv;
    if (windows) {
        argv.emplace_back(GREET_WINE);
        options.env.emplace_back("WINEPREFIX=" GREET_WINEPREFIX);
        options.env.emplace_back("WINEDEBUG=-all");
        options.timeout = std::chrono::seconds(60);
    }
    argv.emplace_back(GREET_PROGRAM);
    argv.insert(argv.end(), args.begin(), args.end());
    if (options.cwd.empty()) {
        options.cwd = scratch().path().string();
    }
    return greet_test::run_program(argv, options);
}

// `text` as the program writes it on this platform: Windows' text mode turns
// every line feed into carriage return and line feed.
std::string line_ends(const std::string& text)
{
    if (!windows) {
        return text;
    }
    std::string result;
    for (const char c : text) {
        if (c == '\n') {
            result += '\r';
        }
        result += c;
    }
    return result;
}

void expect_success(const RunResult& run, const std::string& expected_out)
{
    ASSERT_FALSE(run.timed_out) << "the program did not end";
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, line_ends(expected_out));
    EXPECT_EQ(run.err, "");
}

// A name of `size` bytes in which a lost, repeated or reordered stretch shows.
std::string long_name(std::size_t size)
{
    std::string name;
    name.reserve(size);
    for (std::size_t i = 0; name.size() < size; ++i) {
        name += std::to_string(i) + ',';
    }
    name.resize(size);
    return name;
}

// A Windows command line holds at most 32,767 characters in all.
constexpr std::size_t long_name_size = windows ? 32000 : 100000;

// Names each row of a table test by its label.
template <typename Row> std::string label(const testing::TestParamInfo<Row>& row)
{
    return row.param.label;
}

struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string expected; // with line feeds; translated on Windows
};

std::vector<Case> cases()
{
    const std::string long_one = long_name(long_name_size);
    std::vector<Case> all = {
        {"NoArgument", {}, "Hello world\n"},
        {"OneName", {"friend"}, "Hello friend\n"},
        {"EmptyNameIsAName", {""}, "Hello \n"},
        {"SpacesKept", {"dear friend"}, "Hello dear friend\n"},
        {"SurroundingSpacesKept", {"  friend\t"}, "Hello   friend\t\n"},
        {"PercentS", {"100%s"}, "Hello 100%s\n"},
        {"PercentDAndN", {"%d%n"}, "Hello %d%n\n"},
        {"ManyDirectives", {"%s%s%s%s%n%n%p%x%99999999d"}, "Hello %s%s%s%s%n%n%p%x%99999999d\n"},
        {"DoublePercent", {"%%"}, "Hello %%\n"},
        {"OnlyFirstOfSeveral", {"friend", "stranger"}, "Hello friend\n"},
        {"EmptyFirstOfSeveral", {"", "stranger"}, "Hello \n"},
        {"DoubleDashHelp", {"--help"}, "Hello --help\n"},
        {"DashH", {"-h"}, "Hello -h\n"},
        {"SlashQuestionMark", {"/?"}, "Hello /?\n"},
        {"QuotesAndBackslashes",
         {R"(C:\dir\ "quoted" \\)"},
         R"(Hello C:\dir\ "quoted" \\)"
         "\n"},
        {"Star", {"*"}, "Hello *\n"},
        {"StarDotTxt", {"*.txt"}, "Hello *.txt\n"},
        {"LineFeedInside", {"two\nlines"}, "Hello two\nlines\n"},
        {"ControlBytes", {"\x01\x07\x1b[31m\b\x7f"}, "Hello \x01\x07\x1b[31m\b\x7f\n"},
        {"LongName", {long_one}, "Hello " + long_one + "\n"},
    };
    // Windows builds a program's 8-bit arguments from the wide command line
    // through the ANSI code page, so bytes outside ASCII do not arrive as they
    // were given and invalid UTF-8 is replaced: these run on Linux only.
    if (!windows) {
        all.push_back({"Utf8", {"Grüße, 世界"}, "Hello Grüße, 世界\n"});
        all.push_back({"InvalidUtf8", {"\xff\xfe\xc3("}, "Hello \xff\xfe\xc3(\n"});
        all.push_back({"Latin1", {"caf\xe9"}, "Hello caf\xe9\n"});
    }
    return all;
}

void PrintTo(const Case& row, std::ostream* os)
{
    *os << row.label;
}

class Greeting : public testing::TestWithParam<Case> {};

TEST_P(Greeting, WritesTheLineForTheFirstArgument)
{
    SKIP_IF_UNAVAILABLE();
    expect_success(greet(GetParam().args), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Greeting, testing::ValuesIn(cases()), label<Case>);

TEST(GreetingToFile, FileHoldsExactlyOneLine)
{
    SKIP_IF_UNAVAILABLE();
    const std::string file = (scratch().path() / "out.txt").string();
    RunOptions options;
    options.out = Output::file;
    options.out_file = file;
    const RunResult run = greet({"friend"}, options);
    expect_success(run, "");
    EXPECT_EQ(greet_test::read_file(file), line_ends("Hello friend\n"));
}

TEST(GreetingInput, StandardInputIsNeverRead)
{
    SKIP_IF_UNAVAILABLE();
    RunOptions options;
    options.in = Input::silent_pipe; // a read would wait forever
    expect_success(greet({"friend"}, options), "Hello friend\n");
}

// Random names of random bytes, each greeted exactly. The seed is fixed, so a
// failure repeats; each chunk is a test of its own so that they run in parallel.
class RandomNames : public testing::TestWithParam<unsigned> {};

TEST_P(RandomNames, EachIsGreetedExactly)
{
    SKIP_IF_UNAVAILABLE();
    std::mt19937 random(20261221U + GetParam());
    std::uniform_int_distribution<std::size_t> length(0, 64);
    // Printable ASCII only on Windows, for the reason given at the table.
    std::uniform_int_distribution<int> byte(windows ? 0x20 : 0x01, windows ? 0x7e : 0xff);
    for (int i = 0; i < 30; ++i) {
        std::string name(length(random), '\0');
        for (char& c : name) {
            c = static_cast<char>(byte(random));
        }
        SCOPED_TRACE(testing::PrintToString(name));
        expect_success(greet({name, "ignored"}), "Hello " + name + "\n");
        if (HasFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, RandomNames, testing::Range(0U, 10U));

// A write that fails is reported on standard error with exit status 1.
struct Failure {
    const char* label;
    Output out;
    std::vector<std::string> args;
    std::string reason;
};

void PrintTo(const Failure& row, std::ostream* os)
{
    *os << row.label;
}

class WriteFailure : public testing::TestWithParam<Failure> {};

TEST_P(WriteFailure, IsReportedWithStatusOne)
{
    SKIP_IF_UNAVAILABLE();
    RunOptions options;
    options.out = GetParam().out;
    const RunResult run = greet(GetParam().args, options);
    ASSERT_FALSE(run.timed_out) << "the program did not end";
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, line_ends("greet: write error: " + GetParam().reason + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailure,
    testing::Values(Failure{"FullDevice", Output::dev_full, {"friend"}, "No space left on device"},
                    Failure{
                        "FullDeviceNoArgument", Output::dev_full, {}, "No space left on device"},
                    // Larger than the stream's buffer: the write fails inside the print.
                    Failure{"FullDeviceLongName",
                            Output::dev_full,
                            {long_name(long_name_size)},
                            "No space left on device"},
                    Failure{"Closed", Output::closed, {"friend"}, "Bad file descriptor"},
                    Failure{"ClosedNoArgument", Output::closed, {}, "Bad file descriptor"}),
    label<Failure>);

#if GREET_TEST_WINDOWS
// Windows has no SIGPIPE: the write fails and is reported like any other.
TEST(BrokenPipe, IsAWriteError)
{
    SKIP_IF_UNAVAILABLE();
    RunOptions options;
    options.out = Output::broken_pipe;
    const RunResult run = greet({"friend"}, options);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.rfind("greet: write error: ", 0), 0U) << run.err;
}
#else
// Like any Unix filter, the program is ended by SIGPIPE when its reader has gone.
TEST(BrokenPipe, EndsBySigpipe)
{
    RunOptions options;
    options.out = Output::broken_pipe;
    const RunResult run = greet({"friend"}, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_FALSE(run.exited) << "exit status " << run.exit_code;
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_EQ(run.err, "");
}
#endif

} // namespace
