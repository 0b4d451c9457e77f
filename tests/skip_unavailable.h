#ifndef GREET_TESTS_SKIP_UNAVAILABLE_H
#define GREET_TESTS_SKIP_UNAVAILABLE_H

#include <gtest/gtest.h>

// Skips the test, saying why, when what it tests cannot be built or run on
// this machine. GREET_TEST_SKIP is the reason, or empty when all is there.
#define SKIP_IF_UNAVAILABLE()                                                                      \
    do {                                                                                           \
        if (*GREET_TEST_SKIP != '\0') {                                                            \
            GTEST_SKIP() << GREET_TEST_SKIP;                                                       \
        }                                                                                          \
    } while (false)

#endif
