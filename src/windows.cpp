// The program's edge on Windows. Text crosses it in the system's UTF-16 and is
// UTF-8 inside: the arguments come from the C runtime's wide entry point and
// are converted once, and the output is converted back only for a console.

#include "greeting.h"
#include "print.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

namespace {

// A Windows command line holds at most 32,767 characters, so every count here
// fits an int, the type the conversion functions take.

// Writes "greet: write error: " and the system's text for `error` to standard error.
void report_system_error(DWORD error)
{
    char reason[512] = "";
    DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, reason, sizeof reason, nullptr);
    while (size > 0 && (reason[size - 1] == '\r' || reason[size - 1] == '\n')) {
        reason[--size] = '\0';
    }
    if (size == 0) {
        (void)fprintf(stderr, "greet: write error: system error %lu\n", error);
    } else {
        (void)fprintf(stderr, "greet: write error: %s\n", reason);
    }
}

// `text` as UTF-8 in memory from malloc, or null when there is no memory for
// it. An unpaired surrogate becomes U+FFFD.
char* to_utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    char* utf8 = size > 0 ? static_cast<char*>(malloc(static_cast<size_t>(size))) : nullptr;
    if (utf8 != nullptr &&
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, nullptr, nullptr) != size) {
        free(utf8);
        utf8 = nullptr;
    }
    return utf8;
}

// Writes all of `text` to the console, in pieces small enough for any
// console, and never between the two halves of a surrogate pair.
bool write_console_all(HANDLE console, const wchar_t* text, int size)
{
    constexpr int piece = 8192;
    while (size > 0) {
        int count = size < piece ? size : piece;
        if (count < size && IS_HIGH_SURROGATE(text[count - 1])) {
            --count;
        }
        DWORD written = 0;
        if (WriteConsoleW(console, text, static_cast<DWORD>(count), &written, nullptr) == 0) {
            report_system_error(GetLastError());
            return false;
        }
        if (written == 0) {
            report_system_error(ERROR_WRITE_FAULT);
            return false;
        }
        text += written;
        size -= static_cast<int>(written);
    }
    return true;
}

// Shows the UTF-8 `text` on the console as its characters, each line feed as
// CR LF, whatever the console's code page.
bool write_console(HANDLE console, const char* text, int size)
{
    const int wide_size = MultiByteToWideChar(CP_UTF8, 0, text, size, nullptr, 0);
    auto* wide = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * static_cast<size_t>(wide_size)));
    if (wide == nullptr) {
        report_system_error(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    MultiByteToWideChar(CP_UTF8, 0, text, size, wide, wide_size);
    bool written = true;
    int start = 0;
    for (int i = 0; written && i <= wide_size; ++i) {
        if (i == wide_size || wide[i] == L'\n') {
            written = write_console_all(console, wide + start, i - start) &&
                      (i == wide_size || write_console_all(console, L"\r\n", 2));
            start = i + 1;
        }
    }
    free(wide);
    return written;
}

// Writes `text` through the C runtime's standard output, which is in text
// mode and so turns each line feed into CR LF; the bytes stay UTF-8.
bool write_stream(const char* text, int size)
{
    const auto count = static_cast<size_t>(size);
    if (fwrite(text, 1, count, stdout) != count || fflush(stdout) != 0) {
        perror("greet: write error");
        return false;
    }
    return true;
}

} // namespace

bool print_out(const char* format, ...)
{
    // The text is made in memory first, since a console takes it as UTF-16.
    va_list args{};
    va_start(args, format);
    va_list again{};
    va_copy(again, args);
    const int size = vsnprintf(nullptr, 0, format, args);
    char* text = size >= 0 ? static_cast<char*>(malloc(static_cast<size_t>(size) + 1)) : nullptr;
    if (text != nullptr) {
        (void)vsnprintf(text, static_cast<size_t>(size) + 1, format, again);
    }
    va_end(again);
    va_end(args);
    if (text == nullptr) {
        perror("greet: write error");
        return false;
    }

    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    const bool written =
        GetConsoleMode(out, &mode) != 0 ? write_console(out, text, size) : write_stream(text, size);
    free(text);
    return written;
}

// The C runtime's wide entry point: the arguments as the system holds them,
// in UTF-16, split by the runtime and with wildcards left as they are.
extern "C" int wmain(int argc, wchar_t* argv[])
{
    char* name = nullptr;
    if (argc > 1) {
        name = to_utf8(argv[1]);
        if (name == nullptr) {
            perror("greet");
            return 1;
        }
    }
    const bool written = greet(name);
    free(name);
    return written ? 0 : 1;
}
