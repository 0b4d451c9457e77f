/*
 * Formats into a stack buffer, or a malloc block for longer text, then makes one write_out call.
 */
#include "print.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

bool print_out(const char* format, ...)
{
    va_list args{};
    va_start(args, format);
    // The first vsnprintf uses up args, so a second pass needs this copy.
    va_list again{};
    va_copy(again, args);
    // Most lines fit here; a longer one is made again, in memory of its size.
    char fixed[one_write_max + 1];
    const int size = vsnprintf(fixed, sizeof fixed, format, args);
    va_end(args);
    char* text = size >= 0 ? fixed : nullptr;
    // The size leaves out the terminator: 4096 still fits, 4097 was cut short.
    if (size >= static_cast<int>(sizeof fixed)) {
        text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
        if (text != nullptr) {
            (void)vsnprintf(text, static_cast<size_t>(size) + 1, format, again);
        }
    }
    va_end(again);

    // Null after a negative size or a failed malloc.
    if (text == nullptr) {
        report_no_memory();
        return false;
    }
    const bool written = write_out(text, static_cast<size_t>(size));
    if (text != fixed) {
        free(text);
    }
    return written;
}
