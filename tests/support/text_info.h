// text_info.h: phys_text_info compared and printed whole in test assertions, e.g.
//   EXPECT_EQ(info, (phys_text_info{1, 1, 80, 25, 0x07, 1, 1}));
// (window corners, attribute, then the cursor, as phys_gettextinfo fills it).
#pragma once

#include <ostream>

#include "screen/phys.h"

inline bool operator==(const phys_text_info &a, const phys_text_info &b) {
    return a.winleft == b.winleft && a.wintop == b.wintop && a.winright == b.winright &&
           a.winbottom == b.winbottom && a.attrib == b.attrib && a.curx == b.curx &&
           a.cury == b.cury;
}

inline void PrintTo(const phys_text_info &t, std::ostream *os) {
    *os << "window (" << +t.winleft << "," << +t.wintop << ")-(" << +t.winright << ","
        << +t.winbottom << ") attrib 0x" << std::hex << +t.attrib << std::dec << " cursor "
        << +t.curx << "," << +t.cury;
}
