// status.h: the status line's internal operations (gh_set_statusline is public).
#pragma once

#include <cstdint>

// Saves and restores the local window, attribute and cursor around drawing outside the
// caller's window.
void store_cursor();
void restore_cursor();
// The standard personality.
void pdef_gatehouse(uint8_t operation);
