// console_curses.cpp: the ncursesw presenter.
//
// Data model: `shown_` is a copy of the last page drawn, so a redraw touches only the rows
// that differ from it, and a resize or a return from a child program can repaint without the
// caller. Colours: PC colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 grey, +8 bright) become curses colours through kPcToCurses; with 16 colours and
// enough pairs a pair exists for every foreground 0-15 on every background 0-7, else for
// 8 x 8 with A_BOLD for bright. Owns the terminal between open and close; the choice of
// terminal is console.cpp's, key translation keys.cpp's, the glyph table screen/cp437's.
#include "platform/console_curses.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/signals.h"
#include "platform/tty_rescue.h"
#include "platform/cp437.h"

// Last: curses.h defines macros that clash with the standard headers.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace gh::platform {
namespace {

constexpr int kCellBytes = 2;
constexpr uint64_t kEscapeLookSlackMs = 10;
constexpr int kRowBytes = kConsoleCols * kCellBytes;
constexpr int kPageBytes = kConsoleRows * kRowBytes;

constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// ASCII stand-ins for the CP437 glyphs, for a locale or font that cannot show them.
constexpr std::array<char, 256> make_standins() {
    constexpr const char *rows[16] = {
        " oo****.#o#mfdd*", "><|!PS_|^v><L-^v", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        "CueaaaaceeeiiiAA", "EaAooouuyOUcLYPf", "aiounNao?--%%!<>", "###|++++++|+++++",
        "++++-++++++++=++", "+++++++++++#####", "aBGpSsutFTOd8fen", "=+><()/~o..vn2# ",
    };
    std::array<char, 256> t{};
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            t[static_cast<size_t>(r * 16 + c)] = rows[r] ? rows[r][c] : static_cast<char>(r * 16 + c);
    t[0x7F] = '^';  // the house
    return t;
}
constexpr auto kStandins = make_standins();

enum class ColourMode { mono, eight, sixteen };

// Frees the SCREEN and the FILE streams in the order ncurses needs.
struct CursesTerminal {
    SCREEN *screen = nullptr;
    std::FILE *in = nullptr;
    std::FILE *out = nullptr;
    ~CursesTerminal() {
        if (screen) ::delscreen(screen);
        if (in) std::fclose(in);
        if (out) std::fclose(out);
    }
};

// ncurses' input through wget_wch(), one event at a time, never waiting (nodelay).
class CursesInput : public InputSource {
public:
    InputEvent read_now() override {
        for (;;) {
            wint_t wc = 0;
            int r = ::wget_wch(stdscr, &wc);
            if (r == ERR) return {};
            if (r == KEY_CODE_YES) {
                if (wc == KEY_RESIZE) {
                    resized = true;
                    continue;
                }
                return {InputEvent::Kind::key, static_cast<uint32_t>(wc)};
            }
            return {InputEvent::Kind::character, static_cast<uint32_t>(wc)};
        }
    }
    bool resized = false;
};

// The terminal's own strings that undo what the presenter set up, for the crash handler.
std::string reset_strings() {
    std::string out;
    for (const char *cap : {"rmcup", "sgr0", "cnorm"}) {
        char *s = ::tigetstr(cap);
        if (s && s != reinterpret_cast<char *>(-1)) out += s;
    }
    return out;
}

class CursesConsole final : public Console {
public:
    CursesConsole(std::unique_ptr<CursesTerminal> term, int in_fd, int out_fd, const termios &saved,
                  bool owns_fds);
    ~CursesConsole() override { close(); }

    bool present(const ScreenImage &image, bool force) override;
    int read_key() override;
    int poll_fd() const override { return term_ && !suspended_ ? in_fd_ : -1; }
    bool input_pending() const override { return term_ && !suspended_ && (maybe_input_ || decoder_.holds_input()); }
    void note_readable() override {
        maybe_input_ = true;
        look_again_ms_ = UINT64_MAX;
    }
    uint64_t input_due_ms() const override { return term_ && !suspended_ ? look_again_ms_ : UINT64_MAX; }
    uint64_t redraw_due_ms() const override { return last_draw_ms_ + kRedrawIntervalMs; }
    void bell() override;
    void notice(std::string_view text) override;
    void suspend() override;
    void resume() override;
    void close() override;

private:
    void setup_colours();
    void setup_glyphs();
    short pair_of(int fg, int bg) const;
    void draw_row(int row, const uint8_t *cells);
    void place_cursor();
    void repaint();
    int notice_row() const;
    bool notice_over_page() const { return notice_row() < kConsoleRows; }
    void draw_notice();

