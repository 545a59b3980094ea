// interpreter.h: the local emulation interpreter (ANSI and AVATAR on the local screen).
//
// Text sent to the caller may carry ANSI escape sequences and AVATAR codes; the interpreter
// applies their effect to the local screen so that it shows what the caller's terminal shows.
// Its state lives between calls, so a sequence may be split anywhere (across lines of a file
// or single characters).
#pragma once

// Interprets the NUL-terminated string on the local screen; with remote_echo each byte is
// also sent to the caller (gh_disp, no local echo) right after its local effect.
void emulate_string(const char *string, char remote_echo);
// Fills a window-relative rectangle with ch in the current local colour; the cursor and the
// scrolling switch are left as they were. Only the part inside the window is filled.
void fill_area(int left, int top, int right, int bottom, char ch);
// What the file display does before each file: form feed colour 7, no ANSI or AVATAR
// sequence in progress, insert mode off. Saved cursor and pattern state are kept.
void emulate_reset();
