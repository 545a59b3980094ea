// page_helpers.h: reading and preparing the local screen's cell page in tests.
//
// Rows and columns here are 1-based and absolute (the screen, not the window), so a test
// states where a cell really is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "screen/phys.h"

namespace gh::test {

inline uint8_t char_at(int col, int row) { return phys_buffer[(row - 1) * PHYS_STRIDE + (col - 1) * 2]; }
inline uint8_t attr_at(int col, int row) { return phys_buffer[(row - 1) * PHYS_STRIDE + (col - 1) * 2 + 1]; }

// The characters of row (1-based) from column first to last, inclusive.
inline std::string row_text(int row, int first = 1, int last = PHYS_COLS)
{
    std::string s;
    for (int c = first; c <= last; ++c) s += static_cast<char>(char_at(c, row));
    return s;
}

// Every cell a different, recognisable value: character 'A' + (row + col) % 26, attribute
// row * 3 + col, so a moved or lost cell shows.
inline void fill_pattern()
{
    for (int r = 1; r <= PHYS_ROWS; ++r)
        for (int c = 1; c <= PHYS_COLS; ++c) {
            uint8_t *cell = phys_buffer + (r - 1) * PHYS_STRIDE + (c - 1) * 2;
            cell[0] = static_cast<uint8_t>('A' + (r + c) % 26);
            cell[1] = static_cast<uint8_t>(r * 3 + c);
        }
}

inline std::vector<uint8_t> page_copy() { return {phys_buffer, phys_buffer + PHYS_PAGE_BYTES}; }

// A console that counts bells and keeps the last image it was asked to present.
class RecordingConsole : public gh::platform::Console {
public:
    bool present(const gh::platform::ScreenImage &image, bool force) override
    {
        ++presents;
        last = image;
        last_force = force;
        return !skip_unforced || force;
    }
    int read_key() override { return -1; }
    int poll_fd() const override { return -1; }
    void bell() override { ++bells; }
    void suspend() override {}
    void resume() override {}
    void close() override {}

    int bells = 0;
    int presents = 0;
    bool skip_unforced = false;  // act like a presenter that drew too recently
    bool last_force = false;
    gh::platform::ScreenImage last{};
};

// Installs a RecordingConsole for the life of the object.
struct ScopedConsole {
    RecordingConsole console;
    ScopedConsole() { gh::platform::set_console(&console); }
    ~ScopedConsole() { gh::platform::set_console(nullptr); }
};

}  // namespace gh::test
