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

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

bool have(const char* shell) { return run(std::string("command -v ") + shell + " 2>/dev/null").size() > 0; }

TEST(ShellFunctions, ChangeDirectoryOnlyAfterGo) {
    char name[] = "/tmp/kav_shell_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string root = name;
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/dest dir");
    // A stand-in for kav: "go DIR" writes DIR the way kav does after G; any other
    // run leaves the file empty. It always ends with code 3.
    {
        std::ofstream f(root + "/bin/kav");
        f << "#!/bin/sh\n[ \"$1\" = go ] && printf '%s\\n' \"$2\" > \"$KAV_CWD_FILE\"\nexit 3\n";
    }
    fs::permissions(root + "/bin/kav", fs::perms::owner_all);
    const std::string dest = root + "/dest dir";
    const std::string share = std::string(KAV_SOURCE_DIR) + "/share/shell/";

    struct Case {
        const char* shell;
        std::string script;
    };
    const std::vector<Case> cases = {
        {"bash", ". '" + share + "kav.bash'; cd /; kav go '" + dest + "'; echo \"$? $PWD\"; cd /; kav stay; echo \"$? $PWD\""},
        {"zsh", ". '" + share + "kav.zsh'; cd /; kav go '" + dest + "'; echo \"$? $PWD\"; cd /; kav stay; echo \"$? $PWD\""},
        {"fish", "source '" + share + "kav.fish'; cd /; kav go '" + dest + "'; echo $status $PWD; cd /; kav stay; echo $status $PWD"},
    };
    int ran = 0;
    for (const Case& c : cases) {
        if (!have(c.shell)) continue;
        ++ran;
        const std::string out = run("PATH='" + root + "/bin':$PATH TMPDIR='" + root + "' " + c.shell + " -c \"$(cat <<'KAVEOF'\n" +
                                    c.script + "\nKAVEOF\n)\" 2>&1");
        EXPECT_EQ(out, "3 " + dest + "\n3 /\n") << c.shell;
        // The temporary files are gone.
        int left = 0;
        for (auto& e : fs::directory_iterator(root)) left += e.path().filename().string().rfind("kav.", 0) == 0;
        EXPECT_EQ(left, 0) << c.shell;
    }
    fs::remove_all(root);
    if (ran == 0) GTEST_SKIP() << "no shell to try";
}

}  // namespace
