// chat.h: the sysop chat's state shared with paging (gh_chat itself is public).
#pragma once

// Set by gh_chat when a chat starts; gh_page clears it before ringing and stops ringing once
// it is set.
extern char chatted;

// The chat's word wrap: a word is at most this many characters, a line this many before the
// next character wraps it.
inline constexpr int CHAT_WORD_MAX = 70;
inline constexpr int CHAT_LINE_MAX = 75;
