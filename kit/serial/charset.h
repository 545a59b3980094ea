// charset.h: translation between the kit's code page 437 bytes and a UTF-8 caller.
//
// Cp437ToUtf8 turns what the kit sends into UTF-8: bytes 0x80-0xFF leave as the Unicode
// characters of their glyphs; control bytes, ANSI sequences (all ASCII) and AVATAR codes with
// their argument bytes leave untouched, so the caller's terminal takes them as the kit meant.
// It keeps its place in an AVATAR code between calls, as the output may be cut anywhere.
//
// Utf8ToCp437 turns what the caller types into CP437 bytes: a well-formed UTF-8 sequence
// becomes the code page's byte for its character, or '?' where the code page has none. Bytes
// that are not well-formed UTF-8 are the caller's own code page 437 in the cp437 setting (a
// CP437 caller's é is the single byte 0x82) and '?' in the utf8 setting. A sequence cut off
// at the end of one call is held for the next; release() gives it up.
//
// The tables are platform/cp437.h's; the line decorator around them is charset_line.h's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cp437.h"

namespace gh::serial {

class Cp437ToUtf8 {
public:
    // Largest output of one input byte.
    static constexpr size_t kMaxBytesPerByte = 3;

    // Whether AVATAR codes are to be recognised (a caller with AVATAR on).
    explicit Cp437ToUtf8(bool avatar = false) : avatar_(avatar) {}
    void set_avatar(bool on) { avatar_ = on; }

    // Appends the translation of one byte to out (room for kMaxBytesPerByte); returns the
    // count written.
    size_t put(uint8_t b, uint8_t *out);
    // Where the translator is in an AVATAR code, to go back to when the line took only part of
    // what was translated.
    struct Place {
        uint8_t state = 0;
        uint8_t left = 0;
    };
    Place place() const { return place_; }
    void set_place(Place p) { place_ = p; }

private:
    bool avatar_;
    Place place_;
};

class Utf8ToCp437 {
public:
    // Longest UTF-8 sequence, and so the most bytes ever held.
    static constexpr size_t kMaxHeld = 4;

    // strict: the caller speaks UTF-8 (malformed bytes become '?'); else its bytes are CP437.
    explicit Utf8ToCp437(bool strict) : strict_(strict) {}

    // Translates n bytes into out, which must have room for n + held() bytes; returns the
    // count written. Never writes more than the bytes it consumed, held ones included.
    size_t decode(const uint8_t *in, size_t n, uint8_t *out);
    // Gives up a held, incomplete sequence: writes what it stands for (its bytes as CP437, or
    // one '?') into out (room for held()); returns the count.
    size_t release(uint8_t *out);
    size_t held() const { return held_; }

private:
    // Writes what held bytes that form no sequence stand for, and forgets them.
    size_t emit_malformed(uint8_t *out);
    size_t put(uint8_t b, uint8_t *out);

    bool strict_;
    uint8_t bytes_[kMaxHeld] = {};
    uint8_t held_ = 0;
    uint8_t need_ = 0;  // length of the sequence being held
};

}  // namespace gh::serial
