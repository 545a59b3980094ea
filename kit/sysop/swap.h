// swap.h: the swap file written while a child program runs, and its rules.
//
// While a child runs, what the door holds for the caller (its screen copy and the session's
// queued input and output) is written to a swap file, which is removed when the child has
// ended, also when it failed. The rules are those a DOS door kept for swapping itself out:
// the directories of SwappingDir (gh_swapping_path, separated by semicolons; empty: the
// current directory) are tried in turn; a directory must exist and its file system must have
// ceil(size / block size) free blocks, one more when the directory is not the file system's
// root; the names are "swp" and a counter that lives for the whole run (advanced before each
// name, 65535 wrapping to 1, so the first name of a run is swp2); a name that exists is passed
// over and the file is created new (O_EXCL), a full cycle of the counter giving up on that
// directory. When no directory yields a file the child does not run: EACCES.
//
// There is no expanded memory: the EMS test answers "not present", once a run, and is not
// made at all when SwappingNoEMS says so.
//
// Left to others: what is written (kit/sysop/shell.cpp), the run of the child
// (platform/child.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gh::sysop {

// What a directory's file system has free, in its blocks (the clusters of DOS).
struct SpaceFigure {
    uint64_t block_bytes = 0;
    uint64_t free_blocks = 0;
    bool root = false;  // the directory is the root of its file system
};

// The figure from statvfs() (blocks free to an unprivileged user); nothing when the directory
// cannot be looked at.
std::optional<SpaceFigure> filesystem_space(const std::string &dir);
// Installs where the free-space figure comes from (tests); nullptr: filesystem_space.
void set_space_probe(std::optional<SpaceFigure> (*probe)(const std::string &dir));
// The free-space rule: ceil(bytes / block size) blocks, one more when not the root.
bool has_room(const SpaceFigure &space, uint64_t bytes);

// The directories a SwappingDir value names, in order: split at semicolons, blanks around an
// entry dropped, empty entries passed over, backslashes as separators and a drive letter
// dropped (a bare drive is the current directory); an empty value is the current directory.
std::vector<std::string> swap_directories(std::string_view value);

// The EMS test: never present. Counted, for the tests.
bool ems_present();
unsigned ems_tests();

// The run's swap-file counter (the last number used); and its start again, for the tests.
uint16_t swap_counter();
void reset_swap_state();

// One swap file: created in the first directory that yields one, written, and removed at the
// latest when the object goes.
class SwapFile {
public:
    SwapFile() = default;
    ~SwapFile() { remove(); }
    SwapFile(const SwapFile &) = delete;
    SwapFile &operator=(const SwapFile &) = delete;

    // Creates the file for bytes bytes in the first of dirs that yields one. 0, or EACCES.
    int create(std::string_view dirs, uint64_t bytes);
    // Writes all of it; false (errno set) when the file system refused.
    bool write(const void *data, std::size_t size);
    // Closes the file, which stays on disk until remove().
    void close();
    // Closes and deletes the file; nothing when there is none.
    void remove();
    // The file's name; empty when there is none.
    const std::string &path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace gh::sysop
