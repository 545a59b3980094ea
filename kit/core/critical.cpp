// critical.cpp: the one way a fatal start-up failure ends the process. The text is the
// message itself and a line end, and the line output adds its own line end after it.
#include "core/critical.h"

#include <cstdio>
#include <cstdlib>

#include "gatehouse.h"

// A door that never set gh_errorlevel[1] leaves it 0, and 0 tells the BBS the door ran and
// ended normally; a door that could not start must not look like that, so 0 becomes 1.
constexpr int kDefaultCriticalErrorlevel = 1;

namespace {
void (*critical_log)(const char *line) = nullptr;
}  // namespace

void gh::core::set_critical_error_log(void (*write)(const char *line)) { critical_log = write; }

void gh_critical_error(const char *text) {
    std::fprintf(stderr, "Critical Error [Gatehouse]: %s\n\n", text);
    std::fflush(stderr);
    // Once: a failure while writing the log must not come back here.
    if (auto write = critical_log) {
        critical_log = nullptr;
        char line[320];
        std::snprintf(line, sizeof line, "Critical Error [Gatehouse]: %s", text);
        write(line);
    }
    const int code = gh_control.gh_errorlevel[1];
    std::exit(code != 0 ? code : kDefaultCriticalErrorlevel);
}
