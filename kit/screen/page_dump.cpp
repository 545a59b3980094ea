// page_dump.cpp: writes the page as hex cells or as coloured UTF-8. Reads phys_buffer and the
// cursor; changes nothing.
#include "screen/page_dump.h"

#include <array>
#include <cstdio>

#include "platform/cp437.h"
#include "screen/phys.h"

namespace gh::screen {
using gh::platform::cp437_append_utf8;

namespace {

// PC colour number (0-7) to the ANSI colour number of the same colour.
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kSgrForeground = 30;
constexpr int kSgrBrightForeground = 90;
constexpr int kSgrBackground = 40;
constexpr int kSgrBlink = 5;

// The leading 0 clears the previous attribute, so blink or a bright colour can't carry over. For
// attr 0x1E, colour 6 maps to 3 and bit 3 makes it bright (93), background 1 maps to 4 (44),
// giving ESC[0;93;44m.
void append_sgr(std::string &out, uint8_t attr)
{
    const int fg = kPcToAnsi[attr & 0x07];
    const int bg = kPcToAnsi[(attr >> 4) & 0x07];
    out += "\x1b[0;";
    out += std::to_string(((attr & 0x08) ? kSgrBrightForeground : kSgrForeground) + fg);
    out += ';';
    out += std::to_string(kSgrBackground + bg);
    // Bit 7 is blink, not a bright background, which is why the background above keeps three bits.
    if (attr & 0x80) {
        out += ';';
        out += std::to_string(kSgrBlink);
    }
    out += 'm';
}

}  // namespace

std::string dump_cells()
{
    std::string out;
    out.reserve(PHYS_ROWS * (PHYS_COLS * 4 + 1) + 16);
    char hex[8];
    // Two bytes per cell, character then attribute; i / 2 is the cell number, so a row ends where
    // its column is PHYS_COLS - 1.
    for (int i = 0; i < PHYS_PAGE_BYTES; i += 2) {
        std::snprintf(hex, sizeof hex, "%02x%02x", phys_buffer[i], phys_buffer[i + 1]);
        out += hex;
        if ((i / 2) % PHYS_COLS == PHYS_COLS - 1) out += '\n';
    }
    char cursor[32];
    std::snprintf(cursor, sizeof cursor, "cursor %d %d\n", phys_winleft + phys_curx + 1,
                  phys_wintop + phys_cury + 1);
    out += cursor;
    return out;
}

std::string render_utf8()
{
    std::string out;
    for (int row = 0; row < PHYS_ROWS; ++row) {
        // No attribute byte equals -1, so each row's first cell emits its colours again after the
        // reset that ended the row before.
        int last_attr = -1;
        for (int col = 0; col < PHYS_COLS; ++col) {
            const uint8_t *cell = phys_buffer + row * PHYS_STRIDE + col * 2;
            if (cell[1] != last_attr) {
                append_sgr(out, cell[1]);
                last_attr = cell[1];
            }
            cp437_append_utf8(out, cell[0]);
        }
        // Resetting before the newline keeps the last cell's background from spilling past the
        // row.
        out += "\x1b[0m\n";
    }
    return out;
}

}  // namespace gh::screen
