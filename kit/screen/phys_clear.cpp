// phys_clear.cpp: blanking the window, the rest of a row, and scrolling the window up.
//
// Blanks are 0x20 in phys_attrib. Only cells inside the window are touched, so a window
// narrower than the screen or above the status line clears and scrolls alone.
#include <cstring>

#include "screen/phys.h"
#include "screen/phys_internal.h"

using namespace gh::screen::detail;

void phys_clrscr()
{
    const Window w = window();
    for (int row = 0; row < w.height; ++row)
        blank_cells(cell_offset(w.left, w.top + row), w.width, phys_attrib);
    phys_curx = 0;
    phys_cury = 0;
    mark_changed();
    phys_update_cursor();
}

void phys_clreol()
{
    const Window w = window();
    if (phys_curx >= w.width || phys_cury >= w.height) return;
    blank_cells(cell_offset(w.left + phys_curx, w.top + phys_cury), w.width - phys_curx,
                phys_attrib);
    mark_changed();
}

void phys_scroll_primitive()
{
    // A window of one row has nothing to move: its row is blanked.
    const Window w = window();
    const auto row_bytes = static_cast<std::size_t>(w.width) * 2;
    for (int row = 0; row + 1 < w.height; ++row)
        std::memcpy(phys_buffer + cell_offset(w.left, w.top + row),
                    phys_buffer + cell_offset(w.left, w.top + row + 1), row_bytes);
    blank_cells(cell_offset(w.left, w.top + w.height - 1), w.width, phys_attrib);
    mark_changed();
}
