// cursor_store.h: the local window, attribute and cursor saved around drawing outside the
// caller's window (the status line, the RIP notice window) and put back afterwards.
#pragma once

#include "screen/phys.h"

// Window, attribute and cursor saved by store_cursor.
extern phys_text_info user_text;

void store_cursor();
void restore_cursor();