    std::unique_ptr<CursesTerminal> term_;
    int in_fd_;
    int out_fd_;
    termios saved_modes_;
    bool owns_fds_;
    bool suspended_ = false;
    ColourMode colour_mode_ = ColourMode::mono;
    bool pair_zero_is_grey_ = false;  // too few pairs: pair 0 stands for grey on black
    std::array<wchar_t, 256> glyphs_{};
    std::array<uint8_t, kPageBytes> shown_{};
    bool shown_valid_ = false;
    int cursor_x_ = 0, cursor_y_ = 0;
    bool cursor_visible_ = true;
    uint64_t last_draw_ms_ = 0;
    CursesInput input_;
    KeyDecoder decoder_{MB_CUR_MAX == 1};
    // The terminal may hold input: set when the wait sees the descriptor readable (and at
    // first), cleared when ncurses has nothing more. read_key() costs no system call otherwise.
    bool maybe_input_ = true;
    // ncurses may keep a lone ESC to itself until its escape delay has passed, with nothing
    // more to read on the descriptor: a read that found the terminal readable but gave no key
    // asks for one more look once that delay is over.
    uint64_t look_again_ms_ = UINT64_MAX;
    bool looked_for_escape_ = false;
    // The notice's text (printable ASCII), empty when none is shown.
    std::string notice_;
};

CursesConsole::CursesConsole(std::unique_ptr<CursesTerminal> term, int in_fd, int out_fd,
                             const termios &saved, bool owns_fds)
    : term_(std::move(term)), in_fd_(in_fd), out_fd_(out_fd), saved_modes_(saved), owns_fds_(owns_fds) {
    ::raw();  // Ctrl-C, Ctrl-Z and Ctrl-\ are the sysop's keys, not signals
    ::noecho();
    ::nonl();  // Enter arrives as CR
    ::intrflush(stdscr, FALSE);
    ::keypad(stdscr, TRUE);
    ::nodelay(stdscr, TRUE);
    ::set_escdelay(kEscapeDelayMs);
    ::leaveok(stdscr, FALSE);
    ::scrollok(stdscr, FALSE);
    setup_colours();
    setup_glyphs();
    ::werase(stdscr);
    tty_rescue_arm(out_fd_, saved_modes_, reset_strings());
    install_resize_signal();
}

void CursesConsole::setup_colours() {
    if (!::has_colors() || ::start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 16 * 8) colour_mode_ = ColourMode::sixteen;
    else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) colour_mode_ = ColourMode::eight;
    else return;
    const int fgs = colour_mode_ == ColourMode::sixteen ? 16 : 8;
    // Every combination gets a pair of its own, 1 up; a terminal with exactly 64 pairs (the
    // Linux console) has one too few, so there grey on black, the commonest, is pair 0.
    pair_zero_is_grey_ = COLOR_PAIRS <= fgs * 8;
    if (pair_zero_is_grey_) ::assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < fgs; ++fg) {
            short pair = pair_of(fg, bg);
            if (pair == 0) continue;
            short cfg = static_cast<short>(kPcToCurses[fg & 7] + (fg & 8));
            ::init_pair(pair, cfg, kPcToCurses[bg]);
        }
}

short CursesConsole::pair_of(int fg, int bg) const {
    const int fgs = colour_mode_ == ColourMode::sixteen ? 16 : 8;
    int n = bg * fgs + fg;
    if (!pair_zero_is_grey_) return static_cast<short>(n + 1);
    if (n == 7) return 0;
    return static_cast<short>(n < 7 ? n + 1 : n);
}

void CursesConsole::setup_glyphs() {
    for (int b = 0; b < 256; ++b) {
        wchar_t wc = static_cast<wchar_t>(gh::platform::cp437_to_unicode(static_cast<uint8_t>(b)));
        std::mbstate_t mb{};
        char buf[MB_LEN_MAX];
        bool showable = std::wcrtomb(buf, wc, &mb) != static_cast<size_t>(-1) && ::wcwidth(wc) == 1;
        glyphs_[static_cast<size_t>(b)] = showable ? wc : static_cast<wchar_t>(kStandins[static_cast<size_t>(b)]);
    }
}

