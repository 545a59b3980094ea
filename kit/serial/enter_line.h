// enter_line.h: one Enter for each CR the caller sends.
//
// Many terminals and telnet clients send Enter as CR LF or CR NUL; taken as two keys, the LF
// would redraw a menu twice or answer the next prompt. Around every remote line the kit opens
// (com.cpp), this decorator drops the LF or NUL that comes straight after a CR in the stream,
// across reads. Everything else passes as it is, both ways; what the line under it is stays its
// own business.
#pragma once

#include <memory>

#include "serial/line.h"

namespace gh::serial {

std::unique_ptr<Line> one_enter_per_cr(std::unique_ptr<Line> inner);

}  // namespace gh::serial
