// log.h: the log's hooks as the rest of the kit calls them. Both are NULL until the log is
// opened (gh_log_open installs them); callers test a hook before calling it. The log's public
// operations (option_logfile, gh_log_open, gh_log_write) are in gatehouse.h.
#pragma once

#include <cstdint>

// Writes message number n (0-11) of gh_logfile_messages; FALSE for other numbers.
extern int16_t (*_log_wrt)(int16_t n);
// Writes the closing line for the errorlevel and closes the log.
extern void (*_log_close)(int16_t errorlevel);

// What the hooks point at while the log is open. Message 8 (paging) is followed by the
// reason line, message 12 with user_reasonforchat, cut to 67 characters.
int16_t _log_write(int16_t n);
// The closing line: message 13 when _preorexit, else message _exitreason - 1 for reasons 1-5,
// else message 5 with the errorlevel. With logging disabled it closes without a line.
void _close_logfile(int16_t errorlevel);

// True while the log file is open.
bool log_is_open();

// A start-up that cannot go on: the line goes to the log, after a header when the log was not
// open yet (no "entering door": the session never began), and the log is closed. Nothing when
// logging is off or the log cannot be opened.
void log_critical_error(const char *line);
