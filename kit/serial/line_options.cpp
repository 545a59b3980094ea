// line_options.cpp: the settings of the caller's line kept from before the session starts
// until the line is opened (see line_options.h). Only storage: who sets what is the session's
// business, what it means the back ends' and decorators'.
#include "serial/line_options.h"

namespace gh::serial {
namespace {

LineOptions options;
LineChoice choice;
uint16_t rows = 0;

}  // namespace

const LineOptions &line_options() { return options; }
void set_line_options(const LineOptions &o) { options = o; }

const LineChoice &line_choice() { return choice; }
void set_line_choice(const LineChoice &c) { choice = c; }

uint16_t caller_rows() { return rows; }
void set_caller_rows(uint16_t r) { rows = r; }

void reset_line_options() {
    options = LineOptions{};
    choice = LineChoice{};
    rows = 0;
}

}  // namespace gh::serial
