#include "print.h"

#include <stdarg.h>
#include <stdio.h>

bool print_out(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int printed = vprintf(format, args);
    va_end(args);
    // The text may still sit in the stream's buffer: flush it now, so that a
    // failed or short write is reported instead of being lost at exit.
    if (printed < 0 || fflush(stdout) != 0) {
        perror("greet: write error");
        return false;
    }
    return true;
}
