// cp437.h: code page 437 bytes as Unicode, Unicode back to code page 437, and UTF-8 encoding.
//
// The cell page keeps CP437 bytes; only what shows the page to a person (the console
// presenter, gh-view) or speaks to a UTF-8 caller (serial/charset.h) translates them. Bytes
// 0x00-0x1F and 0x7F map to their PC glyphs (the smiling faces, card suits, arrows and the
// house), not to control characters, because a cell holding such a byte shows that glyph on
// a PC screen. Byte 0x00 maps to a space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gh::platform {

// The Unicode code point of the glyph a PC shows for the CP437 byte b.
char32_t cp437_to_unicode(uint8_t b);

// The CP437 byte 0x80-0xFF whose glyph is cp, or a few near look-alikes a caller's keyboard
// gives instead (Greek small beta for sharp s, micro sign and mu both, the ohm sign for
// omega); -1 when the code page has none. Below 0x80 a code point is its own byte and is not
// looked up here: the control bytes' PC glyphs (U+263A for 0x01 ...) are not mapped back, so
// that a caller typing a smiling face never sends a control key.
int unicode_to_cp437(char32_t cp);

// Largest UTF-8 encoding of one code point.
inline constexpr std::size_t UTF8_MAX_BYTES = 4;

// Writes the UTF-8 form of cp into out (room for UTF8_MAX_BYTES); returns the bytes written.
// A code point that is not a valid scalar value is written as U+FFFD.
std::size_t utf8_encode(char32_t cp, char *out);

// Appends the UTF-8 form of cp to s.
void utf8_append(std::string &s, char32_t cp);

// Appends the UTF-8 form of the glyph of CP437 byte b to s.
inline void cp437_append_utf8(std::string &s, uint8_t b) { utf8_append(s, cp437_to_unicode(b)); }

}  // namespace gh::platform
