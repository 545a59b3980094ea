// console.h: the sysop's console behind one interface.
//
// The local screen driver keeps the 80x25 cell page in memory; a Console shows that page on
// the sysop's terminal and reads the sysop's keys as 16-bit PC key codes (scan code in the
// high byte, character in the low byte; 0 in the low byte for Alt, function and cursor keys).
// Two back ends: the ncursesw presenter on a real terminal, and headless (nothing shown, no
// key ever arrives). The session start chooses one with console_open(); until then the
// console is headless. The presenter itself is console_curses.h; keys.h translates keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace gh::platform {

// Size of the page a console shows.
inline constexpr int kConsoleCols = 80;
inline constexpr int kConsoleRows = 25;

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
    // Returns false when it skipped, so the caller offers the same image again later.
    virtual bool present(const ScreenImage &image, bool force) = 0;
    // The next key typed by the sysop, or -1 when none is waiting. Never blocks.
    virtual int read_key() = 0;
    // Descriptor that becomes readable when a key may be waiting; -1 when there is none.
    virtual int poll_fd() const = 0;
    // True when a key may be read without the descriptor becoming readable first (input the
    // console has already taken in, or keys a test queued): a wait then ends at once.
    virtual bool input_pending() const { return false; }
    // The event loop saw poll_fd() readable: read_key() looks at the terminal again. Until
    // then a console may answer read_key() without a system call.
    virtual void note_readable() {}
    // Monotonic milliseconds at which a redraw that present() skipped may be made; 0 when
    // whenever.
    virtual uint64_t redraw_due_ms() const { return 0; }
    // Monotonic milliseconds at which the console wants to look at its input again although
    // the descriptor stays quiet (the rest of an escape sequence that never came); UINT64_MAX
    // when never. The wait then calls note_readable().
    virtual uint64_t input_due_ms() const { return UINT64_MAX; }
    // Rings the console's bell.
    virtual void bell() = 0;
    // Shows a text that is not part of the page (an attached console's messages to its
    // sysop), replacing the one before: on the terminal's rows below the page when it has
    // them (cut at spaces into lines), else on one line over the page's bottom row until
    // that row changes or the sysop types a key. Empty text takes it away. Consoles without
    // a terminal show none; the session itself never calls it.
    virtual void notice(std::string_view /*text*/) {}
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

// Where the session's caller is, which decides the sysop's terminal.
enum class ConsoleMode {
    local,       // no caller: the terminal on standard input and output
    host_line,   // the caller is on standard input and output: the controlling terminal
                 // (/dev/tty), when there is one and it is not the caller's line
    own_device,  // the kit drives the caller's device itself: the terminal on standard
                 // input and output
};

// Opens the presenter on the sysop's terminal for the mode, closing any console opened
// before. caller_fd, when not -1, is the caller's line: a terminal that is the same device
// is never taken as the console. Returns false, leaving the console headless, when there
// is no such terminal or it cannot be driven.
bool console_open(ConsoleMode mode, int caller_fd = -1);
// Closes the opened console and leaves its terminal as it was found; the console is
// headless again. Also runs at program exit if the session end did not call it.
void console_close();

// The console in use is watched by the kit's wait (event_loop.h) from the first console()
// call on: its keys end a wait at once. A terminal that hangs up is left out of the wait
// from then on (it would report the hang-up on every poll).

// True once the wait saw the terminal of the console in use hang up.
bool console_hung_up();

}  // namespace gh::platform
