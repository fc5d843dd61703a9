// The list on the host's real files, with the screen and keyboard simulated:
// directories that someone else removes or replaces while the list is open, and
// hostile names in the list file and on the terminal.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/browser.h"
#include "browser/exit.h"
#include "browser/list_file.h"
#include "driver/context.h"
#include "host_run.h"
#include "platform/host/disk/host_disk.h"
#include "platform/host/host_platform.h"
#include "platform/host/process/host_process.h"
#include "platform/host/terminal/terminal_render.h"
#include "platform/host/walk/tree_remover.h"
#include "support/temp_tree.h"
#include "platform/process.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "platform/path_text.h"
#include "screen/strings.h"
#include "support/list_rig.h"

namespace kav::test {
namespace {

namespace fs = std::filesystem;

// Programs the list would start, recorded instead of run; the host's way of
// running a command is kept.
struct RecordedProcesses : HostProcessRunner {
    std::vector<HostRun> runs;
    std::vector<std::string> shells, failures;
    std::string find_program(const std::string& name, const char*) override { return name; }
    uint16_t run(const HostRun& r) override {
        runs.push_back(r);
        return 0;
    }
    std::string shell() override { return "/bin/sh"; }
    uint16_t run_shell(const std::string& directory, std::vector<std::string>) override {
        shells.push_back(directory);
        return 0;
    }
    void report_failure(const std::string& message) override { failures.push_back(message); }
};

// Drive C is a temporary tree; the list shows host paths as the host does.
struct HostList : ListRig {
    TempTree base;
    std::unique_ptr<HostDisk> disk;
    std::unique_ptr<HostTreeRemover> remover;
    RecordedProcesses processes;

