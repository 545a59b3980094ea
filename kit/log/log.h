// log.h: the log's hooks as the rest of the kit calls them. Both are NULL until the log is
// opened (gh_log_open installs them); callers test a hook before calling it.
#pragma once

#include <cstdint>

// Writes message number n (0-11) of gh_logfile_messages; FALSE for other numbers.
extern int16_t (*_log_wrt)(int16_t n);
// Writes the closing line for the errorlevel and closes the log.
extern void (*_log_close)(int16_t errorlevel);
