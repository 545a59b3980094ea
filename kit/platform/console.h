// console.h: the sysop's console behind one interface.
//
// The local screen driver keeps the 80x25 cell page in memory; a Console shows that page on
// the sysop's terminal and reads the sysop's keys as 16-bit PC key codes (scan code in the
// high byte, character in the low byte; 0 in the low byte for Alt, function and cursor keys).
// Two back ends: the ncursesw presenter on a real terminal, and headless (nothing shown, no
// key ever arrives). The session start chooses one with console_open(); until then the
// console is headless.
#pragma once

#include <cstdint>

namespace gh::platform {

// What the presenter shows: the cell page and the cursor.
struct ScreenImage {
    const uint8_t *cells;   // 25 rows of 80 cells, character byte then attribute byte
    int cursor_x;           // 0-based absolute column
    int cursor_y;           // 0-based absolute row
    bool cursor_visible;
};

class Console {
public:
    virtual ~Console() = default;
    // Shows the image; may skip the drawing when it redrew less than ~30 ms ago, unless force.
    virtual void present(const ScreenImage &image, bool force) = 0;
    // The next key typed by the sysop, or -1 when none is waiting. Never blocks.
    virtual int read_key() = 0;
    // Descriptor that becomes readable when a key may be waiting; -1 when there is none.
    virtual int poll_fd() const = 0;
    // Rings the console's bell.
    virtual void bell() = 0;
    // Steps aside so a child program can use the terminal, and comes back afterwards.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Leaves the terminal as it was found.
    virtual void close() = 0;
};

// The console in use (headless until one is opened or installed).
Console &console();
// Installs a console (not owned); nullptr puts the headless one back. Used by tests.
void set_console(Console *c);

}  // namespace gh::platform
