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
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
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

// Readies `argv`, whose first entry is a Linux program or, under Wine, a
// Windows one, to start on this build's platform: under Wine, or under the
// emulator for another architecture's program, and in the scratch folder.
void prepare(std::vector<std::string>& argv, RunOptions& options)
{
    if (windows) {
        argv.insert(argv.begin(), GREET_WINE);
        options.env.emplace_back("WINEPREFIX=" GREET_WINEPREFIX);
        options.env.emplace_back("WINEDEBUG=-all");
        // Wine reads the Unix arguments, and writes to a terminal, in the
        // locale's character set; a test may name another UTF-8 locale.
        options.env.insert(options.env.begin(), "LC_ALL=C.UTF-8");
        options.timeout = std::chrono::seconds(60);
    } else if (*GREET_EMULATOR != '\0') {
        // The emulator and its options (the core to emulate), split at spaces.
        std::vector<std::string> emulator;
        std::istringstream words(GREET_EMULATOR);
        for (std::string word; words >> word;) {
            emulator.push_back(word);
        }
        argv.insert(argv.begin(), emulator.begin(), emulator.end());
    }
    if (options.cwd.empty()) {
        options.cwd = scratch().path().string();
    }
}

RunResult run(std::vector<std::string> argv, RunOptions options = {})
{
    prepare(argv, options);
    return greet_test::run_program(argv, options);
}

