// A terminal smaller than 40 x 10 gets a clear message and a non-zero exit,
// before the search draws anything over the user's screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/tmux_session.h"

namespace {

using kav_e2e::quote;

TEST(SmallTerminal, RefusedWithAMessageAndExitCode) {
    if (!kav_e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    kav_e2e::TempDir dir("small");
    ASSERT_TRUE(dir.ok());
    dir.mkdirs("tree/target");
    // (40 x 10 and larger are accepted: the terminal's own tests and the other
    // end-to-end tests cover that.)
    struct { int columns, rows; } cases[] = {{39, 30}, {60, 9}, {30, 20}};
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows);
        const auto rc_file = dir.path() / ("rc-" + size);
        const auto script = dir.path() / ("run-" + size + ".sh");
        kav_e2e::write_file(script, "cd " + quote(dir.path().string()) + " || exit 1\nKAV_DRIVES=C=" +
                                        quote((dir.path() / "tree").string()) + " " + quote(KAV_BINARY) +
                                        " C: target </dev/null\necho $? > " + quote(rc_file.string()) +
                                        "\nexec sleep 600\n");
        kav_e2e::TmuxSession t("small-" + size);
        ASSERT_TRUE(t.start(script, c.columns, c.rows)) << size;
        EXPECT_TRUE(t.wait_until([&] { return std::filesystem::exists(rc_file); }, 30)) << size;
        EXPECT_TRUE(t.wait_until([&] { return t.shows_joined("kav needs at least 40 x 10"); })) << size << "\n" << t.text();
        std::ifstream in(rc_file);
        int rc = -1;
        in >> rc;
        EXPECT_EQ(rc, 2) << size;
    }
}

}  // namespace
