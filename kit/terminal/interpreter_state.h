// interpreter_state.h: the interpreter's state, shared by its files and read by its tests.
//
// One static record that outlives calls. The limits are the sizes of its buffers; input past
// them is dropped as the sequences' rules say, never stored past the end.
#pragma once

#include <cstdint>

#include "gatehouse.h"

namespace gh::terminal {

// Characters of one ANSI parameter (digits or '?'); a fourth abandons the sequence.
inline constexpr int kParamChars = 3;
// ANSI parameters kept; an eleventh abandons the sequence.
inline constexpr int kMaxParams = 10;
// Longest AVATAR repeat pattern (^V ^Y): its length byte has bit 7 cleared.
inline constexpr int kRepeatMax = 127;

// Parameter values that are not numbers.
inline constexpr int16_t kParamEmpty = -1;     // nothing between two ';'
inline constexpr int16_t kParamQuery9 = -2;    // the text "?9"

// Where the ANSI parser stands.
enum SeqLevel : uint8_t {
    kSeqNone = 0,     // plain text or AVATAR
    kSeqEscape = 1,   // after ESC
    kSeqCsi = 2,      // inside ESC [
};

// AVATAR states, numbered as in the sequence tables (12 and 13 are unused).
enum AvtState : uint8_t {
    kAvtPlain = 0,
    kAvtRepeatChar = 1,     // ^Y: the character
    kAvtRepeatCount = 2,    // ^Y c: the count
    kAvtCommand = 3,        // ^V: the command byte
    kAvtColour = 4,         // ^V ^A: the colour
    kAvtGotoRow = 5,        // ^V ^H: the row
    kAvtGotoCol = 6,        // ^V ^H r: the column
    kAvtScrollCount = 7,    // ^V ^J / ^V ^K: the line count
    kAvtScrollTop = 8,
    kAvtScrollLeft = 9,
    kAvtScrollBottom = 10,
    kAvtScrollRight = 11,
    kAvtClearColour = 14,   // ^V ^L: the colour
    kAvtFillColour = 15,    // ^V ^M: the colour
    kAvtFillChar = 16,      // ^V ^M a: the fill character
    kAvtAreaLines = 17,     // the line count of ^V ^L / ^V ^M
    kAvtAreaCols = 18,      // their column count
    kAvtPatternLen = 19,    // ^V ^Y: the pattern length
    kAvtPattern = 20,       // the pattern, then its count
    kAvtStates = 21,
};

struct EmulatorState {
    uint8_t seq_level = kSeqNone;
    char param_str[kParamChars + 1] = {};
    uint8_t param_str_len = 0;
    int16_t param[kMaxParams] = {};
    uint8_t num_params = 0;
    uint8_t saved_x = 1, saved_y = 1;
    uint8_t avt_seq = kAvtPlain;
    uint8_t def_attr = 7;
    uint8_t avt_insert = 0;
    uint8_t prev_param = 0;
    // Wider than a byte so that a line count of 128-255 keeps its direction.
    int16_t scroll_lines = 0;
    uint8_t scroll_x1 = 0, scroll_y1 = 0, scroll_x2 = 0, scroll_y2 = 0;
    char repeat_str[kRepeatMax + 2] = {};
    uint8_t repeat_count = 0;
};

// The one state record.
EmulatorState &emulator_state();
// Puts every member back to its initial value (a fresh program, a tool, a test).
void emulator_reset_all();

// Where echoed bytes go; gh_disp unless a test installs another. nullptr puts gh_disp back.
using EchoSink = void (*)(const char *bytes, uint16_t count, char local_echo);
void set_echo_sink(EchoSink sink);

}  // namespace gh::terminal
