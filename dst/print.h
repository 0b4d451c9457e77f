#ifndef GREET_PRINT_H
#define GREET_PRINT_H

#include <stddef.h>

#if defined(__GNUC__)
// Lets the compiler check every call's arguments against its format.
#define GREET_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define GREET_PRINTF_FORMAT
#endif

// Prints to standard output as printf does, in one piece: the text is made in
// memory and leaves through write_out, so that a line of at most
// `one_write_max` bytes reaches a pipe or file in a single write, whole, even
// when other programs write to the same pipe at once. On POSIX systems the
// bytes go out as they are. On Windows the text is UTF-8: a console is shown
// its characters (as UTF-16), a file or pipe receives it as UTF-8, and every
// line feed becomes CR LF. Returns whether all of it was written; when not, it
// has written "greet: write error: REASON" to standard error.
bool print_out(const char* format, ...) GREET_PRINTF_FORMAT;

// The longest text that leaves in one write: a pipe takes a write of up to
// PIPE_BUF (4,096 bytes on Linux) whole, never interleaved with another.
constexpr size_t one_write_max = 4096;

// Each platform's own: posix.cpp and windows.cpp.

// Writes all of `text` to standard output, with as few writes as the system
// takes: one when it is at most `one_write_max` bytes as it leaves. Returns
// whether all of it was written; when not, reports why on standard error.
bool write_out(const char* text, size_t size);

// Reports on standard error that there was no memory to make the text in.
void report_no_memory();

#endif
