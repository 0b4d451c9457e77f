#ifndef GREET_PRINT_H
#define GREET_PRINT_H

// Standard output, one implementation per platform: print_stdio.cpp on POSIX
// systems, windows.cpp on Windows.

#if defined(__GNUC__)
// Lets the compiler check every call's arguments against its format.
#define GREET_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define GREET_PRINTF_FORMAT
#endif

// Prints to standard output as printf does and sees that the text leaves the
// program now, not at exit. On POSIX systems the bytes go out as they are. On
// Windows the text is UTF-8: a console is shown its characters (as UTF-16), a
// file or pipe receives it as UTF-8, and every line feed becomes CR LF.
// Returns whether all of it was written; when not, it has written
// "greet: write error: REASON" to standard error.
bool print_out(const char* format, ...) GREET_PRINTF_FORMAT;

#endif
