/*
 * Passes greet the first argument or null; false becomes exit status 1.
 */
#include "greeting.h"

int main(int argc, char* argv[])
{
    return greet(argc > 1 ? argv[1] : nullptr) ? 0 : 1;
}
