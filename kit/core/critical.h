// critical.h: fatal start-up failures.
#pragma once

// Writes "Critical Error [Gatehouse]: <text>\n" and a further line end to standard error (on
// a remote session standard output is the caller's line) and ends the process with
// gh_errorlevel[1]. Nothing is logged and no drop file is written: the session never ran.
[[noreturn]] void gh_critical_error(const char *text);
