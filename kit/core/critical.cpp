// critical.cpp: the one way a fatal start-up failure ends the process. The text is the
// message itself and a line end, and the line output adds its own line end after it.
#include "core/critical.h"

#include <cstdio>
#include <cstdlib>

#include "gatehouse.h"

// A door that never set gh_errorlevel[1] leaves it 0, and 0 tells the BBS the door ran and
// ended normally; a door that could not start must not look like that, so 0 becomes 1.
constexpr int kDefaultCriticalErrorlevel = 1;

void gh_critical_error(const char *text) {
    std::fprintf(stderr, "Critical Error [Gatehouse]: %s\n\n", text);
    std::fflush(stderr);
    const int code = gh_control.gh_errorlevel[1];
    std::exit(code != 0 ? code : kDefaultCriticalErrorlevel);
}
