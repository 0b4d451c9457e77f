#ifndef GREET_GREETING_H
#define GREET_GREETING_H

// Writes the greeting line for `name` to standard output: "Hello world" when
// `name` is null, otherwise "Hello " followed by the name exactly as given
// (on Windows the name is UTF-8). The name is never interpreted as a format.
// Returns whether the whole line was written; when it was not, the failure
// has been reported on standard error.
bool greet(const char* name);

#endif
