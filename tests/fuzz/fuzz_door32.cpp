// fuzz_door32.cpp: DOOR32.SYS on arbitrary bytes. Whatever the file holds, a file that reads
// leaves every string member terminated, a remote rate (the caller is never the local
// keyboard), minutes from 0 to 32767, graphics flags that a BBS means (AVATAR and RIP only with
// ANSI), a handle without a line end or blanks around it for the session's choice of the line, and nothing to write
// back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dropfile/dropfile.h"
#include "gatehouse.h"
#include "session/defaults.h"

namespace {

template <std::size_t N>
void terminated(const char (&text)[N]) {
    if (std::memchr(text, '\0', N) == nullptr) __builtin_trap();
}

bool flag(char value) { return value == 0 || value == 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    gh_control = gh_control_record{};
    apply_table_defaults();
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    if (gh::dropfile::read_dropfile_bytes(gh::dropfile::DropForm::door32, bytes)) {
        const auto &c = gh_control;
        terminated(c.system_name);
        terminated(c.user_name);
        terminated(c.user_handle);
        if (c.gh_info_type != GH_INFO_DOOR32) __builtin_trap();
        if (c.baud == 0 || c.port != 0) __builtin_trap();
        if (c.user_timelimit < 0) __builtin_trap();
        if (!flag(c.user_ansi) || !flag(c.user_avatar) || !flag(c.user_rip)) __builtin_trap();
        if ((c.user_avatar || c.user_rip) && !c.user_ansi) __builtin_trap();
        if (c.user_avatar && c.user_rip) __builtin_trap();
        if (door32_handle.find('\n') != std::string::npos) __builtin_trap();
        if (!door32_handle.empty() && (door32_handle.front() == '\r' || door32_handle.back() == '\r'))
            __builtin_trap();
        if (door32_comm_type < -32768 || door32_comm_type > 32767) __builtin_trap();
        if (!gh::dropfile::dropfile_build().empty()) __builtin_trap();
    }
    free_kept_lines();
    return 0;
}
