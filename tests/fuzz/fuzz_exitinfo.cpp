// fuzz_exitinfo.cpp: the EXITINFO.BBS reader on records of any size and content. A record
// that reads is built for the write-back; reading what was built must give the same form,
// and building again the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "gatehouse.h"
#include "dropfile/exitinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    gh_control = gh_control_record{};
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    if (exitinfo_read_bytes(bytes)) {
        char type = gh_control.gh_info_type;
        std::string first = exitinfo_build();
        if (first.empty()) __builtin_trap();
        if (!exitinfo_read_bytes(first) || gh_control.gh_info_type != type) __builtin_trap();
        std::string second = exitinfo_build();
        if (second != first) __builtin_trap();
    }
    if (std::memchr(gh_control.user_name, '\0', sizeof gh_control.user_name) == nullptr) __builtin_trap();
    exitinfo_reset();
    return 0;
}