// Runs the program under test with `args` after the program name.
RunResult greet(const std::vector<std::string>& args, RunOptions options = {})
{
    std::vector<std::string> argv{GREET_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, std::move(options));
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

// A run that reported a failed write: status 1 and the one error line.
void expect_write_error(const RunResult& run, const std::string& reason)
{
    ASSERT_FALSE(run.timed_out) << "the program did not end";
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, line_ends("greet: write error: " + reason + "\n"));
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

// The bytes of the line around the name as it leaves: "Hello ", and the line
// end, which on Windows is two bytes.
constexpr std::size_t line_overhead = windows ? 8 : 7;

// A name whose line is `line_size` bytes as it leaves, line end included.
std::string name_for_line(std::size_t line_size)
{
    return long_name(line_size - line_overhead);
}

// Lines on both sides of the largest that leaves in one write, and of the
// memory the program makes a line in, where an off-by-one loses a byte.
struct EdgeLine {
    const char* label;
    std::size_t size; // as it leaves, line end included
};
constexpr EdgeLine edge_lines[] = {
    {"Line4095", 4095}, {"Line4096", 4096}, {"Line4097", 4097}, {"Line4098", 4098}};

// Names each row of a table test by its label.
template <typename Row> std::string label(const testing::TestParamInfo<Row>& row)
{
    return row.param.label;
}

// Text in many scripts, for the pipe, the file and the terminal.
struct Text {
    const char* label;
    const char* utf8;
};

std::vector<Text> texts()
{
    return {
        {"Latin", "José Ñandú, Grüße, façade"},
        {"Polish", "Łukasz Żółć"},
        {"Cyrillic", "Привет, мир"},
        {"Greek", "Γειά σου κόσμε"},
        {"Hebrew", "שלום עולם"},
        {"Cjk", "世界 こんにちは 안녕"},
        {"CombiningMarks", "e\u0301 n\u0303 a\u030a"},
        {"PercentInUnicode", "100% Łódź %s"},
        {"Emoji", "\U0001F600 \U0001F44B\U0001F3FD"},
    };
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
    for (const EdgeLine& edge : edge_lines) {
        const std::string name = name_for_line(edge.size);
        all.push_back({edge.label, {name}, "Hello " + name + "\n"});
    }
    for (const Text& text : texts()) {
        all.push_back({text.label, {text.utf8}, "Hello " + std::string(text.utf8) + "\n"});
    }
    // Windows hands a program its arguments in UTF-16, which greet.exe writes
    // to a file or pipe as UTF-8: valid UTF-8 goes through unchanged there
    // too. Other bytes are not text, and Wine replaces them before greet.exe
    // sees them, so these run on Linux only.
    if (!windows) {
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

void PrintTo(const Text& row, std::ostream* os)
{
    *os << row.label;
}

// A file holds exactly the one line: an ASCII name, and text in every script.
class GreetingToFile : public testing::TestWithParam<Text> {};

TEST_P(GreetingToFile, FileHoldsExactlyOneLine)
{
    SKIP_IF_UNAVAILABLE();
    const std::string file =
        (scratch().path() / (std::string("out-") + GetParam().label + ".txt")).string();
    RunOptions options;
    options.out = Output::file;
    options.out_file = file;
    const RunResult run = greet({GetParam().utf8}, options);
    expect_success(run, "");
    EXPECT_EQ(greet_test::read_file(file),
              line_ends("Hello " + std::string(GetParam().utf8) + "\n"));
}

std::vector<Text> file_texts()
{
    std::vector<Text> all{{"Ascii", "friend"}};
    const std::vector<Text> more = texts();
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(Texts, GreetingToFile, testing::ValuesIn(file_texts()), label<Text>);

TEST(GreetingInput, StandardInputIsNeverRead)
{
    SKIP_IF_UNAVAILABLE();
    RunOptions options;
    options.in = Input::silent_pipe; // a read would wait forever
    expect_success(greet({"friend"}, options), "Hello friend\n");
}

// What reaches the screen of a terminal: the text it received, without the
// control sequences around it (Wine's console hides and shows the cursor),
// and with a move of the cursor to the right as the blanks it passes over.
// Wine's console draws its screen, on which blanks at the end of a line do not
// show, so on Windows those are dropped from what is expected as well.
std::string screen_text(const std::string& received)
{
    std::string text;
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (received[i] != '\x1b' || i + 1 >= received.size() || received[i + 1] != '[') {
            text += received[i];
            continue;
        }
        std::size_t end = i + 2; // past the parameters, at the final byte
        while (end < received.size() && (received[end] < '@' || received[end] > '~')) {
            ++end;
        }
        if (end < received.size() && received[end] == 'C') {
            const std::string count = received.substr(i + 2, end - i - 2);
            text.append(count.empty() ? 1 : std::stoul(count), ' ');
        }
        i = end;
    }
    static const std::regex trailing_blanks(" +(?=\r?\n)");
    return windows ? std::regex_replace(text, trailing_blanks, "") : text;
}

// On a terminal, which under Wine gives greet.exe a console, the line shows
// as its characters. Wine's console splits a surrogate pair into two
// replacement characters, so on Windows these keep to the Basic Multilingual
// Plane; the file and pipe rows above cover the planes above it.
std::vector<Case> terminal_cases()
{
    std::set<std::string> chosen{"NoArgument", "OneName", "EmptyNameIsAName", "PercentDAndN",
                                 "LineFeedInside"};
    for (const Text& text : texts()) {
        if (!windows || std::string(text.label) != "Emoji") {
            chosen.insert(text.label);
        }
    }
    std::vector<Case> all;
    for (Case& row : cases()) {
        if (chosen.count(row.label) != 0) {
            all.push_back(std::move(row));
        }
    }
    return all;
}

class OnTerminal : public testing::TestWithParam<Case> {};

TEST_P(OnTerminal, ShowsTheLine)
{
    SKIP_IF_UNAVAILABLE();
    RunOptions options;
    options.out = Output::terminal;
    RunResult result = greet(GetParam().args, options);
    result.out = screen_text(result.out);
    expect_success(result, screen_text(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, OnTerminal, testing::ValuesIn(terminal_cases()), label<Case>);

// `code_point` in UTF-8.
std::string utf8(char32_t code_point)
{
    std::string out;
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xc0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xe0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    }
    return out;
}

// A random name of up to 64 bytes on Linux; of up to 64 characters of all of
// Unicode on Windows, ASCII, the rest of the Basic Multilingual Plane and the
// planes above it drawn alike (no control characters and no surrogates, which
// are not text).
std::string random_name(std::mt19937& random)
{
    std::uniform_int_distribution<std::size_t> length(0, 64);
    std::string name;
    if (!windows) {
        std::uniform_int_distribution<int> byte(0x01, 0xff);
        name.resize(length(random));
        for (char& c : name) {
            c = static_cast<char>(byte(random));
        }
        return name;
    }
    std::uniform_int_distribution<int> range(0, 2);
    std::uniform_int_distribution<char32_t> ascii(0x20, 0x7e);
    std::uniform_int_distribution<char32_t> bmp(0xa0, 0xfffd - (0xe000 - 0xd800));
    std::uniform_int_distribution<char32_t> astral(0x10000, 0x10ffff);
    for (std::size_t n = length(random); n > 0; --n) {
        char32_t c = 0;
        switch (range(random)) {
        case 0:
            c = ascii(random);
            break;
        case 1:
            c = bmp(random);
            c = c < 0xd800 ? c : c + (0xe000 - 0xd800); // around the surrogates
            break;
        default:
            c = astral(random);
            break;
        }
        name += utf8(c);
    }
    return name;
}

// Random names, each greeted exactly. The seed is fixed, so a failure
// repeats; each chunk is a test of its own so that they run in parallel.
class RandomNames : public testing::TestWithParam<unsigned> {};

TEST_P(RandomNames, EachIsGreetedExactly)
{
    SKIP_IF_UNAVAILABLE();
    std::mt19937 random(20261221U + GetParam());
    for (int i = 0; i < 30; ++i) {
        const std::string name = random_name(random);
        SCOPED_TRACE(testing::PrintToString(name));
        expect_success(greet({name, "ignored"}), "Hello " + name + "\n");
        if (HasFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, RandomNames, testing::Range(0U, 10U));

// A write that fails is reported on standard error with exit status 1, with
// the system's reason: the C library's text on Linux, Windows' own under Wine.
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
    expect_write_error(greet(GetParam().args, options), GetParam().reason);
}

const char* const disk_full = windows ? "Disk full." : "No space left on device";
const char* const bad_handle = windows ? "Invalid handle." : "Bad file descriptor";

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailure,
    testing::Values(
        Failure{"FullDevice", Output::dev_full, {"friend"}, disk_full},
        Failure{"FullDeviceNoArgument", Output::dev_full, {}, disk_full},
        // Longer than one write.
        Failure{"FullDeviceLongName", Output::dev_full, {long_name(long_name_size)}, disk_full},
        Failure{"Closed", Output::closed, {"friend"}, bad_handle},
        Failure{"ClosedNoArgument", Output::closed, {}, bad_handle}),
    label<Failure>);

#if !GREET_TEST_WINDOWS
// A write that the system cuts short, here by a file size limit that ends
// inside the line: the rest is written on, the next write fails ("File too
// large"), and that is reported with status 1. The file keeps what fitted.
struct ShortWrite {
    const char* label;
    std::size_t line_size;
    long long limit;
};

void PrintTo(const ShortWrite& row, std::ostream* os)
{
    *os << row.label;
}

class CutShort : public testing::TestWithParam<ShortWrite> {};

TEST_P(CutShort, IsReportedWithStatusOne)
{
    SKIP_IF_UNAVAILABLE();
    const std::string file =
        (scratch().path() / (std::string("short-") + GetParam().label + ".txt")).string();
    const std::string name = name_for_line(GetParam().line_size);
    RunOptions options;
    options.out = Output::file;
    options.out_file = file;
    options.file_size_limit = GetParam().limit;
    expect_write_error(greet({name}, options), "File too large");
    const std::string line = "Hello " + name + "\n";
    EXPECT_EQ(greet_test::read_file(file),
              line.substr(0, static_cast<std::size_t>(GetParam().limit)));
}

INSTANTIATE_TEST_SUITE_P(Cases, CutShort,
                         testing::Values(ShortWrite{"OneWriteLine", 4000, 1000},
                                         ShortWrite{"AtTheLineFeed", 4096, 4095},
                                         ShortWrite{"LongLine", 100000, 65536}),
                         label<ShortWrite>);
#endif

// How a line leaves, as strace sees it: one write per line of at most 4,096
// bytes, which a pipe delivers whole, and a longer one whole in as few as the
// system takes, which for a pipe with a reader is one. The error line on
// standard error is one write too.
struct Writes {
    const char* label;
    Output out;
    std::size_t name_size;
    const char* line_start; // how the counted line begins
    std::size_t line_size;  // the bytes it takes, line end included
};

void PrintTo(const Writes& row, std::ostream* os)
{
    *os << row.label;
}

class LineLeaves : public testing::TestWithParam<Writes> {};

TEST_P(LineLeaves, InOneWrite)
{
    SKIP_IF_UNAVAILABLE();
    if (*GREET_STRACE == '\0') {
        GTEST_SKIP() << "no strace: install Debian's strace";
    }
    const std::string trace =
        (scratch().path() / (std::string("trace-") + GetParam().label)).string();
    std::vector<std::string> argv{GREET_PROGRAM, long_name(GetParam().name_size)};
    RunOptions options;
    options.out = GetParam().out;
    // A sanitized build's leak check cannot run under strace, and says so.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                          ":detect_leaks=0");
    prepare(argv, options);
    // Every write of every process, with the file each descriptor is on (Wine
    // writes through descriptors of its own) and the first bytes of each.
    argv.insert(argv.begin(), {GREET_STRACE, "-f", "-qq", "-y", "-s", "20", "-e",
                               "trace=write,writev,pwrite64", "-o", trace});
    const RunResult run = greet_test::run_program(argv, options);
    ASSERT_FALSE(run.timed_out);
    std::error_code ignored;
    if (fs::file_size(trace, ignored) == 0 && run.err.find("strace: ") != std::string::npos) {
        // No trace at all: ptrace is not there (a machine emulated by
        // qemu-user has none).
        GTEST_SKIP() << "strace cannot trace here: " << run.err;
    }

    // The file that the line went to is the one of the first write that
    // starts it; every write to that file counts.
    const std::regex call(R"re(^(?:\d+ +)?(write|writev|pwrite64)\(\d+<([^>]*)>, )re"
                          R"re((?:\[\{iov_base=)?"([^"]*)".*\) += (-?\d+))re");
    std::string target;
    std::size_t writes = 0;
    long long bytes = 0;
    std::ifstream traced(trace);
    std::smatch m;
    for (std::string line; std::getline(traced, line);) {
        if (!std::regex_search(line, m, call)) {
            continue;
        }
        if (target.empty() && m[3].str().rfind(GetParam().line_start, 0) == 0) {
            target = m[2];
        }
        if (!target.empty() && m[2] == target) {
            ++writes;
            bytes += std::stoll(m[4]);
        }
    }
    ASSERT_FALSE(target.empty()) << "no write starts with " << GetParam().line_start;
    EXPECT_EQ(writes, 1U) << "to " << target;
    EXPECT_EQ(bytes, static_cast<long long>(GetParam().line_size + (windows ? 1 : 0)));
}

// "Hello " and the line end around the name; under Wine, "\r\n".
std::vector<Writes> writes()
{
    std::vector<Writes> all{
        {"ShortName", Output::pipe, 6, "Hello ", 6 + 6 + 1},
        {"Name4000", Output::pipe, 4000, "Hello ", 4000 + 6 + 1},
        {"LongName", Output::pipe, long_name_size, "Hello ", long_name_size + 6 + 1},
        {"ErrorLine", Output::dev_full, 4000, "greet: write error: ",
         std::string("greet: write error: ").size() + std::string(disk_full).size() + 1},
    };
    for (const EdgeLine& edge : edge_lines) {
        all.push_back({edge.label, Output::pipe, edge.size - line_overhead, "Hello ",
                       edge.size - (windows ? 1 : 0)});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, LineLeaves, testing::ValuesIn(writes()), label<Writes>);

// Many greetings at once into one pipe whose reader is slow, as from
// `xargs -P` or several services logging to one place: every line arrives
// whole, none broken into another.
TEST(AtOnce, LinesNeverMix)
{
    SKIP_IF_UNAVAILABLE();
    // Under Wine every start is a heavy one, so fewer of them.
    const int copies = windows ? 24 : 40;
    const int rounds = windows ? 1 : 5;
    // Every copy starts alike (under Wine or the emulator), but for its name.
    std::vector<std::string> program{GREET_PROGRAM};
    RunOptions options;
    options.timeout = std::chrono::seconds(120);
    prepare(program, options);
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::vector<std::string>> argvs;
        std::multiset<std::string> expected;
        for (int i = 0; i < copies; ++i) {
            // 3,000 bytes, each name its own.
            const std::string name = std::to_string(i) + ':' + long_name(2990);
            argvs.push_back(program);
            argvs.back().push_back(name);
            expected.insert(line_ends("Hello " + name + "\n"));
        }
        const RunResult run =
            greet_test::run_together(argvs, options, 16384, std::chrono::milliseconds(1));
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        std::multiset<std::string> lines;
        for (std::size_t start = 0; start < run.out.size();) {
            const std::size_t end = run.out.find('\n', start);
            const std::size_t next = end == std::string::npos ? run.out.size() : end + 1;
            lines.insert(run.out.substr(start, next - start));
            start = next;
        }
        int broken = 0;
        for (const std::string& line : lines) {
            broken += expected.count(line) == 0 ? 1 : 0;
        }
        ASSERT_TRUE(lines == expected) << "round " << round << ": " << lines.size() << " lines, "
                                       << broken << " of them not as written";
    }
}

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
    SKIP_IF_UNAVAILABLE();
    RunOptions options;
    options.out = Output::broken_pipe;
    const RunResult run = greet({"friend"}, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_FALSE(run.exited) << "exit status " << run.exit_code;
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_EQ(run.err, "");
}
#endif

#if GREET_TEST_WINDOWS
// Runs greet.exe through launch.exe: `units` is its first argument as hex
// UTF-16 code units, when not empty.
RunResult launch(const std::vector<std::string>& flags, const std::string& units,
                 RunOptions options = {})
{
    std::vector<std::string> argv{GREET_LAUNCH};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.emplace_back(GREET_PROGRAM);
    if (!units.empty()) {
        argv.push_back(units);
    }
    return run(argv, std::move(options));
}

// UTF-16 that is not text, which only a Windows parent can pass: each
// unpaired surrogate becomes U+FFFD, and the rest of the name is kept.
struct Units {
    const char* label;
    std::string units;
    std::string expected;
};

void PrintTo(const Units& row, std::ostream* os)
{
    *os << row.label;
}

class UnpairedSurrogate : public testing::TestWithParam<Units> {};

TEST_P(UnpairedSurrogate, BecomesAReplacementCharacter)
{
    SKIP_IF_UNAVAILABLE();
    expect_success(launch({}, GetParam().units), "Hello " + GetParam().expected + "\n");
}

const std::string replacement = "\xef\xbf\xbd";

INSTANTIATE_TEST_SUITE_P(
    Cases, UnpairedSurrogate,
    testing::Values(Units{"High", "d800", replacement}, Units{"Low", "dfff", replacement},
                    Units{"LowThenHigh", "dc00,d800", replacement + replacement},
                    Units{"HighAtTheEnd", "61,d83d", "a" + replacement},
                    Units{"BetweenText", "41,dbff,42,25,73", "A" + replacement + "B%s"},
                    Units{"NextToAWholePair", "d83d,d83d,de00", replacement + "\xf0\x9f\x98\x80"}),
    label<Units>);

// A console that refuses the write: standard output is a console screen
// buffer opened for reading only. launch.exe needs a console of its own for
// that, so it runs on a terminal.
class ConsoleWriteFailure : public testing::TestWithParam<Units> {};

TEST_P(ConsoleWriteFailure, IsReportedWithStatusOne)
{
    SKIP_IF_UNAVAILABLE();
    RunOptions options;
    options.out = Output::terminal;
    const RunResult result = launch({"--read-only-console"}, GetParam().units, options);
    ASSERT_FALSE(result.timed_out) << "the program did not end";
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(std::regex_match(result.err, std::regex("greet: write error: [^\r\n]+\r\n")))
        << result.err;
    EXPECT_EQ(screen_text(result.out), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleWriteFailure,
                         testing::Values(Units{"Friend", "66,72,69,65,6e,64", ""},
                                         Units{"NoArgument", "", ""}),
                         label<Units>);

// Whether `text` is UTF-8 and holds a Cyrillic letter.
bool is_utf8_cyrillic(const std::string& text)
{
    bool cyrillic = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80       ? 1
                                   : lead >> 5 == 6  ? 2
                                   : lead >> 4 == 14 ? 3
                                   : lead >> 3 == 30 ? 4
                                                     : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        char32_t code_point = length == 1 ? lead : lead & (0x7fU >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next >> 6 != 2) {
                return false;
            }
            code_point = code_point << 6 | (next & 0x3fU);
        }
        cyrillic = cyrillic || (code_point >= 0x400 && code_point <= 0x4ff);
        i += length;
    }
    return cyrillic;
}

// The environment for Wine in Russian, with the locale that tests/make-locale.sh
// compiled, or nothing when there is none.
std::vector<std::string> russian()
{
    if (!fs::exists(fs::path(GREET_LOCALE_DIR) / "ru_RU.UTF-8" / "LC_CTYPE")) {
        return {};
    }
    return {"LOCPATH=" GREET_LOCALE_DIR, "LC_ALL=ru_RU.UTF-8"};
}

#define SKIP_WITHOUT_RUSSIAN()                                                                     \
    do {                                                                                           \
        if (russian().empty()) {                                                                   \
            GTEST_SKIP() << "no ru_RU.UTF-8 locale: install Debian's locales";                     \
        }                                                                                          \
    } while (false)

// The reason in a failed run's error line, which must be UTF-8 with Cyrillic
// in it; empty when it is not.
std::string translated_reason(const RunResult& run)
{
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 1);
    std::smatch line;
    if (!std::regex_match(run.err, line, std::regex("greet: write error: (.+)\r\n"))) {
        ADD_FAILURE() << "no error line: " << run.err;
        return "";
    }
    if (!is_utf8_cyrillic(line[1])) {
        ADD_FAILURE() << "not translated to UTF-8: " << testing::PrintToString(line[1].str());
        return "";
    }
    return line[1];
}

// In another language, Wine translates the system's messages, as Windows
// does. The error line carries the text whole: as UTF-8 on a pipe, and as its
// characters on a console.
TEST(TranslatedError, IsUtf8OnAPipeAndShownOnAConsole)
{
    SKIP_IF_UNAVAILABLE();
    SKIP_WITHOUT_RUSSIAN();
    RunOptions options;
    options.out = Output::terminal;
    options.env = russian();
    const std::string reason = translated_reason(launch({"--read-only-console"}, "66,72", options));
    ASSERT_FALSE(reason.empty());

    const RunResult shown =
        launch({"--read-only-console", "--errors-to-console"}, "66,72", options);
    ASSERT_TRUE(shown.exited);
    EXPECT_EQ(shown.exit_code, 1);
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(screen_text(shown.out), "greet: write error: " + reason + "\r\n");
}

// A write error to a file or pipe, in another language: the translated text
// as UTF-8.
TEST(TranslatedError, OfAFullDiskIsUtf8)
{
    SKIP_IF_UNAVAILABLE();
    SKIP_WITHOUT_RUSSIAN();
    RunOptions options;
    options.out = Output::dev_full;
    options.env = russian();
    EXPECT_FALSE(translated_reason(greet({"friend"}, options)).empty());
}
#endif

} // namespace
