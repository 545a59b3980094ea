// test_tour_fixture.h: the Tourguide door run for real on ptys, for the door's end-to-end
// tests.
//
// Each test gets a scratch directory holding a copy of the door's display files (door/ of the
// source tree) and the TOUR.CFG (and drop file) the test writes, starts build/door/tour there,
// and reads the screens through the pty harness. Rows and columns are 0-based, as the
// harness gives them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_harness.h"

namespace gh::test {

// The status line's rows on the sysop's screen.
inline constexpr int kStatusRow24 = 23;
inline constexpr int kStatusRow25 = 24;

// A config for a local session at any hour; extra lines are appended.
inline std::string local_config(const std::string &extra = "") {
    return "LocalMode\r\nSysopName Ada Lovelace\r\n" + extra;
}

// Paging hours that hold all day on every weekday, or never.
inline std::string paging_hours(const std::string &hours) {
    std::string text;
    for (const char *day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                            "Saturday"})
        text += std::string(day) + "PagingHours " + hours + "\r\n";
    return text;
}

class TourDoor : public ::testing::Test {
protected:
    TourDoor() {
        char tmpl[] = "/tmp/gh-tour-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        for (const auto &entry : std::filesystem::directory_iterator(door_source_dir())) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".ANS" || ext == ".ASC")
                std::filesystem::copy_file(entry.path(), dir_ / entry.path().filename());
        }
    }
    ~TourDoor() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    static std::filesystem::path door_source_dir() {
        if (const char *src = std::getenv("GH_SOURCE")) return std::filesystem::path(src) / "door";
        // <source>/tests/fixtures/x -> <source>/door
        return std::filesystem::path(fixture_path("x")).parent_path().parent_path().parent_path() /
               "door";
    }

    void write(const std::string &name, const std::string &text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Starts the door with this TOUR.CFG and waits for its welcome screen.
    PtySession &start(const std::string &config, PtySetup setup = PtySetup::local) {
        write("TOUR.CFG", config);
        PtyOptions opt;
        opt.argv = {build_path("door/tour")};
        opt.cwd = dir_.string();
        opt.setup = setup;
        session_ = std::make_unique<PtySession>(opt);
        EXPECT_TRUE(session_->started()) << session_->error();
        return *session_;
    }

    // The sysop's screen (in a local session also the only one).
    VtScreen &screen() { return session_->screen(Term::sysop); }
    std::string row(int r) { return screen().row_text(r); }
    int attr(int r, int c) { return screen().cell(r, c).pc_attribute(); }
    // The n characters of row r from column c, in UTF-8, blanks kept.
    std::string text_at(int r, int c, int n) {
        std::string text;
        for (int i = c; i < c + n; ++i) text += screen().cell(r, i).text;
        return text;
    }

    // Waits for the welcome screen and leaves it with Enter; then the menu prompt.
    testing::AssertionResult pass_welcome(Term t = Term::sysop) {
        auto ok = session_->wait_for_text(t, "Press [Enter] to continue...");
        if (!ok) return ok;
        session_->press_enter(t);
        return wait_menu(t);
    }
    testing::AssertionResult wait_menu(Term t = Term::sysop) {
        return session_->wait_for_text(t, "Your Command:");
    }

    // The log's lines, each without its line end.
    std::vector<std::string> log_lines() {
        std::ifstream f(dir_ / "TOUR.LOG", std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(f, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    // The texts of the log's event lines, after their time stamp ("> hh:mm:ss  ").
    std::vector<std::string> log_events() {
        std::vector<std::string> events;
        for (const std::string &line : log_lines())
            if (line.size() > 12 && line[0] == '>') events.push_back(line.substr(12));
        return events;
    }

    std::filesystem::path dir_;
    std::unique_ptr<PtySession> session_;
};

}  // namespace gh::test
