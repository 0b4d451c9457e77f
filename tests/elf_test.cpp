// Checks on the built Linux program itself, read with readelf and objdump, so
// that a build change that drops a hardening or start-up property fails here.

#include "run_program.h"
#include "skip_unavailable.h"
#include "text_match.h"

#include <algorithm>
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

TEST(Elf, IsForItsMachine)
{
    SKIP_IF_UNAVAILABLE();
    if (*GREET_TEST_MACHINE == '\0') {
        GTEST_SKIP() << "no machine named for " << GREET_TEST_ARCH;
    }
    const std::string header = readelf({"-hW"});
    EXPECT_TRUE(contains(header, std::string(R"(\n\s*Machine:\s+)") + GREET_TEST_MACHINE + "\n"))
        << header;
    // armhf passes floating-point values in floating-point registers.
    EXPECT_EQ(contains(header, R"(\n\s*Flags:.*hard-float ABI)"),
              std::string(GREET_TEST_ARCH) == "armhf")
        << header;
    // The 32-bit ARM release asks for no architecture newer than ARMv6, which
    // the Raspberry Pi Zero and 1 have (ARMv6KZ).
    if (std::string(GREET_TEST_ARCH) == "arm") {
        const std::string attributes = readelf({"-AW"});
        const std::vector<std::string> arch = captures(attributes, R"(\n\s*Tag_CPU_arch: (\S+))");
        ASSERT_EQ(arch.size(), 1U) << attributes;
        const std::set<std::string> up_to_armv6{"v4",    "v4T", "v5T", "v5TE",
                                                "v5TEJ", "v6",  "v6K", "v6KZ"};
        EXPECT_EQ(up_to_armv6.count(arch[0]), 1U) << "Tag_CPU_arch: " << arch[0];
    }
}

// Every loaded segment is aligned to the largest pages the architecture's
// kernels use (64 KiB on aarch64), so that the program loads on all of them.
TEST(Elf, SegmentsFitTheLargestPages)
{
    SKIP_IF_UNAVAILABLE();
    if (GREET_TEST_LARGEST_PAGE == 0) {
        GTEST_SKIP() << "no page size named for " << GREET_TEST_ARCH;
    }
    const std::vector<std::string> aligns =
        captures(readelf({"-lW"}), R"(\n\s*LOAD\s.*\s(0x[0-9a-f]+)(?=\n))");
    ASSERT_FALSE(aligns.empty());
    for (const std::string& align : aligns) {
        EXPECT_GE(std::stoul(align, nullptr, 16), GREET_TEST_LARGEST_PAGE) << align;
    }
}

TEST(Elf, IsPositionIndependent)
{
    SKIP_IF_UNAVAILABLE();
    EXPECT_TRUE(contains(readelf({"-hW"}), R"(Type:\s+DYN )"));
    EXPECT_TRUE(contains(readelf({"-dW"}), R"(\(FLAGS_1\)\s+Flags:.* PIE)"));
}

TEST(Elf, HasFullRelro)
{
    SKIP_IF_UNAVAILABLE();
    EXPECT_TRUE(contains(readelf({"-lW"}), R"(\n\s*GNU_RELRO )"));
    EXPECT_TRUE(contains(readelf({"-dW"}), R"(\(FLAGS\)\s+BIND_NOW)"));
    EXPECT_TRUE(contains(readelf({"-dW"}), R"(\(FLAGS_1\)\s+Flags:.* NOW)"));
}

TEST(Elf, StackIsNotExecutable)
{
    SKIP_IF_UNAVAILABLE();
    const std::string segments = readelf({"-lW"});
    EXPECT_TRUE(contains(segments, R"(\n\s*GNU_STACK\s.*\sRW\s)")) << segments;
    EXPECT_FALSE(contains(segments, R"(\n\s*GNU_STACK\s.*\sRWE\s)"));
}

TEST(Elf, OwnFunctionsCheckTheStackCanary)
{
    SKIP_IF_UNAVAILABLE();
    for (const char* symbol : {"main", "_Z5greetPKc", print_out}) {
        EXPECT_TRUE(contains(disassembly(symbol), "<__stack_chk_fail"))
            << symbol << " has no stack protector";
    }
}

// musl has no _FORTIFY_SOURCE, so this holds for the glibc builds only.
#if !GREET_TEST_MUSL
TEST(Elf, PrintIsFortified)
{
    SKIP_IF_UNAVAILABLE();
    if (!is_optimised) {
        GTEST_SKIP() << "_FORTIFY_SOURCE needs an optimised build";
    }
    const std::string print = disassembly(print_out);
    EXPECT_TRUE(contains(print, "<__vsnprintf_chk")) << print;
    EXPECT_FALSE(contains(print, "<vsnprintf[@>]"));
}
#endif

TEST(Elf, LinksTheWayItWasConfigured)
{
    SKIP_IF_UNAVAILABLE();
    const std::string segments = readelf({"-lW"});
    if (is_musl) {
        EXPECT_FALSE(contains(segments, R"(\n\s*INTERP )")) << "a static program needs no loader";
        EXPECT_TRUE(needed_libraries().empty());
        // musl's own start-up, which glibc does not have.
        EXPECT_TRUE(contains(readelf({"-sW"}), R"(\s__init_libc\n)"));
    } else if (is_sanitized) {
        GTEST_SKIP() << "the sanitizer runtimes add their own libraries";
    } else {
        // Nothing of the C++ runtime: only the C library, and on some
        // architectures (aarch64) its loader, which holds the stack guard.
        std::vector<std::string> needed = needed_libraries();
        needed.erase(
            std::remove_if(needed.begin(), needed.end(),
                           [](const std::string& name) { return name.rfind("ld-linux", 0) == 0; }),
            needed.end());
        EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"});
    }
}

TEST(Elf, HoldsNothingOfTheCxxRuntime)
{
    SKIP_IF_UNAVAILABLE();
    if (is_sanitized) {
        GTEST_SKIP() << "the sanitizer runtimes bring the C++ runtime";
    }
    // The C++ library's names (std::, __gnu_cxx::, operator new and delete,
    // type information and virtual tables) and its runtime's, the unwinder
    // among them (on 32-bit ARM every C++ function with unwind tables reaches
    // for it); the C library's own __cxa_ entries are for atexit and thread
    // exit.
    const std::vector<std::string> names = captures(
        readelf({"-sW"}), R"(\s(_ZN?K?St\w+|_ZS\w+|_ZN9__gnu_cxx\w+|_Zn[wa]\w+|_Zd[la]\w+|)"
                          R"(_ZT[ISV]\w+|__gxx_\w+|__cxa_(?!atexit|finalize|thread_atexit)\w+|)"
                          R"(_Unwind_\w+|__aeabi_unwind_cpp_pr\d))");
    const std::set<std::string> found(names.begin(), names.end());
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

} // namespace
