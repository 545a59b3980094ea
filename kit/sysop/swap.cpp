// swap.cpp: the swap file's directory choice, free-space rule, names and counter (swap.h).
#include "sysop/swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace gh::sysop {
namespace {

constexpr uint16_t kCounterStart = 1;
// Bounds the search in one directory: that many steps of the counter visit each number from 1 to
// 65535 once, so a directory with every name taken ends the loop.
constexpr uint32_t kCounterCycle = 65535;  // every number but 0
constexpr char kBlanks[] = " \t";

uint16_t counter = kCounterStart;
std::optional<SpaceFigure> (*space_probe)(const std::string &) = nullptr;
std::optional<bool> ems_answer;
unsigned ems_looks = 0;

// Steps before returning, so the first name tried after a reset ends in 2, and 1 comes up only
// after 65535 wraps.
uint16_t next_number() {
    counter = counter == 65535 ? 1 : static_cast<uint16_t>(counter + 1);
    return counter;
}

bool is_directory(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat so that a symbolic link counts as taken even when its target is gone.
bool exists(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<SpaceFigure> filesystem_space(const std::string &dir) {
    struct statvfs vfs {};
    struct stat self {}, parent {};
    if (::statvfs(dir.c_str(), &vfs) != 0 || ::stat(dir.c_str(), &self) != 0 ||
        ::stat(gh::platform::join_path(dir, "..").c_str(), &parent) != 0)
        return std::nullopt;
    SpaceFigure figure;
    // statvfs counts f_bavail in f_frsize units; f_bsize stands in when that is zero.
    figure.block_bytes = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    figure.free_blocks = vfs.f_bavail;
    // The top of a file system: its parent is on another one, or is itself ("/").
    figure.root = self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
    return figure;
}

void set_space_probe(std::optional<SpaceFigure> (*probe)(const std::string &dir)) {
    space_probe = probe;
}

// Rounds up to whole blocks and asks for one more outside a root directory. With 4096-byte blocks,
// 10000 bytes need 2 + 1 = 3 blocks at the root and 4 elsewhere.
bool has_room(const SpaceFigure &space, uint64_t bytes) {
    const uint64_t block = space.block_bytes ? space.block_bytes : 1;
    const uint64_t need = bytes / block + (bytes % block != 0) + (space.root ? 0 : 1);
    return space.free_blocks >= need;
}

std::vector<std::string> swap_directories(std::string_view value) {
    std::vector<std::string> dirs;
    std::size_t start = 0;
    bool any = false;
    // An end at value.size() sets start one past it, which stops the loop; an empty value still
    // gets one pass and falls through to ".".
    while (start <= value.size()) {
        std::size_t end = value.find(';', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view entry = value.substr(start, end - start);
        start = end + 1;
        const auto first = entry.find_first_not_of(kBlanks);
        if (first == std::string_view::npos) continue;
        entry = entry.substr(first, entry.find_last_not_of(kBlanks) - first + 1);
        any = true;
        std::string dir = gh::platform::normalise_path(entry);
        dirs.push_back(dir.empty() ? "." : dir);
    }
    if (!any) dirs.push_back(".");
    return dirs;
}

bool ems_present() {
    if (!ems_answer) {
        ++ems_looks;
        ems_answer = false;  // no expanded memory on this system
    }
    return *ems_answer;
}

unsigned ems_tests() { return ems_looks; }

uint16_t swap_counter() { return counter; }

// An installed space probe stays in place.
void reset_swap_state() {
    counter = kCounterStart;
    ems_answer.reset();
    ems_looks = 0;
}

// Takes the first directory that exists, has room and accepts a new file. Space is only compared,
// not reserved, so a later write can still fail. EACCES is the result whatever ruled the
// directories out.
int SwapFile::create(std::string_view dirs, uint64_t bytes) {
    remove();
    auto probe = space_probe ? space_probe : filesystem_space;
    for (const std::string &dir : swap_directories(dirs)) {
        if (!is_directory(dir)) continue;
        auto space = probe(dir);
        if (!space || !has_room(*space, bytes)) continue;
        for (uint32_t tries = 0; tries < kCounterCycle; ++tries) {
            std::string name = gh::platform::join_path(dir, "swp" + std::to_string(next_number()));
            if (exists(name)) continue;
            // O_EXCL settles the race with another process taking the name after the check: EEXIST
            // moves on to the next number. O_CLOEXEC keeps the descriptor out of an executed
            // child.
            int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                fd_ = fd;
                path_ = std::move(name);
                return 0;
            }
            if (errno != EEXIST) break;  // the directory refuses new files: the next one
        }
    }
    return EACCES;
}

// Continues after short writes and interruptions. On false, errno holds the reason and part of the
// data may already be in the file.
bool SwapFile::write(const void *data, std::size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Keeps path_, so the file stays on disk until remove() unlinks it.
void SwapFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void SwapFile::remove() {
    close();
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace gh::sysop
