#ifndef GREET_GREETING_H
#define GREET_GREETING_H

// Writes the greeting line for `name` to standard output: "Hello world" when
// `name` is null, otherwise "Hello " followed by the name exactly as given.
// The name is never interpreted as a format. Write errors are left in the
// stream's error state for the caller to check.
void greet(const char* name);

#endif
