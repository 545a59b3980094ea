// output.cpp: the output primitives: bytes, characters, repeats, colour, cursor and screen
// clearing, each sent to the caller in the caller's terminal language (AVATAR checked before
// ANSI) and mirrored on the local screen. Formatted output is printf.cpp's; how bytes reach
// the caller is the serial layer's; how the local screen takes control characters is the
// screen driver's.
#include "terminal/output.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/session_link.h"
#include "gatehouse.h"
#include "platform/clock.h"
#include "screen/phys.h"
#include "serial/caller_terminal.h"
#include "serial/com.h"
#include "core/kernel_state.h"
#include "core/session_state.h"

namespace {

constexpr std::string_view FORM_FEED = "\x0C";
// A UTF-8 caller's terminal is a modern one, which takes a form feed as a line feed.
constexpr std::string_view HOME_AND_CLEAR = "\x1B[H\x1B[2J";
constexpr std::string_view RIP_RESET_WINDOWS = "!|*";
constexpr std::string_view RIP_TEXT_WINDOW = "!|w0000270M12";
constexpr char AVT_COMMAND = 0x16;
constexpr char AVT_SET_ATTRIB = 0x01;
constexpr char AVT_GOTO = 0x08;
constexpr char AVT_REPEAT = 0x19;
constexpr char ESC = 0x1B;
constexpr int16_t NO_COLOUR = -1;
constexpr uint8_t ATTR_FLASH = 0x80;
constexpr uint8_t ATTR_BRIGHT = 0x08;
constexpr char USER_WANTS_CLEAR = 0x02;

// PC colour number 0-7 -> ANSI foreground; the background is the same plus 10.
constexpr std::array<int, 8> ibm2ansii{30, 34, 32, 36, 31, 35, 33, 37};

// The longest sequence gh_set_attrib builds: ESC [ 0 ; 5 ; 1 ; 3x ; 4x m.
constexpr size_t SGR_MAX = 16;
// "ESC [ row ; col H" with two 16-bit numbers.
constexpr size_t CUP_MAX = 2 + 6 + 1 + 6 + 1;
// Room for 255 repeats and the NUL.
constexpr size_t REPEAT_BUF = 256;
// gh_disp takes a 16-bit count; longer strings go in pieces of this size.
constexpr size_t DISP_CHUNK = UINT16_MAX;

void ensure_session() {
    gh::core::ensure_session();
}

void send(std::string_view bytes) {
    gh_disp(bytes.data(), static_cast<uint16_t>(bytes.size()), FALSE);
}

// Appends decimal digits without leading zeros; negative values are sent as 0 (see
// gh_set_cursor).
template <size_t N>
void append_number(std::array<char, N> &buf, size_t &len, int value) {
    if (value < 0) value = 0;
    char digits[6];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 6);
    while (n > 0 && len < N) buf[len++] = digits[--n];
}

// One ANSI SGR sequence being built: the first parameter opens it with ESC [, later ones are
// separated by ';'.
class SgrSequence {
public:
    void add_to_sequence(int param) {
        if (!_yet) {
            buf_[len_++] = ESC;
            buf_[len_++] = '[';
            _yet = true;
        } else {
            buf_[len_++] = ';';
        }
        append_number(buf_, len_, param);
    }
    // Closes the sequence; empty when no parameter was added.
    std::string_view finish() {
        if (!_yet) return {};
        buf_[len_++] = 'm';
        return {buf_.data(), len_};
    }

private:
    std::array<char, SGR_MAX> buf_{};
    size_t len_ = 0;
    bool _yet = false;  // the sequence has its first parameter
};

void set_attrib_avatar(int16_t a) {
    if (a == gh_control.gh_cur_attrib && !gh_control.gh_full_colour) return;
    gh_control.gh_cur_attrib = a;
    phys_setattrib(static_cast<uint8_t>(a));
    const std::array<char, 3> code{AVT_COMMAND, AVT_SET_ATTRIB, static_cast<char>(a)};
    send({code.data(), code.size()});
}

void set_attrib_ansi(int16_t a) {
    int16_t cur = gh_control.gh_cur_attrib;
    bool full_colour = gh_control.gh_full_colour != 0;
    // Bright and flashing can only be turned off by a reset, which also resets the colours.
    bool turns_off = cur != NO_COLOUR && (((cur & ATTR_FLASH) && !(a & ATTR_FLASH)) ||
                                          ((cur & ATTR_BRIGHT) && !(a & ATTR_BRIGHT)));
    if (turns_off) cur = gh_control.gh_cur_attrib = NO_COLOUR;
    bool unknown = cur == NO_COLOUR;

    SgrSequence seq;
    if (unknown || full_colour) {
        seq.add_to_sequence(0);
        if (a & ATTR_FLASH) seq.add_to_sequence(5);
        if (a & ATTR_BRIGHT) seq.add_to_sequence(1);
    } else {
        if ((a ^ cur) & ATTR_FLASH) seq.add_to_sequence(5);
        if ((a ^ cur) & ATTR_BRIGHT) seq.add_to_sequence(1);
    }
    if (unknown || full_colour || ((a ^ cur) & 0x07)) seq.add_to_sequence(ibm2ansii[a & 0x07]);
    if (unknown || full_colour || ((a ^ cur) & 0x70))
        seq.add_to_sequence(ibm2ansii[(a & 0x70) >> 4] + 10);
    if (auto bytes = seq.finish(); !bytes.empty()) send(bytes);
    gh_control.gh_cur_attrib = a;
    phys_setattrib(static_cast<uint8_t>(a));
}

