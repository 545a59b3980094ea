// critical.h: fatal start-up failures.
#pragma once

// Writes "Critical Error [Gatehouse]: <text>\n" and a further line end to standard error (on
// a remote session standard output is the caller's line) and ends the process with
// gh_errorlevel[1]. Nothing is logged and no drop file is written: the session never ran.
[[noreturn]] void gh_critical_error(const char *text);

namespace gh::core {
// Where else the line goes: a host may keep no standard error, so the session installs the
// log's writer here (kit/session/init.cpp); it is called once, before the process ends.
void set_critical_error_log(void (*write)(const char *line));
}  // namespace gh::core
