// A Windows test helper, run under Wine: starts a program the way only a
// Windows parent can, and exits with its exit status.
//
//   launch.exe [--read-only-console [--errors-to-console]] PROGRAM [UNITS]
//
// UNITS, when given, is the program's first argument as comma-separated hex
// UTF-16 code units (d800,61 is an unpaired high surrogate and 'a'): a Unix
// command line cannot carry an unpaired surrogate to a Windows program.
// With --read-only-console, the program's standard output is a new console
// screen buffer opened for reading only, so that it is a console, but every
// write to it fails; the helper must itself run on a console. With
// --errors-to-console, the program's standard error is that console.
// Exit status 120 and up, with a message on stderr: the helper failed.

#include <cstdio>
#include <cwchar>
#include <string>
#include <windows.h>

namespace {

int fail(const char* what, int status)
{
    std::fprintf(stderr, "launch: %s failed (error %lu)\n", what, GetLastError());
    return status;
}

// The argument as UTF-16 from its hex code units, quoted for the command line.
std::wstring quoted_units(const wchar_t* units)
{
    std::wstring arg = L"\"";
    while (*units != L'\0') {
        wchar_t* end = nullptr;
        arg += static_cast<wchar_t>(std::wcstoul(units, &end, 16));
        units = *end == L',' ? end + 1 : end;
    }
    return arg + L"\"";
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    int next = 1;
    const bool read_only_console =
        next < argc && std::wcscmp(argv[next], L"--read-only-console") == 0;
    if (read_only_console) {
        ++next;
    }
    const bool errors_to_console =
        read_only_console && next < argc && std::wcscmp(argv[next], L"--errors-to-console") == 0;
    if (errors_to_console) {
        ++next;
    }
    if (next >= argc) {
        std::fprintf(stderr, "usage: launch.exe [--read-only-console [--errors-to-console]] "
                             "PROGRAM [UNITS]\n");
        return 120;
    }
    std::wstring command = L"\"" + std::wstring(argv[next]) + L"\"";
    if (next + 1 < argc) {
        command += L" " + quoted_units(argv[next + 1]);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    if (read_only_console) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        startup.hStdOutput =
            CreateConsoleScreenBuffer(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                      CONSOLE_TEXTMODE_BUFFER, nullptr);
        DWORD mode = 0;
        if (startup.hStdOutput == INVALID_HANDLE_VALUE ||
            GetConsoleMode(startup.hStdOutput, &mode) == 0) {
            return fail("CreateConsoleScreenBuffer", 121);
        }
        if (errors_to_console) {
            startup.hStdError = GetStdHandle(STD_OUTPUT_HANDLE);
        }
    }

    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process) == 0) {
        return fail("CreateProcessW", 122);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
