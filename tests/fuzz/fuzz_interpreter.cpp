// fuzz_interpreter: any bytes through the local emulation interpreter, in any state.
//
// The fuzzer chooses a window, a colour, the scrolling switch, the cursor and its visibility,
// then feeds its bytes in several calls split where it likes (so every sequence gets cut at
// every point), sometimes with the echo on and sometimes with an area fill of its own between
// calls. Nothing may be written outside the cell page or the interpreter's buffers, and the
// screen driver's window and cursor must stay on the screen.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "screen/phys.h"
#include "terminal/interpreter.h"
#include "terminal/interpreter_state.h"

namespace {

void discard_echo(const char *, uint16_t, char) {}

// Stops the run when a driver invariant breaks, so the fuzzer reports the input.
void check_invariants()
{
    if (phys_winleft > phys_winright || phys_winright >= PHYS_COLS) std::abort();
    if (phys_wintop > phys_winbottom || phys_winbottom >= PHYS_ROWS) std::abort();
    if (phys_curx > phys_winright - phys_winleft || phys_cury > phys_winbottom - phys_wintop) std::abort();
    const auto &st = gh::terminal::emulator_state();
    if (st.seq_level > gh::terminal::kSeqCsi || st.avt_seq >= gh::terminal::kAvtStates) std::abort();
    if (st.param_str_len > gh::terminal::kParamChars || st.num_params > gh::terminal::kMaxParams) std::abort();
    if (!std::memchr(st.repeat_str, 0, sizeof st.repeat_str)) std::abort();
    if (st.avt_seq == gh::terminal::kAvtPattern && st.repeat_count > gh::terminal::kRepeatMax) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    phys_init();
    gh::terminal::emulator_reset_all();
    gh::terminal::set_echo_sink(discard_echo);

    phys_window(in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(),
                in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>());
    phys_setattrib(in.ConsumeIntegral<uint8_t>());
    phys_setscroll(in.ConsumeBool() ? 1 : 0);
    phys_gotoxy(in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>());
    if (in.ConsumeBool()) phys_cursor(0);

    while (in.remaining_bytes() > 0) {
        const auto chunk = in.ConsumeIntegralInRange<size_t>(1, 300);
        const bool echo = in.ConsumeBool();
        const std::string piece = in.ConsumeBytesAsString(chunk);
        emulate_string(piece.c_str(), echo ? 1 : 0);
        check_invariants();
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
            fill_area(in.ConsumeIntegralInRange<int>(-300, 300), in.ConsumeIntegralInRange<int>(-300, 300),
                      in.ConsumeIntegralInRange<int>(-300, 300), in.ConsumeIntegralInRange<int>(-300, 300),
                      static_cast<char>(in.ConsumeIntegral<uint8_t>()));
        check_invariants();
    }
    gh::terminal::set_echo_sink(nullptr);
    return 0;
}
