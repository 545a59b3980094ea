// status.h: the status line's internal operations and state (gh_set_statusline is public).
#pragma once

#include <cstdint>

#include "screen/cursor_store.h"
#include "screen/phys.h"

// The page shown: 0-7, or 8 when the status line is off (also before the session starts).
// The drop-file write-back reads it.
extern int8_t status_line;

// The caller's output rows while the status line is shown.
inline constexpr uint8_t _output_top = 1;
inline constexpr uint8_t _output_bottom = 23;
// The value of status_line when the status line is off.
inline constexpr int8_t STATUS_OFF = 8;

// The standard personality: draws page 0 (the caller), page 7 (help), refreshes page 0 with
// operation 10 and sets the default sysop keys with operation 20; ignores other operations.
void pdef_gatehouse(uint8_t operation);
