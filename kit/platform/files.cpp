// files.cpp: case-blind lookup (one name, or several in one directory listing), path
// normalisation and atomic replacement.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>
#include <utility>

namespace gh::platform {
namespace {

bool is_readable_file(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

struct DirCloser {
    void operator()(DIR *d) const { ::closedir(d); }
};

// Every name the directory lists ("" is the current directory); empty when it cannot be read.
// What a ListingScope keeps: the names read per directory opened (the current directory is
// one directory whether it is named "" or "."), and one listing per directory name.
int listing_scopes = 0;
std::vector<std::pair<std::string, std::vector<std::string>>> scoped_reads;
std::vector<std::unique_ptr<DirListing>> scoped_listings;

std::vector<std::string> read_names(const std::string &dir) {
    const std::string opened = dir.empty() ? "." : dir;
    if (listing_scopes > 0)
        for (const auto &[path, kept] : scoped_reads)
            if (path == opened) return kept;
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> d(::opendir(opened.c_str()));
    if (!d) return names;
    while (dirent *e = ::readdir(d.get())) names.emplace_back(e->d_name);
    if (listing_scopes > 0) scoped_reads.emplace_back(opened, names);
    return names;
}

// The case-blind step of a lookup: among names equal to base without regard to case, the
// first in byte order that is a readable regular file in dir, so that the choice does not
// depend on the order the directory happens to list them in.
std::optional<std::string> case_blind_match(const std::vector<std::string> &names,
                                            const std::string &dir, const std::string &base) {
    const std::string *found = nullptr;
    for (const std::string &name : names) {
        if (::strcasecmp(name.c_str(), base.c_str()) != 0) continue;
        if (found && *found <= name) continue;
        if (is_readable_file(dir.empty() ? name : join_path(dir, name))) found = &name;
    }
    if (!found) return std::nullopt;
    return dir.empty() ? *found : join_path(dir, *found);
}

// The last component of path (after its last '/').
std::string base_of(const std::string &path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Closes now; false when close reports an error (a write that did not reach the disk).
    bool reset() {
        bool ok = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

// Where a write to path really lands: the target of a symbolic link (so the link the sysop
// made survives the rename), else path itself. A link is followed only to a regular file: one
// that leads to a device, a directory or nowhere gives no target, and nothing is written.
std::optional<std::string> write_target(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    struct stat target {};
    if (!real || ::stat(real.get(), &target) != 0 || !S_ISREG(target.st_mode)) return std::nullopt;
    return std::string(real.get());
}

// Mode of a file created fresh: what open() with 0666 gives under the process's umask.
mode_t new_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

std::string normalise_path(std::string_view path) {
    std::string out(path);
    for (char &c : out)
        if (c == '\\') c = '/';
    if (out.size() >= 2 && out[1] == ':' &&
        ((out[0] >= 'A' && out[0] <= 'Z') || (out[0] >= 'a' && out[0] <= 'z')))
        out.erase(0, 2);
    return out;
}

std::string join_path(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

ListingScope::ListingScope() { ++listing_scopes; }

ListingScope::~ListingScope() {
    if (--listing_scopes > 0) return;
    scoped_listings.clear();
    scoped_reads.clear();
}

DirListing *scoped_listing(const std::string &dir) {
    if (listing_scopes == 0) return nullptr;
    for (auto &l : scoped_listings)
        if (l->dir() == dir) return l.get();
    scoped_listings.push_back(std::make_unique<DirListing>(dir));
    return scoped_listings.back().get();
}

std::optional<std::string> find_file(std::string_view path) {
    std::string dir = directory_of(path);
    if (DirListing *kept = scoped_listing(dir)) return kept->find(path);
    return DirListing(std::move(dir)).find(path);
}

std::string directory_of(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

DirListing::DirListing(std::string dir) : dir_(std::move(dir)) {}

std::optional<std::string> DirListing::find(std::string_view path_in) {
    std::string path(path_in);
    if (path.empty()) return std::nullopt;
    if (is_readable_file(path)) return path;
    std::string base = base_of(path);
    if (base.empty()) return std::nullopt;
    if (directory_of(path) != dir_) return DirListing(directory_of(path)).find(path);
    if (!read_) {
        names_ = read_names(dir_);
        read_ = true;
    }
    return case_blind_match(names_, dir_, base);
}

std::optional<std::time_t> file_mtime(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_mtime;
}

std::optional<std::string> read_file(const std::string &path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string bytes;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.append(buf, static_cast<size_t>(n));
    }
}

bool replace_file(const std::string &path_in, std::string_view bytes, bool keep_tail) {
    auto target = write_target(path_in);
    if (!target) return false;
    const std::string &path = *target;
    struct stat old_st {};
    bool exists = ::stat(path.c_str(), &old_st) == 0;
    // Only a regular file is replaced: a device or a directory of that name is no drop file.
    if (exists && !S_ISREG(old_st.st_mode)) return false;
    std::string content(bytes);
    if (keep_tail && exists) {
        // The tail is what must survive; an old file that cannot be read would lose it.
        auto old = read_file(path);
        if (!old) return false;
        if (old->size() > content.size()) content.append(*old, content.size(), std::string::npos);
    }
    std::string tmp = path + ".tmpXXXXXX";
    Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (fd.get() < 0) return false;
    ::fchmod(fd.get(), exists ? (old_st.st_mode & 07777) : new_file_mode());
    // The new inode keeps the old file's owner and group, as far as the door may give them
    // (root may; another user keeps at least a group it belongs to). The mode is set again
    // afterwards, since a change of owner clears the set-id bits.
    if (exists && (old_st.st_uid != ::geteuid() || old_st.st_gid != ::getegid())) {
        if (::fchown(fd.get(), old_st.st_uid, old_st.st_gid) != 0)
            (void)::fchown(fd.get(), static_cast<uid_t>(-1), old_st.st_gid);
        ::fchmod(fd.get(), old_st.st_mode & 07777);
    }
    bool ok = write_all(fd.get(), content.data(), content.size()) && ::fsync(fd.get()) == 0;
    ok = fd.reset() && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) {
        // Make the rename itself durable; a failure here no longer endangers either file.
        auto slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
        Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dfd.get() >= 0) ::fsync(dfd.get());
        return true;
    }
    ::unlink(tmp.c_str());
    return false;
}

}  // namespace gh::platform
