// phys_blocks.cpp: rectangles of cells: saving, restoring, moving, and framed boxes.
//
// A saved block is w x h cells of two bytes (character, attribute), row by row from the
// top-left, exactly as in the page. Rectangles are window-relative and 1-based. Saving and
// restoring are not confined to the window (the status line and the shell reach past it) but
// are clipped to the screen cell by cell: a cell off the screen is skipped when restoring and
// saved as a grey blank, so the block keeps its layout and nothing outside the page is touched.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "screen/phys.h"
#include "screen/phys_internal.h"

using namespace gh::screen::detail;

namespace {

// Frame of phys_createwin: single horizontal lines, double vertical ones.
constexpr uint8_t kTopLeft = 0xD6;     // ╓
constexpr uint8_t kTopRight = 0xB7;    // ╖
constexpr uint8_t kBottomLeft = 0xD3;  // ╙
constexpr uint8_t kBottomRight = 0xBD; // ╜
constexpr uint8_t kHorizontal = 0xC4;  // ─
constexpr uint8_t kVertical = 0xBA;    // ║

constexpr uint8_t kOffScreenChar = ' ';
constexpr uint8_t kOffScreenAttrib = 7;

// The frame-row buffer of phys_createwin.
char frame_row[PHYS_WORKBUF_CHARS + 1];

// Scratch for phys_movetext: a moved rectangle lies inside the window, so it never holds more
// than one page.
std::array<uint8_t, PHYS_PAGE_BYTES> move_block;

bool on_screen(int col, int row) { return col >= 0 && col < PHYS_COLS && row >= 0 && row < PHYS_ROWS; }

// Walks the rectangle's cells; op(page offset or -1 when off the screen, block offset).
template <typename Op>
void for_each_cell(int left, int top, int right, int bottom, Op op)
{
    const Window w = window();
    std::size_t at = 0;
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col, at += 2) {
            const int abs_col = w.left + col - 1;
            const int abs_row = w.top + row - 1;
            op(on_screen(abs_col, abs_row) ? cell_offset(abs_col, abs_row) : -1, at);
        }
    }
}

// Writes count copies of ch with phys_cputs (count is at most the frame-row buffer's length).
void put_run(uint8_t ch, int count)
{
    count = std::clamp(count, 0, PHYS_WORKBUF_CHARS);
    std::memset(frame_row, ch, static_cast<std::size_t>(count));
    frame_row[count] = '\0';
    phys_cputs(frame_row);
}

}  // namespace

int phys_gettext(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t *block)
{
    for_each_cell(left, top, right, bottom, [block](int page, std::size_t at) {
        block[at] = page < 0 ? kOffScreenChar : phys_buffer[page];
        block[at + 1] = page < 0 ? kOffScreenAttrib : phys_buffer[page + 1];
    });
    return 1;
}

int phys_puttext(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, const uint8_t *block)
{
    for_each_cell(left, top, right, bottom, [block](int page, std::size_t at) {
        if (page < 0) return;
        phys_buffer[page] = block[at];
        phys_buffer[page + 1] = block[at + 1];
    });
    mark_changed();
    return 1;
}

int phys_movetext(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t destleft,
                  uint8_t desttop)
{
    const Window w = window();
    const auto in_cols = [&w](int x) { return x >= 1 && x <= w.width; };
    const auto in_rows = [&w](int y) { return y >= 1 && y <= w.height; };
    // A reversed rectangle has no cells to move; it is refused like one outside the window.
    if (right < left || bottom < top) return 0;
    if (!in_cols(left) || !in_cols(right) || !in_cols(destleft)) return 0;
    if (!in_rows(top) || !in_rows(bottom) || !in_rows(desttop)) return 0;
    const int destright = destleft + right - left;
    const int destbottom = desttop + bottom - top;
    if (!in_cols(destright) || !in_rows(destbottom)) return 0;

    phys_gettext(left, top, right, bottom, move_block.data());
    phys_puttext(destleft, desttop, static_cast<uint8_t>(destright),
                 static_cast<uint8_t>(destbottom), move_block.data());
    return 1;
}

uint8_t *phys_createwin(int16_t left, int16_t top, int16_t right, int16_t bottom,
                        uint8_t frame_attrib, const char *title, uint8_t title_attrib)
{
    // A box must lie in the window and have room for its frame; anything else would be drawn
    // clamped onto the window's edges, so it is refused like a box without memory.
    const Window w = window();
    if (left < 1 || top < 1 || right > w.width || bottom > w.height) return nullptr;
    if (right - left < 1 || bottom - top < 1) return nullptr;

    const auto bytes = static_cast<std::size_t>(right - left + 1) *
                       static_cast<std::size_t>(bottom - top + 1) * 2;
    auto *block = new (std::nothrow) uint8_t[bytes];
    if (!block) return nullptr;
    const auto l = static_cast<uint8_t>(left), t = static_cast<uint8_t>(top);
    const auto r = static_cast<uint8_t>(right), b = static_cast<uint8_t>(bottom);
    phys_gettext(l, t, r, b, block);

    const int inner = right - left - 1;
    // A title longer than the frame's inside is cut there, so the corners stay in place.
    const int title_len =
        title ? static_cast<int>(std::min<std::size_t>(std::strlen(title), inner)) : 0;
    const int lead = (inner - title_len) / 2;
    const int trail = inner - title_len - lead;

    phys_gotoxy(l, t);
    phys_setattrib(frame_attrib);
    phys_putch(kTopLeft);
    put_run(kHorizontal, lead);
    phys_setattrib(title_attrib);
    std::memcpy(frame_row, title ? title : "", static_cast<std::size_t>(title_len));
    frame_row[title_len] = '\0';
    phys_cputs(frame_row);
    phys_setattrib(frame_attrib);
    put_run(kHorizontal, trail);
    phys_putch(kTopRight);

    frame_row[0] = static_cast<char>(kVertical);
    std::memset(frame_row + 1, ' ', static_cast<std::size_t>(inner));
    frame_row[inner + 1] = static_cast<char>(kVertical);
    frame_row[inner + 2] = '\0';
    for (int row = top + 1; row <= bottom - 1; ++row) {
        phys_gotoxy(l, static_cast<uint8_t>(row));
        phys_cputs(frame_row);
    }

    phys_gotoxy(l, b);
    phys_putch(kBottomLeft);
    put_run(kHorizontal, inner);
    phys_putch(kBottomRight);
    return block;
}

void phys_delwin(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t *block)
{
    if (!block) return;
    phys_puttext(static_cast<uint8_t>(std::clamp<int16_t>(left, 0, 255)),
                 static_cast<uint8_t>(std::clamp<int16_t>(top, 0, 255)),
                 static_cast<uint8_t>(std::clamp<int16_t>(right, 0, 255)),
                 static_cast<uint8_t>(std::clamp<int16_t>(bottom, 0, 255)), block);
    delete[] block;
}
