// test_cp437.cpp: the CP437 glyph table and the UTF-8 encoder.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cp437.h"

using gh::platform::cp437_to_unicode;
using gh::platform::utf8_append;
using gh::platform::utf8_encode;

// Checks the code page 437 table in both directions and the UTF-8 encoder next to it. Spot values
// pin single entries, a sweep over the 256 bytes pins the shape of the whole table, and the
// reverse tests feed forward results back in, so a wrong forward entry can make them fail too.
TEST(Cp437, KnownGlyphs)
{
    const struct {
        uint8_t byte;
        char32_t cp;
    } cases[] = {
        {0x00, 0x0020}, {0x01, 0x263A}, {0x07, 0x2022}, {0x09, 0x25CB}, {0x0A, 0x25D9},
        {0x0C, 0x2640}, {0x0D, 0x266A}, {0x16, 0x25AC}, {0x1A, 0x2192}, {0x1B, 0x2190},
        {0x1F, 0x25BC}, {0x20, 0x0020}, {'A', U'A'},    {0x7E, U'~'},   {0x7F, 0x2302},
        {0x80, 0x00C7}, {0xB0, 0x2591}, {0xB3, 0x2502}, {0xBA, 0x2551}, {0xC4, 0x2500},
        {0xD6, 0x2553}, {0xB7, 0x2556}, {0xD3, 0x2559}, {0xBD, 0x255C}, {0xDB, 0x2588},
        {0xE1, 0x00DF}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
    };
    for (const auto &c : cases) EXPECT_EQ(static_cast<uint32_t>(cp437_to_unicode(c.byte)), static_cast<uint32_t>(c.cp)) << int(c.byte);
}

TEST(Cp437, ControlBytesAreGlyphsAndEveryOtherByteIsItsOwn)
{
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = cp437_to_unicode(static_cast<uint8_t>(b));
        // These bytes must give a graphic sign, never a raw control code, so the bound 0xA0 lies
        // above both the C0 and the C1 range: 0x07 gives 0x2022, not 0x0007.
        if ((b >= 0x01 && b < 0x20) || b == 0x7F) {
            EXPECT_GE(static_cast<uint32_t>(cp), 0xA0u) << b;
        } else if (b >= 0x20 && b < 0x7F) {
            EXPECT_EQ(static_cast<uint32_t>(cp), static_cast<uint32_t>(b));
        }
        // The set drops duplicates, so two bytes sharing a glyph show up as a smaller count. That
        // is the only check this loop makes on 0x80 and above.
        seen.insert(cp);
    }
    // 0x00 and 0x20 are both a blank; every other byte has a glyph of its own.
    EXPECT_EQ(seen.size(), 255u);
}

TEST(Utf8, EncodesEachLengthAndReplacesInvalidCodePoints)
{
    // 0xD800 is a surrogate and 0x110000 is one past the last code point. Neither has a UTF-8
    // form, so both come out as U+FFFD, the bytes EF BF BD.
    const struct {
        char32_t cp;
        std::string bytes;
    } cases[] = {
        {U'A', "A"},
        {0x00E9, "\xC3\xA9"},
        {0x2591, "\xE2\x96\x91"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0xD800, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto &c : cases) {
        char out[gh::platform::UTF8_MAX_BYTES];
        const std::size_t n = utf8_encode(c.cp, out);
        EXPECT_EQ(std::string(out, n), c.bytes) << std::hex << static_cast<uint32_t>(c.cp);
        std::string s = "x";
        utf8_append(s, c.cp);
        EXPECT_EQ(s, "x" + c.bytes);
    }
    std::string box;
    gh::platform::cp437_append_utf8(box, 0xC9);
    EXPECT_EQ(box, "\xE2\x95\x94");  // ╔
}

// Every glyph of the upper half maps back to its byte.
TEST(Cp437Reverse, EveryUpperHalfGlyphMapsBackToItsByte)
{
    for (int b = 0x80; b < 256; ++b)
        EXPECT_EQ(gh::platform::unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(b))), b) << b;
}

// The reverse lookup is wider than the forward table: 0x00B5 and 0x03BC both give 0xE6. It leaves
// out the lower half, so even 'A' gives -1.
TEST(Cp437Reverse, LookAlikesAndCodePointsWithoutAByte)
{
    const struct {
        char32_t cp;
        int byte;
    } cases[] = {
        {0x00FC, 0x81},  {0x00E9, 0x82},  {0x00C4, 0x8E},  {0x2554, 0xC9},  {0x2588, 0xDB},
        {0x00A0, 0xFF},  {0x00DF, 0xE1},  {0x03B2, 0xE1},  {0x00B5, 0xE6},  {0x03BC, 0xE6},
        {0x03A9, 0xEA},  {0x2126, 0xEA},  {0x03A3, 0xE4},  {0x2211, 0xE4},  {0x03C6, 0xED},
        {0x03D5, 0xED},  {0x2205, 0xED},  {0x2208, 0xEE},  {0x03B5, 0xEE},
        // No byte: the euro, Ÿ, a control byte's PC glyph (☺, ♪), C1 controls, emoji.
        {0x20AC, -1},    {0x0178, -1},    {0x263A, -1},    {0x266A, -1},    {0x0085, -1},
        {0x1F600, -1},   {U'A', -1},      {0xFFFD, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gh::platform::unicode_to_cp437(c.cp), c.byte) << std::hex << static_cast<uint32_t>(c.cp);
}
