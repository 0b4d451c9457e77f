// Checks on the built Linux program itself, read with readelf and objdump, so
// that a build change that drops a hardening or start-up property fails here.

#include "run_program.h"
#include "text_match.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using greet_test::captures;
using greet_test::contains;

// The musl build is a static PIE; the glibc builds are linked dynamically.
constexpr bool is_musl = GREET_TEST_MUSL != 0;
constexpr bool is_optimised = GREET_TEST_OPTIMISED != 0;
constexpr bool is_sanitized = GREET_TEST_SANITIZED != 0;

// print_out(const char*, ...), which makes the print.
constexpr const char* print_out = "_Z9print_outPKcz";

// What a binary tool prints about the program.
std::string inspect(const char* tool, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.emplace_back(GREET_PROGRAM);
    greet_test::RunOptions options;
    options.env.emplace_back("LC_ALL=C");
    const greet_test::RunResult run = greet_test::run_program(argv, options);
    EXPECT_EQ(run.exit_code, 0) << tool << ": " << run.err;
    return run.out;
}

std::string readelf(const std::vector<std::string>& args)
{
    return inspect(GREET_READELF, args);
}

// The disassembly of one function of ours (by its symbol).
std::string disassembly(const std::string& symbol)
{
    const std::string text =
        inspect(GREET_OBJDUMP, {"-d", "--no-show-raw-insn", "--disassemble=" + symbol});
    EXPECT_NE(text.find("<" + symbol + ">:"), std::string::npos) << "no function " << symbol;
    return text;
}

// The libraries the program asks the dynamic loader for.
std::vector<std::string> needed_libraries()
{
    return captures(readelf({"-dW"}), R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
}

TEST(Elf, IsPositionIndependent)
{
    EXPECT_TRUE(contains(readelf({"-hW"}), R"(Type:\s+DYN )"));
    EXPECT_TRUE(contains(readelf({"-dW"}), R"(\(FLAGS_1\)\s+Flags:.* PIE)"));
}

TEST(Elf, HasFullRelro)
{
    EXPECT_TRUE(contains(readelf({"-lW"}), R"(\n\s*GNU_RELRO )"));
    EXPECT_TRUE(contains(readelf({"-dW"}), R"(\(FLAGS\)\s+BIND_NOW)"));
    EXPECT_TRUE(contains(readelf({"-dW"}), R"(\(FLAGS_1\)\s+Flags:.* NOW)"));
}

TEST(Elf, StackIsNotExecutable)
{
    const std::string segments = readelf({"-lW"});
    EXPECT_TRUE(contains(segments, R"(\n\s*GNU_STACK\s.*\sRW\s)")) << segments;
    EXPECT_FALSE(contains(segments, R"(\n\s*GNU_STACK\s.*\sRWE\s)"));
}

TEST(Elf, OwnFunctionsCheckTheStackCanary)
{
    for (const char* symbol : {"main", "_Z5greetPKc", print_out}) {
        EXPECT_TRUE(contains(disassembly(symbol), "<__stack_chk_fail"))
            << symbol << " has no stack protector";
    }
}

// musl has no _FORTIFY_SOURCE, so this holds for the glibc builds only.
#if !GREET_TEST_MUSL
TEST(Elf, PrintIsFortified)
{
    if (!is_optimised) {
        GTEST_SKIP() << "_FORTIFY_SOURCE needs an optimised build";
    }
    const std::string print = disassembly(print_out);
    EXPECT_TRUE(contains(print, "<__vf?printf_chk")) << print;
    EXPECT_FALSE(contains(print, "<vf?printf[@>]"));
}
#endif

TEST(Elf, LinksTheWayItWasConfigured)
{
    const std::string segments = readelf({"-lW"});
    if (is_musl) {
        EXPECT_FALSE(contains(segments, R"(\n\s*INTERP )")) << "a static program needs no loader";
        EXPECT_TRUE(needed_libraries().empty());
        // musl's own start-up, which glibc does not have.
        EXPECT_TRUE(contains(readelf({"-sW"}), R"(\s__init_libc\n)"));
    } else if (is_sanitized) {
        GTEST_SKIP() << "the sanitizer runtimes add their own libraries";
    } else {
        // Nothing of the C++ runtime: only the C library.
        EXPECT_EQ(needed_libraries(), std::vector<std::string>{"libc.so.6"});
    }
}

TEST(Elf, HoldsNothingOfTheCxxRuntime)
{
    if (is_sanitized) {
        GTEST_SKIP() << "the sanitizer runtimes bring the C++ runtime";
    }
    // C++ names are mangled (_Z...); the C library's own __cxa_ entries are
    // for atexit and thread exit.
    const std::vector<std::string> names = captures(
        readelf({"-sW"}), R"(\s(_Z\w+|__gxx_\w+|__cxa_(?!atexit|finalize|thread_atexit)\w+))");
    std::set<std::string> found(names.begin(), names.end());
    found.erase("_Z5greetPKc");
    found.erase(print_out);
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

} // namespace
