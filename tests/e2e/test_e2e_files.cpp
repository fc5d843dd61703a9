// The files the real kav writes from its list: the directory chosen with G
// into the file named by KAV_CWD_FILE, and the list into KAV.LST with Alt+T.
// Each is written only into a regular file or a new one: a link, a FIFO or a
// file that cannot be written is refused with the reason, and nothing outside
// is touched.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "e2e/tmux_session.h"

namespace {

using namespace kav_e2e;

// One found directory, a/work: the list shows C's header and it.
struct FilesRun {
    explicit FilesRun(const std::string& tag) : k(tag) {
        found = k.mkdirs("a/work");
        outside = k.root() / "outside";
        fs::create_directories(outside);
    }
    // kav started from an interactive shell with `assignments` before it, the
    // list up, and the found directory highlighted.
    bool open_list(const std::string& assignments) {
        k.start_bash();
        TmuxSession& t = k.tmux();
        if (!t.wait_for("$")) return false;
        t.type("clear; " + assignments + " kav work; echo KAV-EXIT=$?");
        t.key("Enter");
        if (!k.wait_list()) return false;
        t.key("Down");
        return t.wait_until([&] { return t.row(2).find("a/work") != std::string::npos; });
    }
    KavRun k;
    fs::path found, outside;
};

bool is_link(const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }
bool is_a_fifo(const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); }

// What lies at the name kav is to write, before kav runs.
enum class Kind { unset, missing, regular, link_to_file, dangling_link, fifo };

// Puts `kind` at `at`: `stale` as a regular file's content; links point at
// `target`, which holds "keep" for a link to a file. False when it cannot.
bool place(Kind kind, const fs::path& at, const fs::path& target, const std::string& stale) {
    switch (kind) {
        case Kind::unset:
        case Kind::missing: return true;
        case Kind::regular: write_file(at, stale); return true;
        case Kind::link_to_file:
            write_file(target, "keep");
            fs::create_symlink(target, at);
            return true;
        case Kind::dangling_link: fs::create_symlink(target, at); return true;
        case Kind::fifo: return ::mkfifo(at.c_str(), 0600) == 0;
    }
    return false;
}

// G hands the chosen directory over only through a regular file (or a new
// one); anything else in its place is left as it was and the user is told why.
TEST(FilesEndToEnd, GHandsTheDirectoryOverOnlyThroughARegularFile) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        std::string what;
        Kind kind;
        std::string message;  // on the screen the shell gets back; "" = none
    };
    const std::vector<Case> cases = {
        {"unset", Kind::unset, "going there needs the shell function, which sets KAV_CWD_FILE; see \"Going there with G\""},
        {"stale regular file", Kind::regular, ""},
        {"new file", Kind::missing, ""},
        {"link to a file outside", Kind::link_to_file, "through KAV_CWD_FILE: it is a symbolic link."},
        {"dangling link", Kind::dangling_link, "through KAV_CWD_FILE: it is a symbolic link."},
        {"FIFO", Kind::fifo, "through KAV_CWD_FILE: it is a FIFO, not a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilesRun r("gofile");
        r.k.kavcfg("init");
        const fs::path file = r.k.root() / "cwd-file";
        const fs::path target = r.outside / "target";
        ASSERT_TRUE(place(c.kind, file, target, "/stale/from/an/earlier/run/much/longer/than/the/new/one"))
            << std::strerror(errno);
        const std::string assignment = c.kind == Kind::unset ? "" : "KAV_CWD_FILE=" + quote(file.string());
        ASSERT_TRUE(r.open_list(assignment)) << r.k.tmux().text();
        TmuxSession& t = r.k.tmux();
        t.key("G");
        ASSERT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
        if (c.message.empty()) {
            EXPECT_FALSE(t.shows("kav:")) << t.text();
            EXPECT_EQ(read_file(file), r.found.string());
        } else {
            EXPECT_TRUE(t.shows_joined("kav: " + c.message) || t.shows_joined(c.message)) << t.text();
        }
        switch (c.kind) {
            case Kind::link_to_file:
                EXPECT_TRUE(is_link(file));
                EXPECT_EQ(read_file(target), "keep");
                break;
            case Kind::dangling_link:
                EXPECT_TRUE(is_link(file));
                EXPECT_FALSE(fs::exists(target)) << "the link's target was created";
                break;
            case Kind::fifo: EXPECT_TRUE(is_a_fifo(file)); break;
            case Kind::unset: EXPECT_FALSE(fs::exists(file)); break;
            default: break;
        }
    }
}

