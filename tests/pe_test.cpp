// Checks on the built greet.exe itself: what it needs at run time, its PE
// header, and that a build in another folder gives the same bytes.

#include "run_program.h"
#include "skip_unavailable.h"
#include "text_match.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using greet_test::captures;
using greet_test::contains;

std::string objdump(const std::string& option)
{
    greet_test::RunOptions options;
    options.env = {"LC_ALL=C", "TZ=UTC0"};
    const greet_test::RunResult run =
        greet_test::run_program({GREET_PE_OBJDUMP, option, GREET_EXE}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(Pe, IsA32BitConsoleProgramForX86)
{
    SKIP_IF_UNAVAILABLE();
    const std::string headers = objdump("-p");
    EXPECT_TRUE(contains(headers, "file format pei-i386"));
    EXPECT_TRUE(contains(headers, R"(\nMagic\s+010b\s+\(PE32\))"));
    EXPECT_TRUE(contains(headers, R"(\nSubsystem\s+00000003\s+\(Windows CUI\))"));
}

TEST(Pe, ImportsOnlySystemLibraries)
{
    SKIP_IF_UNAVAILABLE();
    std::set<std::string> imports;
    for (const std::string& dll : captures(objdump("-p"), R"(DLL Name: (\S+))")) {
        imports.insert(lower(dll));
    }
    EXPECT_EQ(imports, (std::set<std::string>{"kernel32.dll", "msvcrt.dll"}));
}

TEST(Pe, HasAslrAndDep)
{
    SKIP_IF_UNAVAILABLE();
    const std::string headers = objdump("-p");
    EXPECT_TRUE(contains(headers, R"(\n\s+DYNAMIC_BASE\n)"));
    EXPECT_TRUE(contains(headers, R"(\n\s+NX_COMPAT\n)"));
    // A 32-bit image can only be moved when it keeps its relocations.
    EXPECT_TRUE(contains(objdump("-h"), R"(\s\.reloc\s)"));
}

TEST(Pe, HasNoLinkTimeStampAndNoSymbols)
{
    SKIP_IF_UNAVAILABLE();
    EXPECT_TRUE(contains(objdump("-p"), R"(\nTime/Date\s+Thu Jan  1 00:00:00 1970\n)"));
    EXPECT_TRUE(contains(objdump("-t"), R"(SYMBOL TABLE:\nno symbols)"));
}

TEST(Pe, HoldsNoBuildPaths)
{
    SKIP_IF_UNAVAILABLE();
    const std::string exe = greet_test::read_file(GREET_EXE);
    for (const char* path : {GREET_SOURCE_DIR, GREET_BINARY_DIR}) {
        EXPECT_EQ(exe.find(path), std::string::npos) << path;
    }
}

TEST(Pe, BuildInAnotherFolderIsByteIdentical)
{
    SKIP_IF_UNAVAILABLE();
    ASSERT_STRNE(GREET_EXE, GREET_EXE_TWIN);
    const std::string exe = greet_test::read_file(GREET_EXE);
    const std::string twin = greet_test::read_file(GREET_EXE_TWIN);
    EXPECT_FALSE(exe.empty());
    EXPECT_TRUE(exe == twin) << "the two builds differ";
}

} // namespace
