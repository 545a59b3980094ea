// keys.h: the sysop's keys as 16-bit PC key codes.
//
// The kit's hot keys and input ring speak the PC keyboard service's language: scan code in the
// high byte, character in the low byte, 0 in the low byte for Alt, function and cursor keys.
// A terminal speaks another: characters, escape sequences, and the KEY_ codes that ncurses'
// keypad decoding makes of function and cursor keys. This file owns the translation (a US
// keyboard's scan codes). Reading the terminal is the presenter's job (console_curses.cpp);
// the translation works on InputEvents so it can be tested without a terminal.
#pragma once

#include <cstdint>

namespace gh::platform {

// PC key codes the kit refers to by name.
namespace pckey {
inline constexpr uint16_t esc = 0x011B;
inline constexpr uint16_t enter = 0x1C0D;
inline constexpr uint16_t backspace = 0x0E08;
inline constexpr uint16_t tab = 0x0F09;
inline constexpr uint16_t up = 0x4800;
inline constexpr uint16_t down = 0x5000;
inline constexpr uint16_t left = 0x4B00;
inline constexpr uint16_t right = 0x4D00;
// F1-F10: 0x3B00-0x4400.
constexpr uint16_t f(int n) { return static_cast<uint16_t>((0x3A + n) << 8); }
}  // namespace pckey

// One piece of terminal input as ncurses' wget_wch() gives it: a character (OK) or a
// KEY_ code (KEY_CODE_YES); none when nothing is waiting.
struct InputEvent {
    enum class Kind : uint8_t { none, character, key };
    Kind kind = Kind::none;
    uint32_t value = 0;
};

// PC key code of a typed character: ASCII with its US scan code, Ctrl letters, Enter,
// Backspace (both ^H and DEL), Tab, ESC; a character beyond ASCII that code page 437 holds
// gets scan code 0 and its CP437 byte (as the PC's Alt-number entry gives it). -1 when none.
int pc_key_of_char(char32_t ch);

// PC key code of Alt with that character (letters either case, digits, '-' and '='); -1 when
// the PC keyboard has none.
int pc_alt_key_of_char(char32_t ch);

// PC key code of an ncurses KEY_ code (function, cursor and editing keys); -1 when none.
int pc_key_of_curses(int key);

// Where the decoder takes its input: the next event that is already waiting, never blocking.
class InputSource {
public:
    virtual ~InputSource() = default;
    virtual InputEvent read_now() = 0;
};

// Turns a stream of input events into PC key codes. ESC followed at once by a character that
// has an Alt code is that Alt key; ESC with nothing after it is ESC itself. The source is
// expected to have waited the terminal's short escape delay after an ESC already (ncurses
// does this while it looks for a key sequence), so the decoder itself never waits. With
// meta_bit set, a byte with bit 7 set is Alt plus the byte without it (terminals that send
// the meta bit; only sensible in an 8-bit locale).
class KeyDecoder {
public:
    explicit KeyDecoder(bool meta_bit = false) : meta_bit_(meta_bit) {}
    // The next key, or -1 when no key is waiting. Input without a PC key code is dropped.
    int next(InputSource &source);
    // True when an event read ahead (after an ESC) waits to become the next key.
    bool holds_input() const { return pending_.kind != InputEvent::Kind::none; }

private:
    InputEvent take(InputSource &source);

    bool meta_bit_;
    InputEvent pending_{};  // an event read after ESC that belongs to the next key
};

}  // namespace gh::platform
