// Checks on the built greet.exe itself: what it needs at run time, its PE
// header, and that a build in another folder gives the same bytes.

#include "run_program.h"
#include "skip_unavailable.h"
#include "text_match.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

TEST(Pe, RunsOnWindows7AndLater)
{
    SKIP_IF_UNAVAILABLE();
    // Subsystem version 4.0, which any 32-bit Windows accepts.
    const std::string headers = objdump("-p");
    EXPECT_TRUE(contains(headers, R"(\nMajorSubsystemVersion\s+4\n)")) << headers;
    EXPECT_TRUE(contains(headers, R"(\nMinorSubsystemVersion\s+0\n)"));
}

// `text` (ASCII) in UTF-16LE, as a version resource holds its strings.
std::string utf16le(const std::string& text)
{
    std::string wide;
    for (const char c : text) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

std::uint32_t read_u32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) {
        value = (value << 8U) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

TEST(Pe, VersionResourceCarriesTheProjectVersion)
{
    SKIP_IF_UNAVAILABLE();
    const std::string exe = greet_test::read_file(GREET_EXE);
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    ASSERT_EQ(std::sscanf(GREET_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);

    // VS_FIXEDFILEINFO: its signature, the structure's version, then the file
    // and product versions as two 32-bit halves each.
    const std::size_t fixed = exe.find("\xbd\x04\xef\xfe");
    ASSERT_NE(fixed, std::string::npos) << "no VS_FIXEDFILEINFO";
    const std::uint32_t high = (major << 16U) | minor;
    const std::uint32_t low = patch << 16U;
    EXPECT_EQ(read_u32(exe, fixed + 8), high);
    EXPECT_EQ(read_u32(exe, fixed + 12), low);
    EXPECT_EQ(read_u32(exe, fixed + 16), high);
    EXPECT_EQ(read_u32(exe, fixed + 20), low);

    // The strings Windows shows: a key, its terminator, padding to 32 bits,
    // the value and its terminator.
    const std::string nul = utf16le(std::string(1, '\0'));
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"FileVersion", GREET_VERSION},
          {"ProductVersion", GREET_VERSION},
          {"ProductName", "greet"},
          {"FileDescription", "Writes a one-line greeting to standard output"}}) {
        const std::string entry = utf16le(key) + nul;
        const std::string text = utf16le(value) + nul;
        EXPECT_TRUE(exe.find(entry + text) != std::string::npos ||
                    exe.find(entry + nul + text) != std::string::npos)
            << key << " is not " << value;
    }
}

// The application manifest: resource type 24 (RT_MANIFEST), id 1, which
// Windows reads as it starts the program.
TEST(Pe, CarriesTheApplicationManifest)
{
    SKIP_IF_UNAVAILABLE();
    // objdump's lines: an offset, then the entry, indented by its depth.
    const std::string line = R"(\n[0-9a-f]+\s+)";
    const std::vector<std::string> sizes = captures(
        objdump("-p"), "Entry: ID: 0x000018, Value: .*" + line + "Name Table:.*" + line +
                           "Entry: ID: 0x000001, Value: .*" + line + "Language Table:.*" + line +
                           "Entry: ID: .*" + line + "Leaf: Addr: 0x[0-9a-f]+, Size: (0x[0-9a-f]+)");
    ASSERT_EQ(sizes.size(), 1U) << "no resource 24/1";

    // It is the manifest file, whole.
    const std::string manifest =
        greet_test::read_file(std::string(GREET_SOURCE_DIR) + "/src/greet.manifest");
    EXPECT_EQ(std::stoul(sizes[0], nullptr, 16), manifest.size());
    EXPECT_NE(greet_test::read_file(GREET_EXE).find(manifest), std::string::npos);

    // It runs with the rights of whoever starts it, and says which Windows it
    // was written for: 7, 8, 8.1 and 10 or 11.
    const std::vector<std::string> levels = captures(
        manifest, R"re(<requestedExecutionLevel\s+level="(\w+)"\s+uiAccess="false"\s*/>)re");
    EXPECT_EQ(levels, std::vector<std::string>{"asInvoker"});
    const std::vector<std::string> ids =
        captures(manifest, R"re(<supportedOS\s+Id="\{([0-9a-f-]+)\}"\s*/>)re");
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()),
              (std::set<std::string>{
                  "35138b9a-5d96-4fbd-8e2d-a2440225f93a", "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
                  "1f676c76-80e1-4239-95bb-83d0f6d0da78", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}));
    EXPECT_EQ(ids.size(), 4U);
    // Nothing a console program has no use for.
    EXPECT_FALSE(contains(manifest, "dpiAware|dpiAwareness|longPathAware"));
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
