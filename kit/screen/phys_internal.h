// phys_internal.h: what the files of the local screen driver share and nobody else needs.
//
// The window corners and the cursor are public globals (phys.h) that other layers store and
// restore; every operation reads them through window() and clamp_cursor(), which keep them on
// the screen, so no stray value can make a write land outside phys_buffer.
#pragma once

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
Window window();

// Keeps phys_curx <= W - 1 and phys_cury <= H - 1.
void clamp_cursor(const Window &w);

// Byte offset of the cell at 0-based absolute column and row.
constexpr int cell_offset(int col, int row) { return row * PHYS_STRIDE + col * 2; }

// Notes that something the presenter shows has changed.
void mark_changed();
// How many changes have been noted (wraps).
uint32_t change_count();

// The hardware cursor record.
extern phys_hw_cursor hw_cursor;

// Sounds the local bell.
void ring_bell();

// Fills width cells at offset with a blank (0x20) in attrib.
void blank_cells(int offset, int width, uint8_t attrib);

}  // namespace gh::screen::detail
