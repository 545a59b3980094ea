// test_keys.cpp: terminal input to PC key codes, as tables of cases.
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include <curses.h>

namespace gh::platform {
namespace {

// Checks how characters and curses key codes become PC key codes, first through the single-value
// functions and then through KeyDecoder, which also joins an ESC with the key after it. A PC key
// code holds the scan code in its high byte and the character in its low byte, and -1 means that
// there is no key. The decoder tests replace the terminal with a queue of events, so no real
// waiting takes place.
struct CharCase {
    char32_t ch;
    int pc;
};

TEST(KeysTest, PlainCharactersGiveTheirUsScanCodeAndCharacter) {
    // Shift changes the low byte only: 'a' is 0x1E61 and 'A' is 0x1E41, both from scan code 0x1E.
    // The pairs of signs follow the US layout, so '2' and '@' share a key.
    const CharCase cases[] = {
        {'a', 0x1E61}, {'A', 0x1E41}, {'h', 0x2368}, {'z', 0x2C7A}, {'Q', 0x1051},
        {'1', 0x0231}, {'!', 0x0221}, {'0', 0x0B30}, {')', 0x0B29}, {'-', 0x0C2D},
        {'_', 0x0C5F}, {'=', 0x0D3D}, {'+', 0x0D2B}, {'[', 0x1A5B}, {'}', 0x1B7D},
        {';', 0x273B}, {':', 0x273A}, {'\'', 0x2827}, {'"', 0x2822}, {'`', 0x2960},
        {'~', 0x297E}, {'\\', 0x2B5C}, {'|', 0x2B7C}, {',', 0x332C}, {'<', 0x333C},
        {'.', 0x342E}, {'>', 0x343E}, {'/', 0x352F}, {'?', 0x353F}, {' ', 0x3920},
        {'@', 0x0340}, {'^', 0x075E}, {'*', 0x092A},
    };
    for (auto [ch, pc] : cases) EXPECT_EQ(pc_key_of_char(ch), pc) << "character " << char(ch);
}

TEST(KeysTest, ControlCharactersAndEditingKeys) {
    // A control letter keeps the scan code of its letter with the control character below it:
    // Ctrl-A is 0x1E from 'a' and 0x01. Codes 8, 9, 13 and 27 belong to keys of their own and must
    // not come out as Ctrl-H, Ctrl-I, Ctrl-M or Ctrl-[.
    const CharCase cases[] = {
        {13, 0x1C0D},   // Enter
        {27, 0x011B},   // ESC
        {8, 0x0E08},    // Backspace as ^H
        {127, 0x0E08},  // Backspace as DEL
        {9, 0x0F09},    // Tab
        {10, 0x1C0A},   // Ctrl-Enter
        {1, 0x1E01},    // Ctrl-A
        {3, 0x2E03},    // Ctrl-C
        {11, 0x250B},   // Ctrl-K
        {24, 0x2D18},   // Ctrl-X
        {26, 0x2C1A},   // Ctrl-Z
        {0, 0x0300},    // Ctrl-2
        {28, 0x2B1C}, {29, 0x1B1D}, {30, 0x071E}, {31, 0x0C1F},
    };
    for (auto [ch, pc] : cases) EXPECT_EQ(pc_key_of_char(ch), pc) << "character " << int(ch);
}

TEST(KeysTest, CharactersBeyondAsciiGoThroughCodePage437) {
    // Such a character has no US key, so the scan code is 0 and the low byte is its code page 437
    // byte.
    EXPECT_EQ(pc_key_of_char(U'\u00E9'), 0x0082);  // é
    EXPECT_EQ(pc_key_of_char(U'\u00C7'), 0x0080);  // Ç
    EXPECT_EQ(pc_key_of_char(U'\u2592'), 0x00B1);  // ▒
    EXPECT_EQ(pc_key_of_char(U'\u20AC'), -1);      // € is not in code page 437
    EXPECT_EQ(pc_key_of_char(U'\U0001F600'), -1);
}

TEST(KeysTest, AltKeys) {
    // Alt leaves the low byte 0, and the case of a letter makes no difference. The digit row has
    // separate codes from 0x78 up, not its plain scan codes: '1' is 0x02 when typed alone but 0x78
    // with Alt.
    const CharCase cases[] = {
        {'c', 0x2E00}, {'C', 0x2E00}, {'h', 0x2300}, {'l', 0x2600}, {'j', 0x2400},
        {'k', 0x2500}, {'d', 0x2000}, {'n', 0x3100}, {'a', 0x1E00}, {'z', 0x2C00},
        {'1', 0x7800}, {'9', 0x8000}, {'0', 0x8100}, {'-', 0x8200}, {'=', 0x8300},
        {'[', -1},     {' ', -1},     {U'\u00E9', -1},
    };
    for (auto [ch, pc] : cases) EXPECT_EQ(pc_alt_key_of_char(ch), pc) << "Alt-" << char(ch);
}

TEST(KeysTest, CursesKeyCodes) {
    // The function keys come in runs of ten, each counting up from its own base: KEY_F(22) is 9
    // past KEY_F(13), and 0x54 + 9 = 0x5D. F11 and F12 fall outside their run and have codes of
    // their own.
    const std::pair<int, int> cases[] = {
        {KEY_F(1), 0x3B00},  {KEY_F(2), 0x3C00},  {KEY_F(9), 0x4300},  {KEY_F(10), 0x4400},
        {KEY_F(11), 0x8500}, {KEY_F(12), 0x8600}, {KEY_F(13), 0x5400}, {KEY_F(22), 0x5D00},
        {KEY_F(25), 0x5E00}, {KEY_F(34), 0x6700}, {KEY_F(49), 0x6800}, {KEY_F(58), 0x7100},
        {KEY_UP, 0x4800},    {KEY_DOWN, 0x5000},  {KEY_LEFT, 0x4B00},  {KEY_RIGHT, 0x4D00},
        {KEY_HOME, 0x4700},  {KEY_END, 0x4F00},   {KEY_PPAGE, 0x4900}, {KEY_NPAGE, 0x5100},
        {KEY_IC, 0x5200},    {KEY_DC, 0x5300},    {KEY_BACKSPACE, 0x0E08},
        {KEY_ENTER, 0x1C0D}, {KEY_BTAB, 0x0F00},  {KEY_RESIZE, -1},    {KEY_MOUSE, -1},
        {KEY_F(37), -1},
    };
    for (auto [key, pc] : cases) EXPECT_EQ(pc_key_of_curses(key), pc) << "KEY code " << key;
    EXPECT_EQ(pckey::f(1), 0x3B00);
    EXPECT_EQ(pckey::f(10), 0x4400);
}

// A source that hands out queued events, then none.
class QueueSource : public InputSource {
public:
    std::deque<InputEvent> events;
    InputEvent read_now() override {
        // A default event stands for no input at the moment, which the decoder reports as -1.
        if (events.empty()) return {};
        InputEvent e = events.front();
        events.pop_front();
        return e;
    }
};

InputEvent ch(uint32_t c) { return {InputEvent::Kind::character, c}; }
InputEvent key(int k) { return {InputEvent::Kind::key, static_cast<uint32_t>(k)}; }

std::vector<int> decode_all(std::initializer_list<InputEvent> input, bool meta = false) {
    QueueSource src;
    src.events.assign(input);
    KeyDecoder dec(meta);
    std::vector<int> out;
    // Input without a key code is dropped inside next, so a negative result means that the queue
    // is empty, not that one event was unknown.
    for (int k; (k = dec.next(src)) >= 0;) out.push_back(k);
    EXPECT_EQ(dec.next(src), -1) << "the decoder stays empty once the input is";
    return out;
}

TEST(KeyDecoderTest, EscapeSequences) {
    struct Case {
        const char *what;
        std::initializer_list<InputEvent> input;
        std::vector<int> keys;
    };
    // ESC joins the next event only if that one has an Alt code. Otherwise both keys are owed and
    // come out in order: ESC and '[' give 0x011B, then 0x1A5B on the following call.
    const Case cases[] = {
        {"ESC h is Alt-H", {ch(27), ch('h')}, {0x2300}},
        {"ESC C is Alt-C", {ch(27), ch('C')}, {0x2E00}},
        {"lone ESC", {ch(27)}, {0x011B}},
        {"two ESCs are two ESCs", {ch(27), ch(27)}, {0x011B, 0x011B}},
        {"ESC before a key without Alt code", {ch(27), ch('[')}, {0x011B, 0x1A5B}},
        {"ESC before a function key", {ch(27), key(KEY_F(9))}, {0x011B, 0x4300}},
        {"ESC after a letter", {ch('x'), ch(27)}, {0x2D78, 0x011B}},
        {"keys in a row", {key(KEY_F(9)), ch(27), ch('h'), key(KEY_UP), ch('\r')},
         {0x4300, 0x2300, 0x4800, 0x1C0D}},
        {"unknown input is dropped", {key(KEY_RESIZE), ch(U'\u20AC'), ch('a')}, {0x1E61}},
    };
    for (const auto &c : cases) EXPECT_EQ(decode_all(c.input), c.keys) << c.what;
}

TEST(KeyDecoderTest, MetaBitOnlyWhenAskedFor) {
    // With the meta option the high bit means Alt: 0xE8 is 'h' with 0x80 set. Without it the same
    // range holds ordinary characters, as the next line shows with 0xE9.
    EXPECT_EQ(decode_all({ch(0x80 | 'h')}, true), std::vector<int>{0x2300});
    EXPECT_EQ(decode_all({ch(0xE9)}, false), std::vector<int>{0x0082});           // é
}

TEST(KeyDecoderTest, AltKeyArrivingLaterIsAPlainEscThenTheKey) {
    // The source has already waited the escape delay when it hands out a lone ESC; a letter
    // typed afterwards is a key of its own.
    QueueSource src;
    KeyDecoder dec;
    src.events = {ch(27)};
    EXPECT_EQ(dec.next(src), 0x011B);
    // The same decoder is used before and after this point, so it must not hold on to the ESC it
    // has already given out, or the 'h' below would turn into Alt-H.
    EXPECT_EQ(dec.next(src), -1);
    src.events = {ch('h')};
    EXPECT_EQ(dec.next(src), 0x2368);
}

}  // namespace
}  // namespace gh::platform
