// line_options.cpp: the settings of the caller's line kept from before the session starts
// until the line is opened (see line_options.h). Only storage: who sets what is the session's
// business, what it means the back ends' and decorators'.
#include "serial/line_options.h"

#include "gatehouse.h"

namespace gh::serial {
namespace {

LineOptions options;
LineChoice choice;
uint16_t rows = 0;
bool follow = false;

}  // namespace

const LineOptions &line_options() { return options; }
void set_line_options(const LineOptions &o) { options = o; }

const LineChoice &line_choice() { return choice; }
void set_line_choice(const LineChoice &c) { choice = c; }

uint16_t caller_rows() { return rows; }

void set_caller_rows(uint16_t r) {
    rows = r;
    if (follow && r != 0) gh_control.user_screen_length = r;
}

void follow_caller_rows(bool on) {
    follow = on;
    if (follow && rows != 0) gh_control.user_screen_length = rows;
}

void reset_line_options() {
    options = LineOptions{};
    choice = LineChoice{};
    rows = 0;
    follow = false;
}

}  // namespace gh::serial
