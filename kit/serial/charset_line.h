// charset_line.h: the caller's character set as a decorator of the caller's line.
//
// wrap_charset puts the translation between the kit's code page 437 and the caller's terminal
// around a line (charset.h says what is translated and what is not): in the utf8 setting both
// ways, in the cp437 setting only the caller's UTF-8 typing (hosts that convert a door's output
// for a UTF-8 caller pass the caller's typing through unchanged), and in the auto_detect
// setting the terminal is asked first (charset_probe.h). The kit's local screen, the
// interpreter and every operation above the line keep seeing CP437 bytes.
//
// The setting in effect is noted for the rest of the kit (caller_terminal.h) while the
// decorator lives. Like every line it never blocks: a UTF-8 character the line under it took
// only in part is owed (line_decorator.h), and a sequence the caller's terminal sent in two
// pieces is held until the rest comes, or given up kHeldSequenceMs after its latest byte.
//
// While the decorator holds input it has already taken from the line under it (typing that
// came during the auto_detect question, the rest of a translation that did not fit, a held
// sequence given up), has_input() is true and read() hands it over.
#pragma once

#include <memory>

#include "serial/line.h"
#include "serial/line_options.h"

namespace gh::serial {

// How long part of a UTF-8 sequence waits for the rest before it counts as typed on its own.
inline constexpr uint64_t kHeldSequenceMs = 100;

// The translation for charset around inner; nullptr stays nullptr.
std::unique_ptr<Line> wrap_charset(std::unique_ptr<Line> inner, Charset charset);

}  // namespace gh::serial