    HostList() {
        base.dir("tree");
        base.dir("outside");
        const std::string root = base.path("tree");
        disk = std::make_unique<HostDisk>(DriveMap({HostDrive{'C', root, DriveKind::local}}), root);
        remover = std::make_unique<HostTreeRemover>([root](const std::string& drive_form) -> std::string {
            if (drive_form.rfind("C:", 0) != 0) return {};
            return root + drive_form.substr(2);
        });
        platform.profile = host_profile();
        machine.use(&Platform::disk, disk.get())
            .use(&Platform::tree_remover, remover.get())
            .use(&Platform::process, &processes);
        start();
    }
    std::string tree(const std::string& rel) const { return base.path("tree/" + rel); }
    // A directory on disk and in the list, with its identity as the search
    // records it.
    void add(const std::string& rel, bool on_disk = true) {
        DirIdentity found;
        struct stat st;
        if (on_disk) base.dir("tree/" + rel);
        if (on_disk && ::stat(tree(rel).c_str(), &st) == 0)
            found = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        ctx->list.append(0, 0, 0, ATTR_DIRECTORY, "C:/" + rel, found);
    }
    // How the list was left, or that it still waited for a key.
    enum class Outcome { Left, WentThere, KeysRanOut };
    Outcome browse(const std::vector<int>& codes) {
        keys(codes);
        try {
            return ListRig::browse() == BrowserExit::WentThere ? Outcome::WentThere : Outcome::Left;
        } catch (const KeyboardExhausted&) {
            return Outcome::KeysRanOut;
        }
    }
    bool marked(std::size_t index) const { return (ctx->list[index].flags & ENTRY_DELETED) != 0; }
};

// --- directories that change under the open list ----------------------------------

struct ChangedCase {
    const char* name;
    std::function<bool(HostList&)> change;  // after the list was made, before the key; false: cannot be made here
    bool marked;                            // the entry shows as deleted
    bool told;                              // the user gets a message naming it
    const char* first_line = "Nothing was deleted. Could not delete:";
    std::function<void(HostList&)> undo = nullptr;  // before the tree is cleaned up
};

// Sets or clears the immutable flag of a file; false where that cannot be done.
bool make_immutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

TEST(HostList, DeletingADirectoryThatWasRemovedOrReplacedMeanwhile) {
    const ChangedCase cases[] = {
        {"removed", [](HostList& h) { return fs::remove_all(h.tree("b")) > 0; }, true, false},
        {"replaced by a link to outside", [](HostList& h) {
             fs::remove_all(h.tree("b"));
             fs::create_directory_symlink(h.base.path("outside"), h.tree("b"));
             return true;
         }, false, true},
        {"replaced by a file", [](HostList& h) {
             fs::remove_all(h.tree("b"));
             std::ofstream(h.tree("b")) << "file";
             return true;
         }, false, true},
        {"replaced by another directory of that name", [](HostList& h) {
             fs::rename(h.tree("b"), h.tree("b_found"));
             h.base.dir("tree/b");
             h.base.file("tree/b/new.txt", "new");
             return true;
         }, false, true},
        // Not a change of the path, but a file that cannot go (root only):
        // what went before it is said to be gone.
        {"holding a file that cannot be deleted", [](HostList& h) {
             h.base.file("tree/b/first.txt", "first");
             h.base.file("tree/b/inner/stuck.txt", "stuck");
             return make_immutable(h.tree("b/inner/stuck.txt"), true);
         }, false, true, "Some files were deleted; could not delete:",
         [](HostList& h) { make_immutable(h.tree("b/inner/stuck.txt"), false); }},
    };
    for (const ChangedCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        HostList h;
        h.add("a");
        h.add("b");
        h.add("b/inner");
        h.add("bb");  // its name begins with the other's
        h.base.dir("outside/precious");
        h.base.file("outside/precious/keep.txt", "keep");
        if (!tc.change(h)) {
            std::printf("skipped (cannot be made here): %s\n", tc.name);
            continue;
        }
        // Del, Y on C:/b: a message when it was not removed.
        EXPECT_EQ(h.browse({KEY_DOWN, KEY_DEL, 'Y'}), HostList::Outcome::KeysRanOut);
        const std::string shown = h.screen();
        if (tc.undo) tc.undo(h);
        EXPECT_EQ(shown.find("DELETE INCOMPLETE") != std::string::npos, tc.told);
        EXPECT_EQ(shown.find(tc.first_line) != std::string::npos, tc.told) << shown;
        // The message keeps the end of a long path.
        EXPECT_EQ(shown.find(tc.undo ? "b/inner/stuck.txt: " : "tree/b: ") != std::string::npos,
                  tc.told)
            << shown;
        // Any key; the list waits again.
        EXPECT_EQ(h.browse({' '}), HostList::Outcome::KeysRanOut);
        EXPECT_EQ(h.screen().find("DELETE INCOMPLETE"), std::string::npos);
        EXPECT_EQ(h.marked(1), tc.marked);
        EXPECT_EQ(read_all(h.base.path("outside/precious/keep.txt")), "keep");
        EXPECT_TRUE(fs::is_directory(h.tree("a")));
        EXPECT_TRUE(fs::is_directory(h.tree("bb")));
        EXPECT_FALSE(h.marked(0));
        EXPECT_FALSE(h.marked(3));
        // Whatever stood at C:/b is gone or was left as it was; a mark means gone.
        struct stat st;
        EXPECT_EQ(::lstat(h.tree("b").c_str(), &st) != 0, h.marked(1));
        EXPECT_FALSE(h.marked(2));
    }
}

// With one drive's root inside another's tree (C: the tree, D: its "sub"),
// the same directories are listed under both letters; deleting them from
// either row marks both, and nothing beside them.
TEST(HostList, ADirectoryListedUnderTwoDrivesIsMarkedOnBothRows) {
    HostList h;
    h.add("sub/x");
    h.add("sub/x/in");
    h.add("sub/y");
    // D:'s rows, with the identities D:'s walk finds for them.
    for (const char* rel : {"x", "x/in", "y"}) {
        struct stat st;
        ASSERT_EQ(::stat(h.tree(std::string("sub/") + rel).c_str(), &st), 0);
        h.ctx->list.append(0, 0, 0, ATTR_DIRECTORY, std::string("D:/") + rel,
                           DirIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
    }
    // Del, Y on C:/sub/x.
    EXPECT_EQ(h.browse({KEY_DEL, 'Y'}), HostList::Outcome::KeysRanOut);
    EXPECT_FALSE(fs::exists(h.tree("sub/x")));
    EXPECT_TRUE(fs::exists(h.tree("sub/y")));
    const bool expected[] = {true, true, false, true, true, false};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(h.marked(i), expected[i]) << h.ctx->list.path(i);
}

TEST(HostList, GoingToOrRunningInADirectoryThatIsGone) {
    HostList h;
    h.add("a");
    h.add("gone");
    fs::remove_all(h.tree("gone"));
    // Enter and Alt+S hand the path on as it is; the list comes back.
    EXPECT_EQ(h.browse({KEY_DOWN, KEY_ENTER, KEY_ALT_S}), HostList::Outcome::KeysRanOut);
    ASSERT_EQ(h.processes.runs.size(), 1u);
    const auto& words = h.processes.runs[0].arguments;
    EXPECT_NE(std::find_if(words.begin(), words.end(),
                           [&](const std::string& w) { return w.find(h.tree("gone")) == 0; }),
              words.end());
    EXPECT_NE(h.screen().find(h.tree("gone")), std::string::npos);

    // G picks it; the end finds it gone and sends the user nowhere.
    HostList g;
    g.add("a");
    g.add("gone");
    fs::remove_all(g.tree("gone"));
    EXPECT_EQ(g.browse({KEY_DOWN, 'G'}), HostList::Outcome::WentThere);
    exit_handler(*g.ctx);
    EXPECT_EQ(g.lifetime.exit_directory(), "");
    HostList ok;
    ok.add("a");
    ok.add("here");
    EXPECT_EQ(ok.browse({KEY_DOWN, 'G'}), HostList::Outcome::WentThere);
    exit_handler(*ok.ctx);
    EXPECT_EQ(ok.lifetime.exit_directory(), "C:/here");
}

// --- hostile names in the list file and on the terminal ----------------------------

const std::vector<std::string> names = {
    "work with blanks", "work'quote\"double", "back\\slash", "$(touch pwned);|&", "bad\xff\xfeutf8",
    "esc\x1b[2Jclear", "osc\x1b]0;title\x07", "bell\x07tab\tcr\r",
};

// Every name survives: byte for byte, or, when it holds a control character,
// in the shell's $'...' quoting (one path a line).
TEST(HostList, ListFileHoldsEveryNameIntact) {
    HostList h;
    for (const std::string& n : names) h.add(n);
    write_list_file(*h.ctx);
    std::string expected;
    for (const std::string& n : names) expected += path_as_line(h.tree(n)) + "\n";
    EXPECT_EQ(read_all(h.tree("KAV.LST")), expected);
    EXPECT_FALSE(fs::exists(h.base.path("tree/pwned")));
}

// A line end inside a name makes the list file read as two paths.
TEST(HostList, ListFileLineEndInANameDoesNotMakeTwoPaths) {
    HostList h;
    h.add("real");
    h.add("real\nfake");
    write_list_file(*h.ctx);
    const std::string text = read_all(h.tree("KAV.LST"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("$'" + h.tree("real") + "\\nfake'\n"), std::string::npos) << text;
}

TEST(HostList, NoRawControlByteOfANameReachesTheTerminal) {
    HostList h;
    for (const std::string& n : names) h.add(n);
    h.add("new\nline");
    EXPECT_EQ(h.browse({KEY_DOWN}), HostList::Outcome::KeysRanOut);
    // The grid as the host's writer would send it to an xterm-like terminal
    // that clears by writing blanks.
    TermCaps caps = TermCaps::ansi();
    caps.clear.clear();
    TerminalRenderer renderer(caps);
    const int rows = h.video.rows();
    renderer.resize(rows, rows, layout_columns, layout_columns);
    const uint8_t* cells = h.video.screen_memory(0xB800);
    ASSERT_NE(cells, nullptr);
    CellGrid grid(rows, layout_columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < layout_columns; ++c) {
            const std::size_t i = (static_cast<std::size_t>(r) * layout_columns + c) * 2;
            grid.put(r, c, Cell::byte(cells[i], cells[i + 1]));
        }
    const std::string out = renderer.render(grid, DisplayCursor{}, true);
    ASSERT_FALSE(out.empty());
    for (const char* raw : {"\x1b[2J", "\x1b]", "\x07", "\t", "\r", "\n", "\xff"})
        EXPECT_EQ(out.find(raw), std::string::npos) << "raw bytes " << testing::PrintToString(std::string(raw));
    // The escape character of a name shows as its PC symbol.
    EXPECT_NE(out.find("\xe2\x86\x90[2Jclear"), std::string::npos);
}

}  // namespace
}  // namespace kav::test
