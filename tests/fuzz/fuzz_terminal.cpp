// fuzz_terminal.cpp: text from outside through the terminal primitives: colour codes and
// colour words in formatted output (door texts and TOUR.CFG colour settings), and a caller's
// typing into gh_input_str. Nothing may crash, overflow or hang.
//
// Input: byte 0 picks the caller's terminal and options, byte 1 the input line's length and
// range; the rest is the text (everything up to a NUL) and, after the NUL, the caller's keys.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "gatehouse.h"
#include "platform/clock.h"
#include "screen/phys.h"
#include "serial/com.h"
#include "serial/line.h"
#include "session/defaults.h"
#include "session/kernel.h"
#include "core/session_state.h"
#include "support/sink_line.h"
#include "terminal/input.h"

namespace {

gh::platform::FakeClock frozen;

void start_session() {
    gh::platform::set_clock(&frozen);
    std::memset(&gh_control, 0, sizeof gh_control);
    apply_control_defaults();
    gh_control.baud = 38400;
    gh_control.gh_status_on = FALSE;
    gh_control.user_timelimit = 60;
    inited = TRUE;
    _starting = FALSE;
    input_ring_alloc();
    gh::serial::set_line(std::make_unique<gh::test::SinkLine>());
    _com_ini();
    phys_init();
    phys_window(1, 1, 80, 23);
    kernel_start(frozen.seconds());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = (start_session(), true);
    (void)started;
    if (size < 2) return 0;
    uint8_t mode = data[0];
    uint8_t input = data[1];
    gh_control.user_ansi = (mode & 1) != 0;
    gh_control.user_avatar = (mode & 2) != 0;
    gh_control.user_rip = (mode & 4) != 0;
    gh_control.gh_full_colour = (mode & 8) != 0;
    gh_control.gh_colour_char = (mode & 16) ? 0 : '@';
    gh_control.gh_colour_delimiter = (mode & 32) ? 0 : '`';
    gh_control.gh_cur_attrib = -1;

    const char *rest = reinterpret_cast<const char *>(data + 2);
    size_t rest_size = size - 2;
    std::string text(rest, strnlen(rest, rest_size));
    gh_printf("%s", text.c_str());
    gh_colour_config(text.c_str());
    if (mode & 64) gh_clr_scr();

    // The caller's keys: whatever follows the text, then Enter so the line ends.
    b_head = b_tail = 0;
    size_t keys_at = text.size() + 1;
    for (size_t i = keys_at; i < rest_size && i < keys_at + 200; ++i)
        add_to_buffer(rest[i], 0);
    add_to_buffer('\r', 0);
    int16_t max_length = input & 0x3F;
    char line[0x40 + 1];
    gh_input_str(line, max_length, (input & 0x40) ? '0' : ' ', (input & 0x80) ? '9' : 0xFF);
    _com_clear_outbound();
    return 0;
}
