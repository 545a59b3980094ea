// interpreter.h: the local emulation interpreter (ANSI and AVATAR on the local screen).
#pragma once

// Interprets the NUL-terminated string on the local screen; with remote_echo each byte is
// also sent to the caller right after its local effect.
void emulate_string(const char *string, char remote_echo);
// Fills a window-relative rectangle with ch in the current local colour.
void fill_area(int left, int top, int right, int bottom, char ch);
