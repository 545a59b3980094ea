// test_charset.cpp: the CP437 <-> UTF-8 translations as tables of bytes in and bytes out: what
// the kit sends (glyphs translated; controls, ANSI and AVATAR codes with their arguments not),
// and what the caller types in either setting, whole and cut at every byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "serial/charset.h"

namespace {

using gh::serial::Cp437ToUtf8;
using gh::serial::Utf8ToCp437;

// Takes the encoder by reference, so its place in a code sequence carries on from one call to the
// next.
std::string encode(Cp437ToUtf8 &enc, const std::string &in) {
    std::string out;
    for (char c : in) {
        // One input byte can become several output bytes. put returns how many it stored, and just
        // those are appended.
        uint8_t buf[Cp437ToUtf8::kMaxBytesPerByte];
        size_t n = enc.put(static_cast<uint8_t>(c), buf);
        out.append(reinterpret_cast<char *>(buf), n);
    }
    return out;
}

// Decodes in pieces cut at the given places, then gives up what is still held.
std::string decode(bool strict, const std::string &in, const std::vector<size_t> &cuts = {}) {
    // strict chooses the utf8 setting, where a malformed byte becomes "?"; without it such bytes
    // pass through as they came.
    Utf8ToCp437 dec(strict);
    std::string out;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    // The end of the input acts as the last cut, so with no cuts there is one piece. A cut at 0 or
    // at the end gives an empty piece, which must do no harm.
    ends.push_back(in.size());
    for (size_t to : ends) {
        // A piece can put out more than its own length, because bytes held from the piece before
        // may come out with it.
        std::vector<uint8_t> buf(to - from + Utf8ToCp437::kMaxHeld);
        size_t n = dec.decode(reinterpret_cast<const uint8_t *>(in.data()) + from, to - from, buf.data());
        EXPECT_LE(n, to - from + Utf8ToCp437::kMaxHeld);
        out.append(reinterpret_cast<char *>(buf.data()), n);
        from = to;
    }
    uint8_t rest[Utf8ToCp437::kMaxHeld];
    // release fills rest before append reads it, since arguments are evaluated before the call. An
    // unfinished sequence would otherwise be missing from the result.
    out.append(reinterpret_cast<char *>(rest), dec.release(rest));
    EXPECT_EQ(dec.held(), 0u);
    return out;
}

struct EncodeCase {
    const char *what;
    // Whether the encoder recognises AVATAR codes; if not, their high argument bytes are
    // translated like other text.
    bool avatar;
    std::string in;
    std::string out;
};

TEST(Cp437ToUtf8, TranslatesGlyphsAndLeavesCodesAlone) {
    // Each AVATAR case ends in a high byte that must be translated, which shows where the
    // arguments stop. For the pattern, 0x83 is followed by three pattern bytes and 0x8A, all
    // untouched, and then 0xDB becomes a block; after 0x80 only 0x85 is passed over.
    const EncodeCase cases[] = {
        {"ASCII", false, "Hello, world!", "Hello, world!"},
        {"box drawing", false, "\xC9\xCD\xBB\xBA\xC8\xBC", "╔═╗║╚╝"},
        {"letters and blocks", false, "\x81\x82\x84\x94\xE1\xB0\xDB\xFE\xFF", "üéäöß░█■\u00A0"},
        {"controls untouched", false, std::string("\x01\x07\x08\x09\x0A\x0C\x0D\x1B\x7F\x00", 10),
         std::string("\x01\x07\x08\x09\x0A\x0C\x0D\x1B\x7F\x00", 10)},
        {"ANSI untouched", false, "\x1B[1;33;44m\xC4\x1B[2J\x1B[10;5H", "\x1B[1;33;44m─\x1B[2J\x1B[10;5H"},
        {"AVATAR bytes are text without AVATAR", false, "\x16\x01\x9F\x19\xDB\x85", "\x16\x01ƒ\x19█à"},
        {"AVATAR colour", true, "\x16\x01\x9F\xC4", "\x16\x01\x9F─"},
        {"AVATAR repeat", true, "\x19\xDB\x85\xDB", "\x19\xDB\x85█"},
        {"AVATAR goto", true, "\x16\x08\x81\x82\x82", "\x16\x08\x81\x82é"},
        {"AVATAR blink has no argument", true, "\x16\x02\xB0", "\x16\x02░"},
        {"AVATAR scroll", true, "\x16\x0A\x81\x82\x83\x84\x85\x86", "\x16\x0A\x81\x82\x83\x84\x85å"},
        {"AVATAR clear area", true, "\x16\x0C\x9F\x90\x91\x92", "\x16\x0C\x9F\x90\x91Æ"},
        {"AVATAR fill area", true, "\x16\x0D\x9F\xB1\x90\x91\x92", "\x16\x0D\x9F\xB1\x90\x91Æ"},
        {"AVATAR pattern", true, "\x16\x19\x83\xB0\xB1\xB2\x8A\xDB", "\x16\x19\x83\xB0\xB1\xB2\x8A█"},
        {"AVATAR pattern of none", true, "\x16\x19\x80\x85\xDB", "\x16\x19\x80\x85█"},
        {"AVATAR unknown command", true, "\x16\x7F\xDB", "\x16\x7F█"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Cp437ToUtf8 whole(c.avatar);
        EXPECT_EQ(encode(whole, c.in), c.out);
        // Cut anywhere, with the place carried over, the same.
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            Cp437ToUtf8 first(c.avatar);
            std::string out = encode(first, c.in.substr(0, cut));
            Cp437ToUtf8 second(c.avatar);
            // Without the place, the second encoder would start in plain text. With the colour
            // code cut after two bytes, it would turn the argument 0x9F into a letter.
            second.set_place(first.place());
            EXPECT_EQ(out + encode(second, c.in.substr(cut)), c.out) << "cut at " << cut;
        }
    }
}

TEST(Cp437ToUtf8, EveryUpperHalfByteLeavesAsItsGlyph) {
    // One encoder serves all 128 bytes, so a byte that left it in the middle of a sequence would
    // spoil the next result.
    Cp437ToUtf8 enc;
    for (int b = 0x80; b < 256; ++b) {
        std::string expected;
        gh::platform::cp437_append_utf8(expected, static_cast<uint8_t>(b));
        EXPECT_EQ(encode(enc, std::string(1, static_cast<char>(b))), expected) << b;
    }
}

// One input with its result in each setting. The two differ only where the input is not valid
// UTF-8.
struct DecodeCase {
    const char *what;
    std::string in;
    std::string cp437;  // the cp437 setting
    std::string utf8;   // the utf8 setting
};

TEST(Utf8ToCp437, TypingInEitherSetting) {
    // A valid sequence with no CP437 character gives one "?" in both settings, as the three bytes
    // of the euro sign do. An incomplete but possible start, E2 95, also gives one. The surrogate
    // ED A0 80 gives three, because ED A0 cannot begin a character and each byte is judged alone.
    // In C3 C3 A9 the first byte fails, but the second still joins A9 to form 0x82.
    const DecodeCase cases[] = {
        {"ASCII", "abc\r\x1B[A", "abc\r\x1B[A", "abc\r\x1B[A"},
        {"e acute", "\xC3\xA9", "\x82", "\x82"},
        {"a name", "Gr\xC3\xBC\xC3\x9F" "e", "Gr\x81\xE1" "e", "Gr\x81\xE1" "e"},
        {"box drawing and block", "\xE2\x95\x94\xE2\x96\x88", "\xC9\xDB", "\xC9\xDB"},
        {"no such character", "\xE2\x82\xAC" "5", "?5", "?5"},
        {"four bytes, none in the code page", "\xF0\x9F\x98\x80!", "?!", "?!"},
        {"a CP437 caller's own bytes", "\x82t\x82", "\x82t\x82", "?t?"},
        {"lead byte alone before ASCII", "\xC3" "a", "\xC3" "a", "?a"},
        {"cut off three-byte sequence", "\xE2\x95" "x", "\xE2\x95" "x", "?x"},
        {"overlong form", "\xC0\xAF\xE0\x80\xAF", "\xC0\xAF\xE0\x80\xAF", "?????"},
        {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", "????"},
        {"lead byte after lead byte", "\xC3\xC3\xA9", "\xC3\x82", "?\x82"},
        {"held at the end", "ok\xE2\x95", "ok\xE2\x95", "ok?"},
        {"no-break space", "\xC2\xA0", "\xFF", "\xFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(false, c.in), c.cp437);
        EXPECT_EQ(decode(true, c.in), c.utf8);
        // Cut at every byte: the same, a sequence across the cut kept.
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            // Cutting inside a sequence must not turn its first half into "?" or loose bytes; the
            // decoder holds it until the next piece.
            EXPECT_EQ(decode(false, c.in, {cut}), c.cp437) << "cut at " << cut;
            EXPECT_EQ(decode(true, c.in, {cut}), c.utf8) << "cut at " << cut;
        }
        std::vector<size_t> every;
        // Cuts from 1 to size - 1 make every piece a single byte, so a three-byte character is
        // held across two calls.
        for (size_t i = 1; i < c.in.size(); ++i) every.push_back(i);
        EXPECT_EQ(decode(true, c.in, every), c.utf8) << "byte by byte";
    }
}

TEST(Utf8ToCp437, EveryByteSentAsUtf8ComesBackAsItself) {
    std::string all;
    // Includes NUL and the control bytes, so the strings are compared by length and not as C
    // strings.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    Cp437ToUtf8 enc;
    const std::string utf8 = encode(enc, all);
    EXPECT_EQ(decode(true, utf8), all);
    // The lenient setting gives the same result because the encoder's output is valid UTF-8, which
    // both settings decode alike.
    EXPECT_EQ(decode(false, utf8), all);
}

}  // namespace
