// The program's edge on POSIX systems: the arguments arrive as bytes and go
// out as they are, straight to the descriptors, with no stream in between.

#include "greeting.h"
#include "print.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// Writes all of `text` to `fd`, carrying on after a short write or a signal.
// Returns 0, or the errno of the failure.
int write_all(int fd, const char* text, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, text, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : EIO;
        }
        text += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

// Writes "greet: write error: " and the text for `error` to standard error,
// as one line in one write.
void report(int error)
{
    char line[256];
    // strerror's text may be overwritten by another thread's call; this
    // program has only the one.
    const char* reason = strerror(error); // NOLINT(concurrency-mt-unsafe)
    const int size = snprintf(line, sizeof line, "greet: write error: %s\n", reason);
    if (size <= 0) {
        return;
    }
    auto length = static_cast<size_t>(size);
    if (length >= sizeof line) { // cut short, but still one whole line
        length = sizeof line - 1;
        line[length - 1] = '\n';
    }
    (void)write_all(STDERR_FILENO, line, length);
}

} // namespace

bool write_out(const char* text, size_t size)
{
    const int error = write_all(STDOUT_FILENO, text, size);
    if (error != 0) {
        report(error);
    }
    return error == 0;
}

void report_no_memory()
{
    report(ENOMEM);
}

int main(int argc, char* argv[])
{
    return greet(argc > 1 ? argv[1] : nullptr) ? 0 : 1;
}
