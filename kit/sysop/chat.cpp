// chat.cpp: the line-by-line chat between the sysop and the caller.
//
// Both sides type into the same text, each in its own colour (gh_chat_colour1 the sysop's,
// gh_chat_colour2 the caller's), shown on both screens. A line wraps at its 76th character:
// the word being typed moves to the next line unless it is too long to move. The caller's
// time stands still while the chat runs. The kernel starts the chat on the chat key and ends
// it (clearing gh_chat_active) on the chat key or the sysop's ESC; it keeps running inside the
// chat's key polls, so carrier loss, inactivity and the other sysop keys still work.
#include "sysop/chat.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "core/session_link.h"
#include "gatehouse.h"
#include "platform/event_loop.h"
#include "log/log.h"
#include "platform/clock.h"
#include "core/kernel_state.h"
#include "core/session_state.h"

char chatted = FALSE;

namespace {

constexpr int16_t kLogChatStart = 9;
constexpr int16_t kLogChatEnd = 10;
// Room for the erase sequence: a backspace and a space for each character of a moved word.
constexpr std::size_t kEraseBufferBytes = 160;
static_assert(kEraseBufferBytes > 2 * CHAT_WORD_MAX);
constexpr std::time_t kMinuteSeconds = 60;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kFirstPrintable = 32;

void say(const char *text) {
    if (text != nullptr) gh_disp_str(text);
}

void set_colour(char attribute) { gh_set_attrib(static_cast<uint8_t>(attribute)); }

// Runs a door callback with the kernel told that one is running (it defers the chat key).
void run_hook(void (*hook)(void)) {
    if (hook == nullptr) return;
    _doing_cs_hook = TRUE;
    hook();
    _doing_cs_hook = FALSE;
}

// The current line and the word being typed at its end.
class ChatText {
public:
    explicit ChatText(char *erase) : erase_(erase) {}

    void printable(uint8_t ch) {
        gh_putch(static_cast<char>(ch));
        if (ch == ' ')
            word_len_ = 0;
        else if (word_len_ < CHAT_WORD_MAX)
            word_[word_len_++] = static_cast<char>(ch);
        if (line_len_ < CHAT_LINE_MAX) {
            ++line_len_;
            return;
        }
        wrap();
    }

    void backspace() {
        gh_disp_str("\b \b");
        if (word_len_ > 0) --word_len_;
        if (line_len_ > 0) --line_len_;
    }

    void new_line() {
        gh_disp_str("\n\r");
        word_len_ = 0;
        line_len_ = 0;
    }

private:
    // The 76th character was just shown: move the word to the next line when it fits there.
    void wrap() {
        if (word_len_ >= 1 && word_len_ < CHAT_WORD_MAX) {
            const auto n = static_cast<std::size_t>(word_len_);
            std::memset(erase_, '\b', n);
            std::memset(erase_ + n, ' ', n);
            erase_[2 * n] = '\0';
            gh_disp_str(erase_);
            gh_disp_str("\n\r");
            word_[n] = '\0';
            gh_disp_str(word_.data());
            line_len_ = word_len_;
        } else {
            gh_disp_str("\n\r");
            line_len_ = 0;
        }
        word_len_ = 0;
    }

    char *erase_;
    std::array<char, CHAT_WORD_MAX + 1> word_{};
    int word_len_ = 0;
    int line_len_ = 0;
};

}  // namespace

void gh_chat(void) {
    gh::core::ensure_session();
    std::unique_ptr<char[]> erase(new (std::nothrow) char[kEraseBufferBytes]);
    if (!erase) {
        gh_control.gh_error = GH_ERR_MEMORY;
        return;
    }
    ChatText text(erase.get());
    gh_control.gh_chat_active = TRUE;
    const int16_t saved_colour = gh_control.gh_cur_attrib;

    chatted = TRUE;
    gh_control.user_wantchat = FALSE;
    _force_update = TRUE;
    gh::core::run_kernel();

    if (gh_control.gh_cbefore_chat) {
        run_hook(gh_control.gh_cbefore_chat);
        if (!gh_control.gh_chat_active) return;  // the door called the chat off
    }

    set_colour(gh_control.gh_chat_colour1);
    say(gh_control.gh_before_chat);
    char sysop_colour = TRUE;
    if (_log_wrt) _log_wrt(kLogChatStart);

    auto &clock = gh::platform::clock();
    while (gh_control.gh_chat_active) {
        next_minute = clock.seconds() + kMinuteSeconds;  // no minute is deducted while chatting
        const uint8_t key = gh_get_key(FALSE);
        if (key == 0) {
            // The kernel run inside gh_get_key may have ended the chat (the sysop's ESC or
            // chat key): then there is nothing to wait for.
            if (gh_control.gh_chat_active) giveup_slice();
            continue;
        }
        // The colour follows the side that typed the key being shown.
        const char from_sysop = gh_control.gh_last_input ? TRUE : FALSE;
        if (from_sysop != sysop_colour) {
            set_colour(from_sysop ? gh_control.gh_chat_colour1 : gh_control.gh_chat_colour2);
            sysop_colour = from_sysop;
        }
        if (key >= kFirstPrintable)
            text.printable(key);
        else if (key == kBackspace)
            text.backspace();
        else if (key == kEnter)
            text.new_line();
        // Other control characters (the caller's ESC among them) are not shown.
    }

    set_colour(gh_control.gh_chat_colour1);
    say(gh_control.gh_after_chat);
    run_hook(gh_control.gh_cafter_chat);
    if (_log_wrt) _log_wrt(kLogChatEnd);
    gh_set_attrib(saved_colour);
}