void CursesConsole::draw_row(int row, const uint8_t *cells) {
    std::array<cchar_t, kConsoleCols> line{};
    for (int col = 0; col < kConsoleCols; ++col) {
        uint8_t ch = cells[col * kCellBytes];
        uint8_t attr = cells[col * kCellBytes + 1];
        int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
        attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
        short pair = 0;
        switch (colour_mode_) {
        case ColourMode::sixteen:
            pair = pair_of(fg, bg);
            break;
        case ColourMode::eight:
            pair = pair_of(fg & 7, bg);
            if (fg & 8) a |= A_BOLD;
            break;
        case ColourMode::mono:
            if (fg & 8) a |= A_BOLD;
            if (bg != 0) a |= A_REVERSE;
            break;
        }
        wchar_t text[2] = {glyphs_[ch], L'\0'};
        ::setcchar(&line[static_cast<size_t>(col)], text, a, pair, nullptr);
    }
    // The page stands in the top-left corner; a smaller terminal shows what fits.
    if (row < LINES) mvwadd_wchnstr(stdscr, row, 0, line.data(), std::min(kConsoleCols, COLS));
}

void CursesConsole::place_cursor() {
    bool fits = cursor_x_ >= 0 && cursor_y_ >= 0 && cursor_x_ < std::min(kConsoleCols, COLS) &&
                cursor_y_ < std::min(kConsoleRows, LINES);
    ::curs_set(cursor_visible_ && fits ? 1 : 0);
    if (fits) ::wmove(stdscr, cursor_y_, cursor_x_);
}

// The terminal's row below the page when it has one, else its bottom row.
int CursesConsole::notice_row() const {
    return LINES > kConsoleRows ? kConsoleRows : std::max(LINES - 1, 0);
}

// The notice cut at spaces into lines of the terminal's width, as many as there are rows for
// it below the page (one over the page); what does not fit is left out.
std::vector<std::string> notice_lines(const std::string &text) {
    const std::size_t width = static_cast<std::size_t>(std::max(COLS, 1));
    const std::size_t rows = LINES > kConsoleRows ? static_cast<std::size_t>(LINES - kConsoleRows) : 1;
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size() && lines.size() < rows) {
        std::size_t n = std::min(width, text.size() - at);
        if (at + n < text.size()) {
            const std::size_t space = text.rfind(' ', at + n);
            if (space != std::string::npos && space > at) n = space - at;
        }
        lines.push_back(text.substr(at, n));
        at += n;
        while (at < text.size() && text[at] == ' ') ++at;
    }
    return lines;
}

void CursesConsole::draw_notice() {
    int row = notice_row();
    for (const std::string &line : notice_lines(notice_)) {
        ::wmove(stdscr, row, 0);
        if (!notice_over_page()) ::wclrtoeol(stdscr);
        ::wattr_on(stdscr, A_REVERSE, nullptr);
        ::waddnstr(stdscr, line.c_str(), static_cast<int>(line.size()));
        ::wattr_off(stdscr, A_REVERSE, nullptr);
        ++row;
    }
}

void CursesConsole::notice(std::string_view text) {
    std::string shown;
    for (char ch : text) shown += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
    if (!term_) return;
    ::set_term(term_->screen);
    // Whatever the old notice covered comes back first.
    if (!notice_.empty() && !suspended_) {
        const int row = notice_row();
        if (!notice_over_page()) {
            for (int r = row; r < LINES; ++r) {
                ::wmove(stdscr, r, 0);
                ::wclrtoeol(stdscr);
            }
        } else if (shown_valid_) {
            draw_row(row, shown_.data() + row * kRowBytes);
        }
    }
    notice_ = shown;
    if (suspended_) return;
    draw_notice();
    place_cursor();
    ::wrefresh(stdscr);
}

bool CursesConsole::present(const ScreenImage &image, bool force) {
    // Without a terminal (or while a child program has it) there is nothing to catch up on.
    if (!term_ || suspended_ || !image.cells) return true;
    uint64_t now = clock().milliseconds();
    if (!force && shown_valid_ && now - last_draw_ms_ < kRedrawIntervalMs) return false;
    ::set_term(term_->screen);
    const bool had_page = shown_valid_;
    bool changed = !shown_valid_;
    for (int row = 0; row < kConsoleRows; ++row) {
        const uint8_t *src = image.cells + row * kRowBytes;
        uint8_t *dst = shown_.data() + row * kRowBytes;
        if (shown_valid_ && std::memcmp(src, dst, kRowBytes) == 0) continue;
        std::memcpy(dst, src, kRowBytes);
        draw_row(row, dst);
        // A notice over the page's bottom row lasts until that row changes.
        if (had_page && !notice_.empty() && notice_over_page() && row == notice_row()) notice_.clear();
        changed = true;
    }
    if (image.cursor_x != cursor_x_ || image.cursor_y != cursor_y_ ||
        image.cursor_visible != cursor_visible_)
        changed = true;
    cursor_x_ = image.cursor_x;
    cursor_y_ = image.cursor_y;
    cursor_visible_ = image.cursor_visible;
    shown_valid_ = true;
    last_draw_ms_ = now;
    if (!changed) return true;
    if (!had_page) draw_notice();  // the first page does not take a notice away
    place_cursor();
    ::wrefresh(stdscr);
    return true;
}

