// phys_state.cpp: the driver's state, start-up, the window, the cursor and its hardware record.
//
// Owns the module globals of phys.h and the operations that only set them (window, cursor,
// attribute, scrolling switch, text info). Drawing lives in phys_write.cpp and phys_clear.cpp,
// rectangles in phys_blocks.cpp, and showing the page in phys_present.cpp.
#include <algorithm>

#include "platform/console.h"
#include "platform/page_mirror.h"
#include "screen/phys.h"
#include "screen/phys_internal.h"

uint8_t phys_buffer[PHYS_PAGE_BYTES];
uint8_t phys_page = 0;
uint8_t phys_winleft = 0, phys_wintop = 0;
uint8_t phys_winright = PHYS_COLS - 1, phys_winbottom = PHYS_ROWS - 1;
uint8_t phys_curx = 0, phys_cury = 0;
uint8_t phys_attrib = 7;
uint8_t phys_scroll = 1;
uint8_t phys_curon = 1;

namespace gh::screen::detail {

phys_hw_cursor hw_cursor = {0, 0, 0};

uint32_t changes = 0;

namespace {

// Where a hidden cursor is parked: one past the screen's last row and column.
constexpr uint8_t kParkedRow = PHYS_ROWS;
constexpr uint8_t kParkedCol = PHYS_COLS;
}  // namespace

void ring_bell()
{
    gh::platform::console().bell();
    if (auto *mirror = gh::platform::page_mirror()) mirror->bell();
}

void blank_cells(int offset, int width, uint8_t attrib)
{
    uint8_t *p = phys_buffer + offset;
    for (int i = 0; i < width; ++i) {
        *p++ = ' ';
        *p++ = attrib;
    }
}

}  // namespace gh::screen::detail

using namespace gh::screen::detail;

const phys_hw_cursor &phys_hardware_cursor() { return hw_cursor; }

uint32_t phys_changes() { return change_count(); }

void phys_init()
{
    phys_page = 0;
    phys_winleft = 0;
    phys_wintop = 0;
    phys_winright = PHYS_COLS - 1;
    phys_winbottom = PHYS_ROWS - 1;
    phys_attrib = 7;
    phys_scroll = 1;
    phys_clrscr();
    phys_curon = 0;
    hw_cursor.hidden = 1;
    phys_cursor(1);
}

void phys_getcursor() { get_cursor(); }

void phys_update_cursor() { update_cursor(); }

void phys_window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom)
{
    // Corners off the screen are brought onto it; a reversed rectangle leaves the window as
    // it was, since no window could be made of it.
    left = std::clamp<uint8_t>(left, 1, PHYS_COLS);
    right = std::clamp<uint8_t>(right, 1, PHYS_COLS);
    top = std::clamp<uint8_t>(top, 1, PHYS_ROWS);
    bottom = std::clamp<uint8_t>(bottom, 1, PHYS_ROWS);
    if (right >= left && bottom >= top) {
        phys_winleft = static_cast<uint8_t>(left - 1);
        phys_wintop = static_cast<uint8_t>(top - 1);
        phys_winright = static_cast<uint8_t>(right - 1);
        phys_winbottom = static_cast<uint8_t>(bottom - 1);
    }
    clamp_cursor(window());
    phys_update_cursor();
}

void phys_gotoxy(uint8_t x, uint8_t y)
{
    phys_curx = static_cast<uint8_t>(x - 1);
    phys_cury = static_cast<uint8_t>(y - 1);
    clamp_cursor(window());
    phys_update_cursor();
}

void phys_setattrib(uint8_t attrib) { phys_attrib = attrib; }

void phys_setscroll(uint8_t flag) { phys_scroll = flag; }

void phys_cursor(uint8_t flag)
{
    const uint8_t on = flag ? 1 : 0;
    if (on == (phys_curon ? 1 : 0)) return;
    phys_curon = on;
    hw_cursor.hidden = on ? 0 : 1;
    mark_changed();
    if (on) {
        phys_update_cursor();
    } else {
        hw_cursor.row = kParkedRow;
        hw_cursor.col = kParkedCol;
    }
}

void phys_gettextinfo(phys_text_info *info)
{
    const Window w = window();
    info->winleft = static_cast<uint8_t>(w.left + 1);
    info->wintop = static_cast<uint8_t>(w.top + 1);
    info->winright = static_cast<uint8_t>(phys_winright + 1);
    info->winbottom = static_cast<uint8_t>(phys_winbottom + 1);
    info->attrib = phys_attrib;
    info->curx = static_cast<uint8_t>(phys_curx + 1);
    info->cury = static_cast<uint8_t>(phys_cury + 1);
}
