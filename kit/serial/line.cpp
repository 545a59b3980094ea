// line.cpp: the slot holding the caller's line in use, and the hang-up flag the SIGHUP
// handler sets. What a line does is its back end's business (host_line, device_line, fakes).
#include "serial/line.h"

#include <csignal>

namespace gh::serial {
namespace {

std::unique_ptr<Line> current;
volatile std::sig_atomic_t hangup_flag = 0;

}  // namespace

Line *line() { return current.get(); }

void set_line(std::unique_ptr<Line> l) { current = std::move(l); }

void note_hangup() noexcept { hangup_flag = 1; }

bool hangup_noted() noexcept { return hangup_flag != 0; }

void clear_hangup() noexcept { hangup_flag = 0; }

}  // namespace gh::serial
