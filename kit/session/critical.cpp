// critical.cpp: the one way a fatal start-up failure ends the process. The text is the
// message itself and a line end, and the line output adds its own line end after it.
#include "session/critical.h"

#include <cstdio>
#include <cstdlib>

#include "gatehouse.h"

void gh_critical_error(const char *text) {
    std::fprintf(stderr, "Critical Error [Gatehouse]: %s\n\n", text);
    std::fflush(stderr);
    std::exit(gh_control.gh_errorlevel[1]);
}
