// caller_terminal.cpp: storage of what the line learned of the caller's terminal
// (caller_terminal.h). Who learns it is the decorators' business.
#include "serial/caller_terminal.h"

namespace gh::serial {
namespace {

Charset charset_in_effect = Charset::cp437;
std::optional<WindowSize> window;
std::optional<Charset> probed;

}  // namespace

Charset caller_charset() { return charset_in_effect; }

void set_caller_charset(Charset charset) {
    charset_in_effect = charset == Charset::utf8 ? Charset::utf8 : Charset::cp437;
}

std::optional<WindowSize> caller_window_size() { return window; }

void note_caller_window_size(WindowSize size) {
    window = size;
    if (size.rows != 0) set_caller_rows(size.rows);
}

std::optional<Charset> probed_charset() { return probed; }

void note_probed_charset(Charset charset) { probed = charset; }

void reset_caller_terminal() {
    charset_in_effect = Charset::cp437;
    window.reset();
    probed.reset();
}

}  // namespace gh::serial
