// A terminal smaller than 80 x 24 gets a clear message and a non-zero exit,
// before the search draws anything over the user's screen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/tmux_session.h"

namespace {

using kav_e2e::quote;
using kav_e2e::run;

TEST(SmallTerminal, RefusedWithAMessageAndExitCode) {
    if (!kav_e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kav-small-" + std::to_string(::getpid()));
    fs::create_directories(dir / "tree" / "target");
    const std::string socket = "kav-small-" + std::to_string(::getpid());
    const std::string rc_file = (dir / "rc").string();
    // (80 x 24 and larger are accepted: the terminal's own tests and the other
    // end-to-end tests cover that.)
    struct { int columns, rows; bool refused; } cases[] = {{80, 20, true}, {79, 30, true}, {60, 10, true}};
    for (const auto& c : cases) {
        fs::remove(rc_file);
        // The list, when it opens, is left with Esc.
        const std::string command = "cd " + quote(dir.string()) + " && KAV_DRIVES=C=" + quote((dir / "tree").string()) +
                                    " " + quote(KAV_BINARY) + " C: target </dev/null; echo $? > " + quote(rc_file) +
                                    "; sleep 30";
        run("tmux -L " + socket + " new-session -d -x " + std::to_string(c.columns) + " -y " + std::to_string(c.rows) +
            " " + quote(command));
        std::string screen;
        for (int i = 0; i < 200 && !fs::exists(rc_file); ++i) {
            screen = run("tmux -L " + socket + " capture-pane -p");
            if (!c.refused && screen.find("ESC=Exit") != std::string::npos) run("tmux -L " + socket + " send-keys Escape");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        screen = run("tmux -L " + socket + " capture-pane -p");
        run("tmux -L " + socket + " kill-server");
        std::ifstream in(rc_file);
        int rc = -1;
        in >> rc;
        if (c.refused) {
            EXPECT_EQ(rc, 2) << c.columns << "x" << c.rows;
            EXPECT_NE(screen.find("kav needs at least 80 x 24"), std::string::npos) << screen;
        } else {
            EXPECT_EQ(rc, 0) << screen;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
