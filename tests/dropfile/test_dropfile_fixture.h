// test_dropfile_fixture.h: what the drop-file, custom-file and EXITINFO.BBS tests share: a
// control record as session start leaves it before the drop file is read, a temporary
// directory (optionally the working directory for the test), environment variables set for
// one test, and the real drop files of tests/fixtures/dropfiles.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/session_state.h"
#include "dropfile/dropfile.h"
#include "dropfile/exitinfo.h"
#include "gatehouse.h"
#include "session/defaults.h"

namespace gh::test {

// Bytes of a file, or empty when it cannot be read.
inline std::string slurp(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A real drop file from tests/fixtures/dropfiles.
inline std::string dropfile_fixture(std::string_view name) {
    const char *dir = std::getenv("GH_FIXTURES");
    std::filesystem::path path = std::filesystem::path(dir ? dir : "../fixtures") / "dropfiles" / name;
    std::string bytes = slurp(path);
    EXPECT_FALSE(bytes.empty()) << "fixture missing: " << path;
    return bytes;
}

// "a\nb\n" with CR LF line ends.
inline std::string crlf(std::string_view lf_text) {
    std::string out;
    for (char c : lf_text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The lines of a text, line ends (CR LF or LF) removed; a last line without one counts.
inline std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// gh_control zeroed with the name tables filled and the caller defaults session start sets
// before the drop file (no graphics, attribute 6, 23 lines, page pausing); the kept-line
// slots allocated. Everything is put back (and freed) at the end.
class DropfileRecord {
public:
    DropfileRecord() {
        gh_control = gh_control_record{};
        apply_table_defaults();
        gh_control.user_attribute = 6;
        gh_control.user_screen_length = 23;
        gh_control.gh_page_pausing = TRUE;
        gh_control.gh_page_len = 15;
        gh_control.gh_node = 1;
        ipath.clear();
        exitpath.clear();
        EXPECT_TRUE(allocate_kept_lines());
    }
    ~DropfileRecord() {
        custom_dropfile_close();
        exitinfo_reset();
        free_kept_lines();
        ipath.clear();
        exitpath.clear();
        _node_number = -1;
        gh_control = gh_control_record{};
    }
    DropfileRecord(const DropfileRecord &) = delete;
    DropfileRecord &operator=(const DropfileRecord &) = delete;
};

// A temporary directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ghdrop.XXXXXX").string();
        char *made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Writes a file (making subdirectories) and returns its path.
    std::string write(const std::string &name, std::string_view bytes) const {
        std::filesystem::path p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::string read(const std::string &name) const { return slurp(path_ / name); }
    // Gives a file the modification time t (whole seconds).
    void stamp(const std::string &name, std::time_t t) const {
        struct utimbuf times {t, t};
        EXPECT_EQ(::utime((path_ / name).c_str(), &times), 0);
    }

private:
    std::filesystem::path path_;
};

// Makes dir the working directory until the end of the scope.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path &dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    ScopedCwd(const ScopedCwd &) = delete;
    ScopedCwd &operator=(const ScopedCwd &) = delete;

private:
    std::filesystem::path saved_;
};

// Sets (or, with nullopt, unsets) an environment variable until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, std::optional<std::string> value) : name_(name) {
        if (const char *old = std::getenv(name)) saved_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved_)
            ::setenv(name_.c_str(), saved_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// No BBS directory variables for the length of a test, so the machine's own cannot leak in.
struct NoBbsEnvironment {
    ScopedEnv ra{"RA", std::nullopt}, quick{"QUICK", std::nullopt}, pcb{"PCB", std::nullopt},
        bbs{"BBS", std::nullopt};
};

inline void set_info_path(std::string_view path) {
    ASSERT_LT(path.size(), sizeof gh_control.info_path);
    std::memcpy(gh_control.info_path, path.data(), path.size());
    gh_control.info_path[path.size()] = '\0';
}

}  // namespace gh::test