// Alt+T writes KAV.LST in the current directory only into a regular file or a
// new one: a link (dangling or not) or a FIFO there is refused at once, with
// the reason, before any question, and nothing outside is created or changed.
TEST(FilesEndToEnd, ListFileIsWrittenOnlyIntoARegularFile) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        std::string what;
        Kind kind;
        std::string reason;  // "" = written
    };
    const std::vector<Case> cases = {
        {"new file", Kind::missing, ""},
        {"regular file, overwritten", Kind::regular, ""},
        {"link to a file outside", Kind::link_to_file, "DOS error 5: it is a symbolic link."},
        {"dangling link", Kind::dangling_link, "DOS error 5: it is a symbolic link."},
        {"FIFO", Kind::fifo, "DOS error 5: it is a FIFO, not a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilesRun r("lstfile");
        r.k.kavcfg("init");
        const fs::path list = r.k.work() / "KAV.LST";
        const fs::path target = r.outside / "target.lst";
        ASSERT_TRUE(place(c.kind, list, target, "an older list, longer than the new one\n\n\n\n\n\n\n\n\n\n\n\n\n"))
            << std::strerror(errno);
        ASSERT_TRUE(r.open_list("")) << r.k.tmux().text();
        TmuxSession& t = r.k.tmux();
        t.key("M-t");
        if (c.reason.empty()) {
            if (c.kind == Kind::regular) {
                ASSERT_TRUE(t.wait_for("KAV.LST Exists. Overwrite or Append?")) << t.text();
                t.type("O");
                t.key("Enter");
            }
            // Help comes up once the writing is over.
            t.key("F1");
            ASSERT_TRUE(t.wait_for("All dirs that were found")) << t.text();
            EXPECT_EQ(read_file(list), "C: " + r.k.root().string() + "\n" + r.found.string() + "\n");
            t.key("Escape");
            ASSERT_TRUE(t.wait_gone("All dirs that were found")) << t.text();
        } else {
            ASSERT_TRUE(t.wait_for("KAV.LST NOT WRITTEN")) << t.text();
            EXPECT_TRUE(t.shows(c.reason)) << t.text();
            EXPECT_FALSE(t.shows("Overwrite or Append")) << t.text();
            t.key("Space");
            ASSERT_TRUE(t.wait_gone("KAV.LST NOT WRITTEN")) << t.text();
        }
        t.key("Escape");
        EXPECT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
        switch (c.kind) {
            case Kind::link_to_file:
                EXPECT_TRUE(is_link(list));
                EXPECT_EQ(read_file(target), "keep");
                break;
            case Kind::dangling_link:
                EXPECT_TRUE(is_link(list));
                EXPECT_FALSE(fs::exists(target)) << "the link's target was created outside";
                break;
            case Kind::fifo: EXPECT_TRUE(is_a_fifo(list)); break;
            default: break;
        }
    }
}

// A full disk is named as such in the message, with the DOS error it maps to.
TEST(FilesEndToEnd, ListFileOnAFullDiskSaysTheDiskIsFull) {
    SKIP_WITHOUT_TMUX();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system to fill needs root";
    FilesRun r("fulldisk");
    const fs::path work = r.k.work();
    if (::mount("kavfull", work.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{work};
    r.k.kavcfg("init");
    {
        // Fill what is left of the disk.
        FILE* filler = std::fopen((work / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    ASSERT_TRUE(r.open_list("")) << r.k.tmux().text();
    TmuxSession& t = r.k.tmux();
    t.key("M-t");
    ASSERT_TRUE(t.wait_until([&] { return t.shows("KAV.LST INCOMPLETE") || t.shows("KAV.LST NOT WRITTEN"); }))
        << t.text();
    EXPECT_TRUE(t.shows("DOS error 5: No space left on device.")) << t.text();
    t.key("Space");
    t.key("Escape");
    EXPECT_TRUE(t.wait_for("KAV-EXIT=0")) << t.text();
}

}  // namespace
