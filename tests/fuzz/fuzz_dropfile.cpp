// fuzz_dropfile.cpp: the text drop-file readers on arbitrary bytes. The first byte picks the
// form (DORINFO, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS), the rest is the file. A
// file that reads is also written back and the written bytes read again: the write-back
// must always give a file its own reader accepts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "gatehouse.h"
#include "session/defaults.h"
#include "dropfile/dropfile.h"
#include "core/session_state.h"

namespace {

using gh::dropfile::DropForm;

constexpr std::array kForms = {DropForm::dorinfo, DropForm::chain, DropForm::sfdoors, DropForm::doorsys,
                               DropForm::callinfo};

template <std::size_t N>
void terminated(const char (&text)[N]) {
    if (std::memchr(text, '\0', N) == nullptr) __builtin_trap();
}

// Every string member and kept slot still ends inside its bytes.
void check_terminated() {
    auto &c = gh_control;
    terminated(c.system_name);
    terminated(c.sysop_name);
    terminated(c.user_name);
    terminated(c.user_handle);
    terminated(c.user_location);
    terminated(c.user_password);
    terminated(c.user_homephone);
    terminated(c.user_dataphone);
    terminated(c.user_comment);
    terminated(c.user_callsign);
    terminated(c.user_lastdate);
    terminated(c.user_logintime);
    terminated(c.user_birthday);
    terminated(c.event_starttime);
    for (const char *slot : storestr)
        if (slot != nullptr && std::memchr(slot, '\0', gh::dropfile::kSlotSize) == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    gh_control = gh_control_record{};
    apply_table_defaults();
    DropForm form = kForms[data[0] % kForms.size()];
    std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    if (gh::dropfile::read_dropfile_bytes(form, bytes)) {
        check_terminated();
        std::string written = gh::dropfile::dropfile_build();
        check_terminated();
        if (!written.empty() && !gh::dropfile::read_dropfile_bytes(form, written)) __builtin_trap();
    }
    free_kept_lines();
    return 0;
}