void CursesConsole::repaint() {
    if (!shown_valid_) return;
    ::clearok(curscr, TRUE);
    ::werase(stdscr);
    for (int row = 0; row < kConsoleRows; ++row) draw_row(row, shown_.data() + row * kRowBytes);
    draw_notice();
    place_cursor();
    ::wrefresh(stdscr);
}

int CursesConsole::read_key() {
    if (!term_ || suspended_) return -1;
    if (take_resize()) maybe_input_ = true;  // ncurses turns the signal into a resize key
    if (!maybe_input_ && !decoder_.holds_input()) return -1;
    ::set_term(term_->screen);
    int key = decoder_.next(input_);
    if (key >= 0) {
        looked_for_escape_ = false;
        // A notice over the page's bottom row has been seen once the sysop types.
        if (!notice_.empty() && notice_over_page()) notice(std::string_view());
    } else {
        maybe_input_ = false;
        if (!looked_for_escape_) {
            looked_for_escape_ = true;
            look_again_ms_ = clock().milliseconds() + kEscapeDelayMs + kEscapeLookSlackMs;
        }
    }
    if (input_.resized) {
        input_.resized = false;
        repaint();
    }
    return key;
}

void CursesConsole::bell() {
    if (!term_ || suspended_) return;
    ::set_term(term_->screen);
    ::beep();
}

void CursesConsole::suspend() {
    if (!term_ || suspended_) return;
    ::set_term(term_->screen);
    ::def_prog_mode();
    ::endwin();
    suspended_ = true;
}

void CursesConsole::resume() {
    if (!term_ || !suspended_) return;
    ::set_term(term_->screen);
    ::reset_prog_mode();
    suspended_ = false;
    maybe_input_ = true;
    repaint();
}

void CursesConsole::close() {
    if (!term_) return;
    ::set_term(term_->screen);
    if (!suspended_) ::endwin();
    tty_rescue_disarm();
    // endwin gives back the modes ncurses found; the ones saved at open are the authority.
    ::tcsetattr(out_fd_, TCSADRAIN, &saved_modes_);
    term_.reset();
    if (owns_fds_) {
        ::close(in_fd_);
        if (out_fd_ != in_fd_) ::close(out_fd_);
    }
}

bool is_dumb_terminal() {
    char *cup = ::tigetstr("cup");
    return !cup || cup == reinterpret_cast<char *>(-1);
}

}  // namespace

std::unique_ptr<Console> open_curses_console(int in_fd, int out_fd, bool owns_fds) {
    auto give_up = [&]() -> std::unique_ptr<Console> {
        if (owns_fds) {
            ::close(in_fd);
            if (out_fd != in_fd) ::close(out_fd);
        }
        return nullptr;
    };
    termios saved{};
    if (!::isatty(in_fd) || !::isatty(out_fd) || ::tcgetattr(out_fd, &saved) != 0) return give_up();
    static const bool locale_set = std::setlocale(LC_CTYPE, "") != nullptr;
    (void)locale_set;

    auto term = std::make_unique<CursesTerminal>();
    // ncurses reads and writes through the streams' descriptors; duplicates keep the
    // caller's descriptors open when the streams close.
    int in_dup = ::fcntl(in_fd, F_DUPFD_CLOEXEC, 3);
    int out_dup = ::fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
    if (in_dup >= 0) term->in = ::fdopen(in_dup, "r");
    if (out_dup >= 0) term->out = ::fdopen(out_dup, "w");
    if (!term->in || !term->out) {
        if (!term->in && in_dup >= 0) ::close(in_dup);
        if (!term->out && out_dup >= 0) ::close(out_dup);
        return give_up();
    }
    const char *type = std::getenv("TERM");
    if (!type || !*type) return give_up();
    term->screen = ::newterm(type, term->out, term->in);
    if (!term->screen) return give_up();
    ::set_term(term->screen);
    if (is_dumb_terminal()) {
        ::endwin();
        ::tcsetattr(out_fd, TCSANOW, &saved);
        return give_up();
    }
    return std::make_unique<CursesConsole>(std::move(term), in_fd, out_fd, saved, owns_fds);
}

}  // namespace gh::platform
