// defaults.h: the control record's default values, as data in one place.
#pragma once

// Puts the defaults into gh_control as session start does: members marked "init" are set
// unconditionally, "init if 0" members only when still zero or empty (table entries one by
// one, so an entry the door filled keeps its text).
void apply_control_defaults();
