// dropfile.cpp: the drop file's entry points for session start and end, and the state they
// keep between the two: which file was read (ipath, exitpath), the kept-line slots, and the
// CHAIN.TXT and DOOR.SYS values only the write-back needs.
//
// The drop file the command line names (-d) is looked for here; the search is
// dropfile_search.cpp's, the forms' line tables dropfile_read.cpp's and dropfile_write.cpp's,
// EXITINFO.BBS exitinfo.cpp's.
#include "dropfile/dropfile.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/session_state.h"
#include "gatehouse.h"
#include "platform/files.h"
#include "platform/text_file.h"

std::string ipath;
std::string exitpath;
int16_t is_sysop = 0, is_cosys = 0;
char doorsys_lock = 0;
int16_t door32_comm_type = -1;
std::string door32_handle;

namespace {

using gh::dropfile::kNotFound;

// The search's names after the node's own DORINFO file, in table order.
constexpr std::array<const char *, gh::dropfile::kNameCount - 1> kOtherNames = {
    "DORINFO1.DEF", "CHAIN.TXT", "SFDOORS.DAT", "DOOR.SYS", "CALLINFO.BBS", "DOOR32.SYS"};
constexpr std::string_view kDorinfoPrefix = "DORINFO";
constexpr std::string_view kDorinfoSuffix = ".DEF";
constexpr std::size_t kDorinfoNameLength = 12;  // DORINFOx.DEF

// Which name of the table a file named by the sysop is read as, by how its name ends.
uint8_t form_of_name(std::string_view path) {
    if (path.size() >= kDorinfoNameLength && _strmatchtail(path, kDorinfoSuffix)) {
        std::string_view name = path.substr(path.size() - kDorinfoNameLength);
        if (_strmatchtail(name.substr(0, kDorinfoPrefix.size()), kDorinfoPrefix)) return 0;
    }
    for (std::size_t i = 1; i < kOtherNames.size(); ++i)
        if (_strmatchtail(path, kOtherNames[i])) return static_cast<uint8_t>(i + 1);
    return kNotFound;
}

// The path made absolute, so the write-back lands on this file even if the working
// directory has changed since.
std::string absolute_path(const std::string &path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

}  // namespace

bool allocate_kept_lines() {
    for (char *&slot : storestr) {
        if (slot != nullptr) continue;
        slot = static_cast<char *>(std::calloc(1, gh::dropfile::kSlotSize));
        if (slot == nullptr) return false;
    }
    return true;
}

void free_kept_lines() {
    for (char *&slot : storestr) {
        std::free(slot);
        slot = nullptr;
    }
}

namespace {

std::string dropfile_named;  // -d on the command line

// The drop file the command line named: the file itself, read by its name's form, or the one
// directory to look in (nowhere else: a stale file elsewhere must not stand in for the caller
// the host named). kNotFound when it names neither.
uint8_t find_named(const char *const *names, std::string &path, std::string &dir) {
    std::string given = gh::platform::normalise_path(dropfile_named);
    std::error_code ec;
    if (std::filesystem::is_directory(given, ec)) {
        uint8_t index = search_in_dir(names, gh::dropfile::kNameCount, path, given);
        if (index != kNotFound) dir = given;
        return index;
    }
    auto found = gh::platform::find_file(given);
    if (!found || !gh::dropfile::can_open(*found)) return kNotFound;
    uint8_t index = form_of_name(*found);
    if (index != kNotFound) path = *found;
    return index;
}

}  // namespace

void set_dropfile_option(std::string path) { dropfile_named = std::move(path); }
const std::string &dropfile_option() { return dropfile_named; }

bool read_dropfile() {
    auto &c = gh_control;
    door32_comm_type = -1;  // until a DOOR32.SYS is read
    door32_handle.clear();
    if (!allocate_kept_lines()) {
        c.gh_error = GH_ERR_MEMORY;
        return false;
    }
    std::string node_name = dorinfo_name(c.gh_node);
    std::array<const char *, gh::dropfile::kNameCount> names{};
    names[0] = node_name.c_str();
    std::copy(kOtherNames.begin(), kOtherNames.end(), names.begin() + 1);

    std::string path, dir;
    uint8_t index = kNotFound;
    if (!dropfile_named.empty()) {
        index = find_named(names.data(), path, dir);
    } else {
        // info_path may name the drop file itself; then there is no directory to remember.
        if (c.info_path[0] != '\0') {
            std::string given(c.info_path, ::strnlen(c.info_path, sizeof c.info_path));
            auto found = gh::platform::find_file(gh::platform::normalise_path(given));
            if (found && gh::dropfile::can_open(*found)) {
                index = form_of_name(*found);
                if (index != kNotFound) path = *found;
            }
        }
        if (index == kNotFound)
            index = search_for_infofile(names.data(), gh::dropfile::kNameCount, path, &dir);
    }
    if (index == kNotFound) {
        c.gh_error = GH_ERR_FILE;
        return false;
    }
    auto file = gh::platform::TextReader::open(path);
    if (!file) {
        c.gh_error = GH_ERR_FILE;
        return false;
    }
    ipath = absolute_path(path);
    exitpath = dir;
    auto form = index <= 1 ? gh::dropfile::DropForm::dorinfo : static_cast<gh::dropfile::DropForm>(index);
    if (!gh::dropfile::read_dropfile_form(form, *file)) {
        c.gh_error = GH_ERR_FILE;
        return false;
    }
    return true;
}

void write_dropfile() {
    if (gh_control.gh_extended_info) write_exitinfo();
    std::string bytes = gh::dropfile::dropfile_build();
    // A failed write leaves the old file whole; the session end goes on either way.
    if (!bytes.empty() && !ipath.empty()) gh::platform::replace_file(ipath, bytes);
    free_kept_lines();
}
