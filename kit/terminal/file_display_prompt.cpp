// file_display_prompt.cpp: the page prompt that stops a display file at each screenful.
//
// Shows gh_continue ("Continue? [Y/n/=]") in gh_continue_col where the cursor stands, waits
// for an answer and erases the prompt again. The answer keys are the record's
// gh_continue_yes, gh_continue_no and gh_continue_nonstop, in either case, besides Enter and
// the stop keys. Counting lines and deciding when to ask is file_display.cpp's job.
#include <cctype>
#include <cstring>

#include "gatehouse.h"
#include "screen/phys.h"
#include "serial/com.h"
#include "terminal/file_display.h"

namespace {

constexpr uint8_t kEnter = 13;
constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kCtrlK = 11;
constexpr uint8_t kCtrlX = 24;

enum class Answer { go_on, non_stop, stop, none };

int lower(int c) { return std::tolower(static_cast<unsigned char>(c)); }

// What a key means at the prompt; keys that mean nothing are ignored.
Answer answer_of(uint8_t key) {
    const int k = lower(key);
    if (k == lower(gh_control.gh_continue_yes) || key == kEnter) return Answer::go_on;
    if (k == lower(gh_control.gh_continue_nonstop)) return Answer::non_stop;
    if (k == lower(gh_control.gh_continue_no) || k == 's' || key == kCtrlC || key == kCtrlK ||
        key == kCtrlX)
        return Answer::stop;
    return Answer::none;
}

}  // namespace

int _pageprompt(char *pausing) {
    if (*pausing == 0) return FALSE;

    const char *prompt = gh_control.gh_continue ? gh_control.gh_continue : "";
    const std::size_t prompt_len = std::strlen(prompt);
    phys_text_info info{};
    phys_gettextinfo(&info);
    gh_set_attrib(static_cast<uint8_t>(gh_control.gh_continue_col));
    gh_disp_str(prompt);
    gh_set_attrib(info.attrib);

    Answer answer = Answer::none;
    while (answer == Answer::none) answer = answer_of(gh_get_key(TRUE));
    if (answer == Answer::non_stop) *pausing = 0;
    if (answer == Answer::stop && gh_control.baud != 0) _com_clear_outbound();

    for (std::size_t i = 0; i < prompt_len; ++i) gh_disp_str("\b \b");
    return answer == Answer::stop ? TRUE : FALSE;
}