bool clearing_refused() {
    return !gh_control.gh_always_clear && !(gh_control.user_attribute & USER_WANTS_CLEAR) &&
           (gh_control.gh_extended_info || gh_control.gh_info_type == GH_INFO_CUSTOM);
}

}  // namespace

void gh_disp(const char *bytes, uint16_t count, char local_echo) {
    ensure_session();
    if (!bytes) count = 0;
    gh::core::run_kernel();
    if (gh_control.baud != 0) _com_send_buf(reinterpret_cast<const uint8_t *>(bytes), count);
    if (local_echo)
        for (uint16_t i = 0; i < count; ++i) phys_putch(static_cast<uint8_t>(bytes[i]));
    gh::core::run_kernel();
}

void gh_disp_str(const char *string) {
    ensure_session();
    gh::serial::OutputBatch batch;
    if (!string) string = "";
    size_t len = std::strlen(string);
    // A string longer than gh_disp's 16-bit count goes to the caller in pieces, so both sides
    // get all of it.
    size_t done = 0;
    do {
        size_t piece = std::min(len - done, DISP_CHUNK);
        gh_disp(string + done, static_cast<uint16_t>(piece), FALSE);
        done += piece;
    } while (done < len);
    phys_cputs(string);
}

void gh_putch(char ch) {
    ensure_session();
    phys_putch(static_cast<uint8_t>(ch));
    _remotechar(ch);
}

void _remotechar(char ch) {
    if (gh_control.baud != 0) _com_sendchar(static_cast<uint8_t>(ch));
    uint32_t now = gh::platform::clock().ticks();
    if (now < _last_kernel || now - _last_kernel >= KERNEL_THROTTLE_TICKS) gh::core::run_kernel();
}

void gh_repeat(char ch, uint8_t count) {
    ensure_session();
    if (count == 0) return;
    std::array<char, REPEAT_BUF> run{};
    std::memset(run.data(), ch, count);
    run[count] = '\0';
    phys_cputs(run.data());
    if (gh_control.user_avatar) {
        const std::array<char, 3> code{AVT_REPEAT, ch, static_cast<char>(count)};
        send({code.data(), code.size()});
    } else {
        send({run.data(), count});
    }
}

void gh_set_attrib(int16_t attribute) {
    ensure_session();
    if (attribute == NO_COLOUR) return;
    if (gh_control.user_avatar)
        set_attrib_avatar(attribute);
    else if (gh_control.user_ansi)
        set_attrib_ansi(attribute);
    else
        gh_control.gh_error = GH_ERR_NOGRAPH;
}

void gh_clr_scr(void) {
    ensure_session();
    if (clearing_refused()) return;
    gh::serial::OutputBatch batch;
    if (gh_control.user_rip) {
        send(RIP_RESET_WINDOWS);
        if (!gh_control.gh_default_rip_win) send(RIP_TEXT_WINDOW);
    }
    send(gh::serial::caller_charset() == gh::serial::Charset::utf8 ? HOME_AND_CLEAR : FORM_FEED);
    phys_clrscr();
    // The caller's terminal may have reset its colour with the clear: send it again in full.
    int16_t colour = gh_control.gh_cur_attrib;
    gh_control.gh_cur_attrib = NO_COLOUR;
    gh_set_attrib(colour);
}

void gh_set_cursor(int16_t row, int16_t column) {
    ensure_session();
    // A position below 1 is reported but still carried out; the local driver keeps the cursor
    // inside its window.
    if (row < 1 || column < 1) gh_control.gh_error = GH_ERR_PARAM;
    if (gh_control.user_avatar) {
        phys_gotoxy(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
        const std::array<char, 4> code{AVT_COMMAND, AVT_GOTO, static_cast<char>(row),
                                       static_cast<char>(column)};
        send({code.data(), code.size()});
    } else if (gh_control.user_ansi) {
        // A negative number has no place in the sequence; it goes as 0, which an ANSI
        // terminal takes as the first row or column.
        std::array<char, CUP_MAX> cup{};
        size_t len = 0;
        cup[len++] = ESC;
        cup[len++] = '[';
        append_number(cup, len, row);
        cup[len++] = ';';
        append_number(cup, len, column);
        cup[len++] = 'H';
        send({cup.data(), len});
        phys_gotoxy(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
    } else {
        gh_control.gh_error = GH_ERR_NOGRAPH;
    }
}
