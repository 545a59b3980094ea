// config_values.h: the value forms of configuration lines: numbers, hexadecimal, yes/no and
// times. The configuration reader's keywords and the custom drop file's line types both read
// their values this way (a custom file's layout is described in the configuration file), so
// the forms live here, below both; the grammar of a configuration line is config.cpp's.
#pragma once

#include <cstdint>

// Skips everything before the first decimal digit, then reads decimal digits (16 bits,
// wrapping). No digits gives 0, so a minus sign is ignored.
uint16_t get_config_unsigned(const char *text);
// As get_config_unsigned, 32 bits.
uint32_t get_config_ulong(const char *text);
// Skips everything before the first decimal digit, then reads hexadecimal digits (16 bits):
// "2F8" is 2F8h, "E8" is 8h.
uint16_t get_config_hex(const char *text);
// 1 when the first character after blanks is 1, G, T or Y (either case), else 0.
uint8_t is_true(const char *text);

// Reads one group of up to three decimal numbers, each followed by at most one separator
// (: . , ;), after blanks, into _gt_val (missing ones 0) and their count into _gt_num_vals;
// leaves *text at the first character it did not take, so the next call reads the next group.
void get_next_time(const char **text);
extern uint16_t _gt_val[3];
extern uint8_t _gt_num_vals;
