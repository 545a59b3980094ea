// page_dump.h: the cell page as text, for people and for golden files.
//
// Two forms: the cells as hex (character byte then attribute byte, four lowercase digits a
// cell, 80 a row, then a "cursor X Y" line), and the page as UTF-8 text with the colours
// as ANSI SGR codes of a modern terminal. Used by gh-view and the golden tests; the live
// console presenter draws with ncurses instead.
#pragma once

#include <string>

namespace gh::screen {

// 25 lines of 80 cells as "ccaa" hex, then "cursor X Y" (1-based, absolute), each line
// ending in "\n".
std::string dump_cells();

// 25 lines of the page in UTF-8 with SGR colours (flashing as blink), each line reset to the
// terminal's default colours before its "\n".
std::string render_utf8();

}  // namespace gh::screen
