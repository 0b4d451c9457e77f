#include "greeting.h"

#include <cstdio>

void greet(const char* name)
{
    if (name == nullptr) {
        std::printf("Hello world\n");
    } else {
        // The name only ever fills the placeholder: a '%' in it is text.
        std::printf("Hello %s\n", name);
    }
}
