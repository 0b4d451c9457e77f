#include "greeting.h"
#include "print.h"

bool greet(const char* name)
{
    if (name == nullptr) {
        return print_out("Hello world\n");
    }
    // The name only ever fills the placeholder: a '%' in it is text.
    return print_out("Hello %s\n", name);
}
