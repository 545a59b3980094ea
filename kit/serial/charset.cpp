// charset.cpp: CP437 to UTF-8 for what the kit sends, UTF-8 to CP437 for what the caller types
// (charset.h). The glyph tables are platform/cp437's.
#include "serial/charset.h"

#include <array>

namespace gh::serial {
namespace {

constexpr uint8_t kAvtCommand = 0x16;  // ^V: an AVATAR command follows
constexpr uint8_t kAvtRepeat = 0x19;   // ^Y c n: character and count follow
constexpr uint8_t kAvtPattern = 0x19;  // ^V ^Y n ...: a pattern of n bytes, then a count
constexpr uint8_t kLow7 = 0x7F;        // the pattern length's bit 7 is not part of it
constexpr uint8_t kUnknown = '?';

// Argument bytes after ^V and each command byte (the pattern's are counted separately); a
// command without an entry has none.
constexpr std::array<uint8_t, 26> kAvatarArguments = [] {
    std::array<uint8_t, 26> t{};
    t[0x01] = 1;  // colour: attribute
    t[0x08] = 2;  // cursor position: row, column
    t[0x0A] = 5;  // scroll up: lines, top, left, bottom, right
    t[0x0B] = 5;  // scroll down: the same
    t[0x0C] = 3;  // clear area: attribute, lines, columns
    t[0x0D] = 4;  // fill area: attribute, character, lines, columns
    return t;
}();

enum AvatarState : uint8_t { kPlain, kCommand, kPatternLength, kArguments };

// The length of a sequence starting with lead byte b, 0 for a byte that starts none.
uint8_t sequence_length(uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Whether b may come after the held bytes: the second byte's range excludes overlong forms,
// surrogates and code points past U+10FFFF.
bool continues(const uint8_t *held, uint8_t count, uint8_t b) {
    uint8_t low = 0x80, high = 0xBF;
    if (count == 1) {
        switch (held[0]) {
        case 0xE0: low = 0xA0; break;
        case 0xED: high = 0x9F; break;
        case 0xF0: low = 0x90; break;
        case 0xF4: high = 0x8F; break;
        default: break;
        }
    }
    return b >= low && b <= high;
}

char32_t code_point(const uint8_t *bytes, uint8_t n) {
    static constexpr std::array<uint8_t, 5> kLeadBits = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t cp = bytes[0] & kLeadBits[n];
    for (uint8_t i = 1; i < n; ++i) cp = (cp << 6) | (bytes[i] & 0x3F);
    return cp;
}

}  // namespace

size_t Cp437ToUtf8::put(uint8_t b, uint8_t *out) {
    switch (place_.state) {
    case kCommand:
        if (b == kAvtPattern) {
            place_.state = kPatternLength;
        } else {
            place_.left = b < kAvatarArguments.size() ? kAvatarArguments[b] : 0;
            place_.state = place_.left ? kArguments : kPlain;
        }
        break;
    case kPatternLength:
        place_.left = static_cast<uint8_t>((b & kLow7) + 1);  // the pattern, then its count
        place_.state = kArguments;
        break;
    case kArguments:
        if (--place_.left == 0) place_.state = kPlain;
        break;
    default:
        if (avatar_ && b == kAvtCommand) {
            place_.state = kCommand;
        } else if (avatar_ && b == kAvtRepeat) {
            place_ = {kArguments, 2};
        } else if (b >= 0x80) {
            return platform::utf8_encode(platform::cp437_to_unicode(b),
                                         reinterpret_cast<char *>(out));
        }
        break;
    }
    out[0] = b;
    return 1;
}

size_t Utf8ToCp437::emit_malformed(uint8_t *out) {
    size_t n = 0;
    if (strict_) {
        out[n++] = kUnknown;
    } else {
        for (uint8_t i = 0; i < held_; ++i) out[n++] = bytes_[i];
    }
    held_ = 0;
    return n;
}

size_t Utf8ToCp437::put(uint8_t b, uint8_t *out) {
    if (held_ == 0) {
        if (b < 0x80) {
            out[0] = b;
            return 1;
        }
        need_ = sequence_length(b);
        if (need_ == 0) {
            out[0] = strict_ ? kUnknown : b;
            return 1;
        }
        bytes_[0] = b;
        held_ = 1;
        return 0;
    }
    if (!continues(bytes_, held_, b)) {
        // The held bytes were no sequence; b may start one of its own.
        size_t n = emit_malformed(out);
        return n + put(b, out + n);
    }
    bytes_[held_++] = b;
    if (held_ < need_) return 0;
    const int c = platform::unicode_to_cp437(code_point(bytes_, need_));
    held_ = 0;
    out[0] = c < 0 ? kUnknown : static_cast<uint8_t>(c);
    return 1;
}

size_t Utf8ToCp437::decode(const uint8_t *in, size_t n, uint8_t *out) {
    size_t written = 0;
    for (size_t i = 0; i < n; ++i) written += put(in[i], out + written);
    return written;
}

size_t Utf8ToCp437::release(uint8_t *out) { return held_ ? emit_malformed(out) : 0; }

}  // namespace gh::serial
