#!/usr/bin/env python3
"""Builds the door's display files from the sources in this folder.

Each source NAME.txt is UTF-8 text with colour tags: {XX} (two hex digits) switches to the PC
text attribute XX (low nibble foreground, high nibble background). For every source this
writes two files into door/:

  NAME.ANS  code page 437 bytes, ANSI colour sequences, CR LF line ends
  NAME.ASC  plain ASCII, box-drawing and other glyphs replaced, no colour, CR LF line ends

It checks what a caller's 80x23 screen needs: no line wider than 79 columns (writing the
80th column wraps the cursor and would leave a blank line), no glyph that code page 437 keeps
in its control range, and screens short enough that the page prompt never interrupts them
(20 lines), except for the files listed in LONG_FILES, which page on purpose.

Run it after editing a source: python3 door/art/make_art.py
"""
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
DOOR = HERE.parent
MAX_COLUMNS = 79
MAX_SCREEN_LINES = 20
LONG_FILES = {"BBSLIST"}
TAG = re.compile(r"\{([0-9A-Fa-f]{2})\}")

# PC colour number (0-7) to the ANSI colour digit.
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]

# Plain-text stand-ins for the glyphs the sources use.
ASCII_OF = {
    "─": "-", "━": "-", "═": "=", "│": "|", "║": "|",
    "┌": "+", "┐": "+", "└": "+", "┘": "+", "├": "+", "┤": "+", "┬": "+", "┴": "+", "┼": "+",
    "╔": "+", "╗": "+", "╚": "+", "╝": "+", "╠": "+", "╣": "+", "╦": "+", "╩": "+", "╬": "+",
    "╒": "+", "╓": "+", "╕": "+", "╖": "+", "╘": "+", "╙": "+", "╛": "+", "╜": "+",
    "╞": "+", "╟": "+", "╡": "+", "╢": "+", "╤": "+", "╥": "+", "╧": "+", "╨": "+",
    "·": "-", "»": ">", "«": "<", "■": "*", "█": "#", "▓": "#", "▒": ":", "░": ".",
    "▀": "-", "▄": "_", "▌": "|", "▐": "|", "°": "o", "√": "v",
}


def sgr(attr):
    """Full-form ANSI colour sequence for a PC attribute."""
    parts = ["0"]
    if attr & 0x80:
        parts.append("5")
    if attr & 0x08:
        parts.append("1")
    parts.append("3%d" % PC_TO_ANSI[attr & 7])
    parts.append("4%d" % PC_TO_ANSI[(attr >> 4) & 7])
    return "\x1b[" + ";".join(parts) + "m"


def build(source):
    name = source.stem.upper()
    lines = source.read_text(encoding="utf-8").rstrip("\n").split("\n")
    if name not in LONG_FILES and len(lines) > MAX_SCREEN_LINES:
        sys.exit("%s: %d lines, more than one screen" % (source.name, len(lines)))
    ans, asc = [], []
    for number, line in enumerate(lines, 1):
        plain = TAG.sub("", line)
        if len(plain) > MAX_COLUMNS:
            sys.exit("%s:%d: %d columns" % (source.name, number, len(plain)))
        for ch in plain:
            code = ch.encode("cp437")[0]
            if code < 0x20 or code == 0x7F:
                sys.exit("%s:%d: %r is a control byte in code page 437" % (source.name, number, ch))
        ans.append(TAG.sub(lambda m: sgr(int(m.group(1), 16)), line))
        text = "".join(ASCII_OF.get(ch, ch) for ch in plain).rstrip()
        if any(ord(ch) > 0x7E for ch in text):
            sys.exit("%s:%d: no plain-text stand-in for %r" % (source.name, number, text))
        asc.append(text)
    ans[-1] += "\x1b[0m"
    (DOOR / (name + ".ANS")).write_bytes(("\r\n".join(ans) + "\r\n").encode("cp437"))
    (DOOR / (name + ".ASC")).write_bytes(("\r\n".join(asc) + "\r\n").encode("ascii"))
    print("%-8s %2d lines" % (name, len(lines)))


def main():
    sources = sorted(HERE.glob("*.txt"))
    if not sources:
        sys.exit("no sources in " + str(HERE))
    for source in sources:
        build(source)


if __name__ == "__main__":
    main()
