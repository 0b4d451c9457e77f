#include "greeting.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    greet(argc > 1 ? argv[1] : nullptr);

    // The line may still sit in the stream's buffer: flush it now, so that a
    // failed or short write is reported instead of being lost at exit.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::perror("greet: write error");
        return 1;
    }
    return 0;
}
