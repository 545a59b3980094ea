// critical.h: fatal start-up failures.
#pragma once

// Writes "Critical Error [Gatehouse]: <text>" and a line end to standard error (on a remote
// session standard output is the caller's line) and ends the process with gh_errorlevel[1].
[[noreturn]] void gh_critical_error(const char *text);
