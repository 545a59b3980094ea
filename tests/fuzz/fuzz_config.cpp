// fuzz_config.cpp: the configuration reader on arbitrary file contents. Each input is read as
// a whole configuration file, then the late settings are applied; the session side stays
// out: no phase 2 runs, and the working directory is put back after a DoorDir line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "gatehouse.h"
#include "config/config.h"
#include "session/defaults.h"
#include "core/session_state.h"

namespace {

gh_control_record fresh;  // the record as session start leaves it before the reader runs

void touch_line(char *keyword, char *value) {
    // A door's handler may read both strings to their ends.
    volatile std::size_t n = std::strlen(keyword) + std::strlen(value);
    (void)n;
}

void reset() {
    std::memcpy(&gh_control, &fresh, sizeof gh_control);
    _node_number = -1;
    _forced_bps = 1;
    _forced_port = 0xFF;
    sysop_name_set = system_name_set = FALSE;
    forced_sysop_name[0] = forced_system_name[0] = _desired_personality[0] = '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static bool ready = [] {
        apply_control_defaults();
        std::memcpy(&fresh, &gh_control, sizeof fresh);
        inited = TRUE;  // the reader always runs inside a started gh_init
        return true;
    }();
    (void)ready;
    reset();

    gh::config::begin(static_cast<int>(size % 7), touch_line);
    gh::config::read_text(std::string_view(reinterpret_cast<const char *>(data), size));
    gh::config::finish();
    gh::config::apply_late();
    restore_final_dir();
    return 0;
}
