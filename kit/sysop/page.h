// page.h: the paging decision behind gh_page (gh_page itself is public).
//
// The sysop may be paged when gh_okaytopage is 1 (always), never when it is 0, and otherwise
// within today's paging hours, gh_pagestartmin to gh_pageendmin in minutes after midnight.
#pragma once

#include <cstdint>

// Whether minute m of the day lies in the paging hours [start, end). Hours whose start is
// after their end run past midnight; equal start and end mean no paging at all.
bool page_hours_open(int m, int start, int end);

// Whether the sysop may be paged at minute m of the day, by gh_okaytopage and the hours.
bool sysop_available(int m);
