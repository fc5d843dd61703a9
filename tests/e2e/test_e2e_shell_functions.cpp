// The shell functions for G: run kav with KAV_CWD_FILE set and change into the
// directory it wrote, only when it wrote one; the exit code comes through.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/tmux_session.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

using kav_e2e::run;
using kav_e2e::installed;


// A stand-in for kav: "go DIR" writes DIR exactly as kav does after G (the
// name's bytes, no line end); any other run leaves the file alone; "wait" says
// so and waits to be interrupted. It always ends with code 3.
std::string make_stand_in(const std::string& root) {
    fs::create_directories(root + "/bin");
    {
        std::ofstream f(root + "/bin/kav");
        f << "#!/bin/sh\n"
             "[ \"$1\" = go ] && printf '%s' \"$2\" > \"$KAV_CWD_FILE\"\n"
             "[ \"$1\" = wait ] && { echo WAITING-FOR-KEYS; sleep 600; }\n"
             "exit 3\n";
    }
    fs::permissions(root + "/bin/kav", fs::perms::owner_all);
    return root + "/bin";
}

int temporary_files_left(const std::string& dir) {
    int left = 0;
    for (auto& e : fs::directory_iterator(dir)) left += e.path().filename().string().rfind("kav.", 0) == 0;
    return left;
}

TEST(ShellFunctions, ChangeDirectoryOnlyAfterGo) {
    const kav::test::TempTree tree("shell");
    ASSERT_TRUE(tree.ok());
    const std::string root = tree.root();
    const std::string bin = make_stand_in(root);
    const std::string share = std::string(KAV_SOURCE_DIR) + "/share/shell/";

    // Names may hold any byte but NUL: line ends inside and at the end too.
    const std::vector<std::string> names = {"dest dir", "ends in a line end\n", "two\nlines", "\n\nthree\n"};
    int ran = 0;
    for (const std::string& leaf : names) {
        const std::string dest = root + "/" + leaf;
        fs::create_directories(dest);
        struct Case {
            const char* shell;
            const char* start;  // without the user's start-up files
            std::string script;
        };
        const std::vector<Case> cases = {
            {"bash", "bash --norc --noprofile", ". '" + share + "kav.bash'; cd /; kav go '" + dest + "'; echo \"$? $PWD\"; cd /; kav stay; echo \"$? $PWD\""},
            {"zsh", "zsh -f", ". '" + share + "kav.zsh'; cd /; kav go '" + dest + "'; echo \"$? $PWD\"; cd /; kav stay; echo \"$? $PWD\""},
            {"fish", "fish --no-config", "source '" + share + "kav.fish'; cd /; kav go '" + dest + "'; echo $status $PWD; cd /; kav stay; echo $status $PWD"},
        };
        for (const Case& c : cases) {
            if (!installed(c.shell)) continue;
            ++ran;
            // A HOME of the test's own, and no start-up file named by the
            // environment: the user's set-up cannot put another kav first.
            const std::string out = run("env -u BASH_ENV -u ENV -u ZDOTDIR HOME='" + root + "' PATH='" + bin +
                                        "':$PATH TMPDIR='" + root + "' " + c.start + " -c \"$(cat <<'KAVEOF'\n" +
                                        c.script + "\nKAVEOF\n)\" 2>&1");
            EXPECT_EQ(out, "3 " + dest + "\n3 /\n") << c.shell << " into \"" << leaf << "\"";
            // The temporary files are gone.
            EXPECT_EQ(temporary_files_left(root), 0) << c.shell;
        }
    }
    if (ran == 0) GTEST_SKIP() << "no shell to try";
}

// Ctrl+C while kav runs, in an interactive shell on a real terminal: the
// temporary file goes all the same, and the shell is there again.
TEST(ShellFunctions, InterruptLeavesNoTemporaryFile) {
    if (!kav_e2e::tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    const std::string share = std::string(KAV_SOURCE_DIR) + "/share/shell/";
    struct Case {
        const char* shell;
        std::string start;   // the interactive shell without the user's start-up files
        std::string source;  // what loads the function
        std::string after;   // a command that shows the shell runs commands again
    };
    const std::vector<Case> cases = {
        {"bash", "bash --norc --noprofile -i", ". '" + share + "kav.bash'", "echo SHELL-BACK-$((40+2))"},
        {"zsh", "zsh -f -i", ". '" + share + "kav.zsh'", "echo SHELL-BACK-$((40+2))"},
        {"fish", "fish --no-config -i", "source '" + share + "kav.fish'", "echo SHELL-BACK-(math 40+2)"},
    };
    int ran = 0;
    for (const Case& c : cases) {
        if (!installed(c.shell)) continue;
        ++ran;
        kav_e2e::TempDir dir(std::string("sh-int-") + c.shell);
        ASSERT_TRUE(dir.ok());
        const std::string root = dir.path().string();
        const std::string bin = make_stand_in(root);
        const std::string tmp = dir.mkdirs("tmp").string();
        kav_e2e::TmuxSession t(std::string("shint") + c.shell);
        const auto script = dir.path() / "shell.sh";
        kav_e2e::write_file(script, "unset BASH_ENV ENV ZDOTDIR\nexport PATH=" + kav_e2e::quote(bin) + ":\"$PATH\" TMPDIR=" +
                                        kav_e2e::quote(tmp) + " HOME=" + kav_e2e::quote(root) + " LANG=C.UTF-8\nexec " + c.start +
                                        "\n");
        ASSERT_TRUE(t.start(script));
        t.type(c.source);
        t.key("Enter");
        t.type("kav wait");
        t.key("Enter");
        ASSERT_TRUE(t.wait_for("WAITING-FOR-KEYS")) << c.shell << "\n" << t.text();
        ASSERT_EQ(temporary_files_left(tmp), 1) << c.shell << ": the file is there while kav runs";
        t.key("C-c");
        t.type(c.after);
        t.key("Enter");
        EXPECT_TRUE(t.wait_for("SHELL-BACK-42")) << c.shell << "\n" << t.text();
        EXPECT_EQ(temporary_files_left(tmp), 0) << c.shell << ": the temporary file was left behind";
    }
    if (ran == 0) GTEST_SKIP() << "no shell to try";
}

}  // namespace
