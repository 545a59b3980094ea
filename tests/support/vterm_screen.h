// vterm_screen.h: a terminal for tests, built on libvterm, that is fed bytes and asked what
// it shows.
//
// Coordinates are 0-based (row 0-24, column 0-79). Colours are given as PC colour numbers
// (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey, 8-15 bright) where
// libvterm holds an indexed colour 0-15; -1 for the terminal's default colour or any other.
// libvterm is a VT terminal: it takes form feed as a line feed and knows neither code page
// 437 nor AVATAR, so tests check raw() for those bytes. The pty harness (pty_harness.h) keeps
// one VtScreen per pty; a VtScreen can also be used alone, fed bytes by the test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace gh::test {

struct VtCell {
    std::string text;  // the cell's character in UTF-8; " " for an empty cell
    char32_t ch = U' ';
    int fg = -1;  // PC colour 0-15, or -1 (default colour, or not one of the 16)
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;

    // The PC attribute byte this cell shows: default colours count as grey on black, bold
    // brightens a foreground of 0-7, blink is bit 7.
    int pc_attribute() const;
};

// Keys a terminal encodes by its current modes (so cursor keys follow application mode).
enum class Key { enter, tab, backspace, escape, up, down, left, right, insert, del, home, end,
                 page_up, page_down };

class VtScreen {
public:
    explicit VtScreen(int rows = 25, int cols = 80);
    ~VtScreen();
    VtScreen(const VtScreen &) = delete;
    VtScreen &operator=(const VtScreen &) = delete;

    // Takes bytes the program wrote.
    void feed(std::string_view bytes);
    // Where the terminal's own answers (cursor position reports, device attributes) go; none
    // by default.
    void on_reply(std::function<void(std::string_view)> reply) { reply_ = std::move(reply); }

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // One row's text in UTF-8, trailing blanks removed.
    std::string row_text(int row) const;
    // Every row's text, each followed by '\n'.
    std::string text() const;
    VtCell cell(int row, int col) const;
    int cursor_row() const;
    int cursor_col() const;
    bool cursor_visible() const { return cursor_visible_; }
    bool alt_screen() const { return alt_screen_; }
    int bells() const { return bells_; }
    // Every byte fed so far.
    const std::string &raw() const { return raw_; }

    // The bytes this terminal sends for a key in its current modes.
    std::string key_bytes(Key key, bool shift = false, bool ctrl = false, bool alt = false);
    // The bytes for F1-F12.
    std::string function_key_bytes(int n, bool shift = false, bool ctrl = false, bool alt = false);
    // The bytes for Alt plus a character: ESC then the character.
    std::string alt_bytes(char32_t ch);

private:
    static void on_output(const char *s, size_t len, void *user);
    static int on_termprop(int prop, void *val, void *user);
    static int on_bell(void *user);
    std::string take_output();

    int rows_, cols_;
    VTerm *vt_;
    VTermScreen *screen_;
    std::string raw_;
    std::string out_;  // what the terminal sent, not yet handed on
    std::function<void(std::string_view)> reply_;
    bool cursor_visible_ = true;
    bool alt_screen_ = false;
    int bells_ = 0;
};

}  // namespace gh::test
