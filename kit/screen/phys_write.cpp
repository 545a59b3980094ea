// phys_write.cpp: writing characters into the window (phys_putch, phys_cputs, phys_cprintf).
//
// BEL rings the console's bell, BS steps back without erasing, LF moves down (scrolling on the
// last row when scrolling is on), CR returns to column 1; every other byte, control bytes
// included, is a glyph. The wrap comes as soon as the last column of a row is written.
// Both writers first take the cursor from the hardware cursor when it is visible, so the next
// character goes where the sysop sees the cursor.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "screen/phys.h"
#include "screen/phys_internal.h"

using namespace gh::screen::detail;

namespace {

constexpr uint8_t kBel = 7;
constexpr uint8_t kBs = 8;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;

// The formatting buffer of phys_cprintf.
char format_buffer[PHYS_WORKBUF_CHARS + 1];

}  // namespace

void phys_putch(uint8_t ch)
{
    get_cursor();
    const Window w = window();
    clamp_cursor(w);
    switch (ch) {
    case kBel:
        ring_bell();
        break;
    case kBs:
        if (phys_curx > 0) --phys_curx;
        break;
    case kLf:
        if (phys_cury < w.height - 1)
            ++phys_cury;
        else if (phys_scroll)
            phys_scroll_primitive();
        break;
    case kCr:
        phys_curx = 0;
        break;
    default: {
        uint8_t *cell = phys_buffer + cell_offset(w.left + phys_curx, w.top + phys_cury);
        cell[0] = ch;
        cell[1] = phys_attrib;
        mark_changed();
        if (++phys_curx > w.width - 1) {
            phys_curx = 0;
            if (++phys_cury > w.height - 1) {
                phys_cury = static_cast<uint8_t>(w.height - 1);
                if (phys_scroll) phys_scroll_primitive();
            }
        }
        break;
    }
    }
    update_cursor();
}

int phys_cputs(const char *s)
{
    phys_putn(s, std::strlen(s));
    return 0;
}

void phys_putn(const char *s, std::size_t n)
{
    const uint8_t attrib = phys_attrib;
    get_cursor();
    const Window w = window();
    clamp_cursor(w);

    // A running pointer into the page; the cell address is worked out again only after a CR,
    // a wrap or a move to another row.
    int col = phys_curx;
    uint8_t *row_start = phys_buffer + cell_offset(w.left, w.top + phys_cury);
    uint8_t *p = row_start + col * 2;
    bool wrote = false;

    const auto *end = reinterpret_cast<const uint8_t *>(s) + n;
    for (auto *b = reinterpret_cast<const uint8_t *>(s); b != end; ++b) {
        switch (*b) {
        case kBel:
            ring_bell();
            break;
        case kBs:
            if (col > 0) {
                --col;
                p -= 2;
            }
            break;
        case kLf:
            if (phys_cury < w.height - 1) {
                ++phys_cury;
                row_start += PHYS_STRIDE;
                p += PHYS_STRIDE;
            } else if (phys_scroll) {
                phys_scroll_primitive();
            }
            break;
        case kCr:
            col = 0;
            p = row_start;
            break;
        default:
            p[0] = *b;
            p[1] = attrib;
            wrote = true;
            if (col == w.width - 1) {
                col = 0;
                if (phys_cury < w.height - 1) {
                    ++phys_cury;
                    row_start += PHYS_STRIDE;
                } else if (phys_scroll) {
                    phys_scroll_primitive();
                }
                p = row_start;
            } else {
                ++col;
                p += 2;
            }
            break;
        }
    }
    if (wrote) mark_changed();
    phys_curx = static_cast<uint8_t>(col);
    update_cursor();
}

void phys_cputs_glyphs(const char *s)
{
    const uint8_t attrib = phys_attrib;
    get_cursor();
    const Window w = window();
    clamp_cursor(w);
    bool wrote = false;
    for (auto *b = reinterpret_cast<const uint8_t *>(s); *b; ++b) {
        uint8_t *cell = phys_buffer + cell_offset(w.left + phys_curx, w.top + phys_cury);
        cell[0] = *b;
        cell[1] = attrib;
        wrote = true;
        if (++phys_curx > w.width - 1) {
            phys_curx = 0;
            if (++phys_cury > w.height - 1) {
                phys_cury = static_cast<uint8_t>(w.height - 1);
                if (phys_scroll) phys_scroll_primitive();
            }
        }
    }
    if (wrote) mark_changed();
    update_cursor();
}

int phys_cprintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(format_buffer, sizeof format_buffer, format, args);
    va_end(args);
    if (wanted < 0) return 0;
    // Longer output is cut at the buffer's 80 characters.
    phys_cputs(format_buffer);
    return wanted < PHYS_WORKBUF_CHARS ? wanted : PHYS_WORKBUF_CHARS;
}
