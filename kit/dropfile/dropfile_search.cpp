// dropfile_search.cpp: where a drop file is looked for and which one is chosen: the
// directories in order (info_path, the current directory, RA, QUICK, PCB, BBS), and within a
// directory the newest of the names found.
//
// Names match case-blind on disk and DOS paths (backslashes, drive letters) are taken as the
// platform's files.h takes them. Each directory is listed once per search, on the first name
// not found exactly, and that listing answers for every further name. What a file holds is
// the readers' business.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "gatehouse.h"
#include "platform/files.h"

namespace {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }

// The directory the search tries after info_path: the current one.
constexpr char kCurrentDir[] = "./";
// Environment variables naming BBS directories, in search order.
constexpr std::array<const char *, 4> kBbsDirVariables = {"RA", "QUICK", "PCB", "BBS"};

}  // namespace

bool gh::dropfile::can_open(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string makepath(std::string_view dir, std::string_view file) {
    std::string path(dir);
    if (!path.empty() && !is_separator(path.back())) path += '/';
    path += file;
    return path;
}

bool _strmatchtail(std::string_view text, std::string_view tail) {
    if (tail.size() > text.size()) return false;
    text.remove_prefix(text.size() - tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (lower(text[i]) != lower(tail[i])) return false;
    return true;
}

std::string dorinfo_name(uint16_t node) {
    char name[16];
    if (node <= 9)
        std::snprintf(name, sizeof name, "DORINFO%u.DEF", static_cast<unsigned>(node));
    else if (node <= 35)
        std::snprintf(name, sizeof name, "DORINFO%c.DEF", static_cast<char>(node + 55));
    else
        std::snprintf(name, sizeof name, "DORINFO1.DEF");
    return name;
}

uint8_t search_in_dir(const char *const *names, int count, std::string &path_out,
                      std::string_view dir) {
    uint8_t chosen = gh::dropfile::kNotFound;
    std::time_t chosen_time = 0;
    bool node_file_found = false;
    // One listing for the directory of the first name tried; a later name with a directory
    // part of its own (a custom file may be named so) the listing looks up on its own.
    std::optional<gh::platform::DirListing> own_listing;
    gh::platform::DirListing *listing = nullptr;
    for (int i = 0; i < count && i < gh::dropfile::kNotFound; ++i) {
        // The general DORINFO1.DEF only stands in for a node's own file that is not there.
        if (i == 1 && node_file_found) continue;
        std::string path = gh::platform::normalise_path(makepath(dir, names[i]));
        if (!listing) {
            // Session start keeps its listings for the lookups that follow the search.
            std::string dir_of_path = gh::platform::directory_of(path);
            listing = gh::platform::scoped_listing(dir_of_path);
            if (!listing) listing = &own_listing.emplace(std::move(dir_of_path));
        }
        auto found = listing->find(path);
        if (!found || !gh::dropfile::can_open(*found)) continue;
        if (i == 0) node_file_found = true;
        std::time_t stamp = gh::platform::file_mtime(*found).value_or(0);
        // Newest wins; on equal stamps the earlier name keeps its place.
        if (chosen == gh::dropfile::kNotFound || stamp > chosen_time) {
            chosen = static_cast<uint8_t>(i);
            chosen_time = stamp;
            path_out = *found;
        }
    }
    return chosen;
}

uint8_t search_for_infofile(const char *const *names, int count, std::string &path_out,
                            std::string *dir_out) {
    std::vector<std::string> dirs;
    if (gh_control.info_path[0] != '\0')
        dirs.emplace_back(gh_control.info_path, ::strnlen(gh_control.info_path, sizeof gh_control.info_path));
    dirs.emplace_back(kCurrentDir);
    for (const char *variable : kBbsDirVariables)
        if (const char *value = std::getenv(variable)) dirs.emplace_back(value);
    for (const std::string &dir : dirs) {
        uint8_t index = search_in_dir(names, count, path_out, dir);
        if (index == gh::dropfile::kNotFound) continue;
        if (dir_out != nullptr) *dir_out = dir;
        return index;
    }
    return gh::dropfile::kNotFound;
}
