// fuzz_customfile.cpp: the custom drop file on arbitrary contents and line types. The input
// is split at its first NUL byte: before it, one CustomFileLine type name per line; after it,
// the custom file itself, which is written to a scratch directory and opened from there as
// the configuration reader would.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "gatehouse.h"
#include "session/defaults.h"
#include "dropfile/dropfile.h"
#include "core/session_state.h"

namespace {

// A scratch directory for the custom file, removed when the fuzzer exits.
struct Scratch {
    std::string dir, path;
    Scratch() {
        char pattern[] = "/tmp/fuzz_customfile.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        dir = pattern;
        path = dir + "/DOOR.CUS";
    }
    ~Scratch() {
        ::unlink(path.c_str());
        ::rmdir(dir.c_str());
    }
};

template <std::size_t N>
void terminated(const char (&text)[N]) {
    if (std::memchr(text, '\0', N) == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static const Scratch scratch;
    const std::string &dir = scratch.dir;
    const std::string &path = scratch.path;
    std::string_view input(reinterpret_cast<const char *>(data), size);
    std::size_t nul = input.find('\0');
    std::string_view types = input.substr(0, nul);
    std::string_view file = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    gh_control = gh_control_record{};
    apply_table_defaults();
    std::memcpy(gh_control.info_path, dir.c_str(), dir.size() + 1);
    custom_dropfile_open("DOOR.CUS");
    while (!types.empty()) {
        std::size_t end = types.find('\n');
        std::string type(types.substr(0, end));
        custom_dropfile_line(type.c_str());
        types = end == std::string_view::npos ? std::string_view() : types.substr(end + 1);
    }
    custom_dropfile_close();
    auto &c = gh_control;
    terminated(c.system_name);
    terminated(c.sysop_name);
    terminated(c.user_name);
    terminated(c.user_handle);
    terminated(c.user_location);
    _node_number = -1;
    return 0;
}
