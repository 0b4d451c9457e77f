// The program's edge on Windows. Text crosses it in the system's UTF-16 and is
// UTF-8 inside: the arguments come from the C runtime's wide entry point and
// are converted once, and on the way out a console is given UTF-16 while a
// file or pipe gets the UTF-8 bytes. Standard output and standard error go
// through the same writer, which makes every line feed CR LF, as a text-mode
// stream does.

#include "greeting.h"
#include "print.h"

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

namespace {

// A Windows command line holds at most 32,767 characters, so every count here
// fits an int, the type the conversion functions take.

size_t count_line_feeds(const char* text, size_t size)
{
    size_t count = 0;
    for (size_t i = 0; i < size; ++i) {
        count += text[i] == '\n' ? 1 : 0;
    }
    return count;
}

// Writes all of `text` to the console, in pieces small enough for any
// console, and never between the two halves of a surrogate pair. Returns 0 or
// the system's error.
DWORD write_console_all(HANDLE console, const wchar_t* text, size_t size)
{
    constexpr size_t piece = 8192;
    while (size > 0) {
        size_t count = size < piece ? size : piece;
        if (count < size && IS_HIGH_SURROGATE(text[count - 1])) {
            --count;
        }
        DWORD written = 0;
        if (WriteConsoleW(console, text, static_cast<DWORD>(count), &written, nullptr) == 0) {
            return GetLastError();
        }
        if (written == 0) {
            return ERROR_WRITE_FAULT;
        }
        text += written;
        size -= written;
    }
    return 0;
}

// Shows the UTF-8 `text` on the console as its characters, whatever the
// console's code page, with each line feed as CR LF.
DWORD write_console(HANDLE console, const char* text, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0);
    if (units <= 0) {
        return GetLastError();
    }
    const size_t feeds = count_line_feeds(text, size);
    const size_t total = static_cast<size_t>(units) + feeds;
    wchar_t fixed[one_write_max];
    wchar_t* wide =
        total <= one_write_max ? fixed : static_cast<wchar_t*>(malloc(sizeof(wchar_t) * total));
    if (wide == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // Converted into the end of the buffer, then moved to its start with a CR
    // before each LF; the copy never overtakes what it has still to read.
    MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), wide + feeds, units);
    size_t end = 0;
    for (size_t i = feeds; i < total; ++i) {
        if (wide[i] == L'\n') {
            wide[end++] = L'\r';
        }
        wide[end++] = wide[i];
    }
    const DWORD error = write_console_all(console, wide, total);
    if (wide != fixed) {
        free(wide);
    }
    return error;
}

// Writes the UTF-8 `text` to a file or pipe with each line feed as CR LF: in
// one WriteFile when it fits `one_write_max` bytes, and on after a short write.
DWORD write_file(HANDLE file, const char* text, size_t size)
{
    const size_t total = size + count_line_feeds(text, size);
    char fixed[one_write_max];
    char* bytes = total <= sizeof fixed ? fixed : static_cast<char*>(malloc(total));
    if (bytes == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    size_t end = 0;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] == '\n') {
            bytes[end++] = '\r';
        }
        bytes[end++] = text[i];
    }
    DWORD error = 0;
    for (size_t done = 0; error == 0 && done < total;) {
        DWORD written = 0;
        if (WriteFile(file, bytes + done, static_cast<DWORD>(total - done), &written, nullptr) ==
            0) {
            error = GetLastError();
        } else if (written == 0) {
            error = ERROR_WRITE_FAULT;
        }
        done += written;
    }
    if (bytes != fixed) {
        free(bytes);
    }
    return error;
}

// The one writer of both standard streams. Returns 0 or the system's error.
DWORD write_text(DWORD stream, const char* text, size_t size)
{
    HANDLE handle = GetStdHandle(stream);
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0 ? write_console(handle, text, size)
                                              : write_file(handle, text, size);
}

// Writes "greet: write error: " and the system's text for `error`, in the
// user's language, to standard error.
void report(DWORD error)
{
    wchar_t reason[256];
    DWORD units =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, reason, sizeof reason / sizeof reason[0], nullptr);
    while (units > 0 && (reason[units - 1] == L'\r' || reason[units - 1] == L'\n' ||
                         reason[units - 1] == L' ')) {
        --units;
    }
    // At most three bytes of UTF-8 for each UTF-16 unit.
    char utf8[3 * (sizeof reason / sizeof reason[0]) + 1];
    const int bytes = units == 0 ? 0
                                 : WideCharToMultiByte(CP_UTF8, 0, reason, static_cast<int>(units),
                                                       utf8, sizeof utf8 - 1, nullptr, nullptr);
    utf8[bytes > 0 ? bytes : 0] = '\0';
    char line[sizeof utf8 + 64];
    const int size =
        bytes > 0 ? snprintf(line, sizeof line, "greet: write error: %s\n", utf8)
                  : snprintf(line, sizeof line, "greet: write error: system error %lu\n", error);
    if (size > 0) {
        (void)write_text(STD_ERROR_HANDLE, line, static_cast<size_t>(size));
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

} // namespace

bool write_out(const char* text, size_t size)
{
    const DWORD error = write_text(STD_OUTPUT_HANDLE, text, size);
    if (error != 0) {
        report(error);
    }
    return error == 0;
}

void report_no_memory()
{
    report(ERROR_NOT_ENOUGH_MEMORY);
}

// The C runtime's wide entry point: the arguments as the system holds them,
// in UTF-16, split by the runtime and with wildcards left as they are.
extern "C" int wmain(int argc, wchar_t* argv[])
{
    char* name = nullptr;
    if (argc > 1) {
        name = to_utf8(argv[1]);
        if (name == nullptr) {
            report_no_memory();
            return 1;
        }
    }
    const bool written = greet(name);
    free(name);
    return written ? 0 : 1;
}
