// phys_internal.h: what the files of the local screen driver share and nobody else needs.
//
// The window corners and the cursor are public globals (phys.h) that other layers store and
// restore; every operation reads them through window() and clamp_cursor(), which keep them on
// the screen, so no stray value can make a write land outside phys_buffer.
#pragma once

#include <algorithm>
#include <cstdint>

#include "screen/phys.h"

namespace gh::screen::detail {

// The current window, 0-based absolute, always on the screen and at least one cell.
struct Window {
    int left;
    int top;
    int width;   // W
    int height;  // H
};

// Brings the window globals onto the screen (right >= left, bottom >= top) and returns them.
// Inline, as the cursor helpers below: every character drawn goes through them.
inline Window window()
{
    phys_winleft = std::min<uint8_t>(phys_winleft, PHYS_COLS - 1);
    phys_wintop = std::min<uint8_t>(phys_wintop, PHYS_ROWS - 1);
    phys_winright = std::clamp<uint8_t>(phys_winright, phys_winleft, PHYS_COLS - 1);
    phys_winbottom = std::clamp<uint8_t>(phys_winbottom, phys_wintop, PHYS_ROWS - 1);
    return {phys_winleft, phys_wintop, phys_winright - phys_winleft + 1,
            phys_winbottom - phys_wintop + 1};
}

// Keeps phys_curx <= W - 1 and phys_cury <= H - 1.
inline void clamp_cursor(const Window &w)
{
    if (phys_curx > w.width - 1) phys_curx = static_cast<uint8_t>(w.width - 1);
    if (phys_cury > w.height - 1) phys_cury = static_cast<uint8_t>(w.height - 1);
}

// Byte offset of the cell at 0-based absolute column and row.
constexpr int cell_offset(int col, int row) { return row * PHYS_STRIDE + col * 2; }

// The count of changes the presenter shows (wraps); see mark_changed().
extern uint32_t changes;

// Notes that something the presenter shows has changed.
inline void mark_changed() { ++changes; }

// How many changes have been noted (wraps).
inline uint32_t change_count() { return changes; }

// The hardware cursor record.
extern phys_hw_cursor hw_cursor;

// phys_getcursor and phys_update_cursor, inline for the driver's own loops.
inline void get_cursor()
{
    if (!phys_curon) return;
    // 8-bit arithmetic, as the cursor record is; a cursor left of or above the window wraps
    // to a large value, which the callers' clamp then brings to the window's edge.
    phys_cury = static_cast<uint8_t>(hw_cursor.row - phys_wintop);
    phys_curx = static_cast<uint8_t>(hw_cursor.col - phys_winleft);
}

inline void update_cursor()
{
    if (!phys_curon) return;
    const uint8_t row = static_cast<uint8_t>(phys_cury + phys_wintop);
    const uint8_t col = static_cast<uint8_t>(phys_curx + phys_winleft);
    if (row != hw_cursor.row || col != hw_cursor.col) {
        hw_cursor.row = row;
        hw_cursor.col = col;
        mark_changed();
    }
}

// Sounds the local bell.
void ring_bell();

// Fills width cells at offset with a blank (0x20) in attrib.
void blank_cells(int offset, int width, uint8_t attrib);

}  // namespace gh::screen::detail
