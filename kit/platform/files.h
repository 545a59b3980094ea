// files.h: DOS-style file services on Linux.
//
// DOS names are case-blind, so a name the kit looks for is tried exactly as given first and
// then matched without regard to case in its directory. Paths from configuration and drop
// files may use backslashes and drive letters; normalise_path makes them Linux paths. Files
// the session end writes back are replaced atomically: written beside the old one and renamed
// over it, so a failed write leaves the old file whole. Reading text line by line is
// text_file.h's job; what the files hold is the business of their readers.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gh::platform {

// Backslashes become '/', a leading drive letter ("C:") is dropped.
std::string normalise_path(std::string_view path);

// Joins a directory and a name with '/' (no separator added when dir is empty or ends in one).
std::string join_path(std::string_view dir, std::string_view name);

// Finds a readable regular file: path exactly as given, else its last component matched
// case-blind in its directory (of several such names, the first in byte order). Returns the
// path as it exists on disk.
std::optional<std::string> find_file(std::string_view path);

// The directory find_file looks in for path: "a/b" for "a/b/NAME", "/" for "/NAME", "" (the
// current directory, its names given back bare) for "NAME".
std::string directory_of(std::string_view path);

// One directory's names, read once and then asked for several files: a search that tries
// many names in one directory reads it once instead of once per missing name. find answers
// as find_file does; the directory is read on the first lookup whose exact name is missing,
// and not again, so a listing serves one search and is not kept while files come and go.
class DirListing {
public:
    // dir as directory_of gives it; nothing is read yet.
    explicit DirListing(std::string dir);

    const std::string &dir() const { return dir_; }
    // find_file(path) for a path in this directory, with the case-blind step taken from the
    // listing. A path in another directory is looked up by find_file itself.
    std::optional<std::string> find(std::string_view path);

private:
    std::string dir_;
    bool read_ = false;
    std::vector<std::string> names_;  // as the directory lists them; empty if unreadable
};

// While one lives, find_file and scoped_listing() read each directory at most once and answer
// every later lookup in it from that listing. For session start, which looks up many names in
// a few directories and creates none that it looks for again; a listing must not outlive a
// change of directory or a file created and then looked for, so scopes stay short. Scopes nest.
class ListingScope {
public:
    ListingScope();
    ~ListingScope();
    ListingScope(const ListingScope &) = delete;
    ListingScope &operator=(const ListingScope &) = delete;
};

// The listing of dir (as directory_of gives it) kept by the ListingScope in force; nullptr
// when no scope is.
DirListing *scoped_listing(const std::string &dir);

// Modification time in whole seconds of an existing file.
std::optional<std::time_t> file_mtime(const std::string &path);

// Replaces path with bytes atomically (temporary file beside it, fsync, rename). When
// keep_tail is true and the old file is longer than bytes, the old bytes past the end of
// bytes are kept; an old file that exists but cannot be read then fails the replacement.
// A symbolic link is followed only to a regular file: its target is replaced and the link
// stays; a link to anything else, or to nothing, and a path that is no regular file are
// refused. The old file's permissions, owner and group are kept (as far as the process may
// give them); a new file gets 0666 less the umask. Returns false, leaving the old file
// untouched, on any failure.
bool replace_file(const std::string &path, std::string_view bytes, bool keep_tail = false);

// Reads a whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string &path);

}  // namespace gh::platform
