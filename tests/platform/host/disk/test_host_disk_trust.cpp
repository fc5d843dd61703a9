// Which settings files are used: opened once, never through a link, and judged
// on the descriptor that is then read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "host_disk_fixture.h"

namespace kav {
namespace {

using test::DiskFixture;

TEST_F(DiskFixture, OpensOnlyPrivateSettingsFilesAndNeverThroughALink) {
    t.file("c/good.cfg", "good settings");
    t.file("c/open.cfg");
    ::chmod(t.path("c/good.cfg").c_str(), 0644);
    ::chmod(t.path("c/open.cfg").c_str(), 0666);
    // The two ownership cases need chown or lchown to succeed, which takes root. Without root,
    // their make step returns false and they are skipped.
    const bool root = ::geteuid() == 0;
    struct Case {
        std::string what;
        std::string path;
        std::function<bool()> make;  // false: cannot be made here
        int result;
        std::string distrust;  // why it is not used; "" when it is, or cannot be opened at all
    };
    const auto nothing = [] { return true; };
    const auto link_to = [&](const std::string& target, const std::string& name) {
        // The returned lambda runs later in the loop, after link_to's parameters are gone, so
        // target and name are copied into it.
        return [&, target, name] { return ::symlink(target.c_str(), t.path(name).c_str()) == 0; };
    };
    // A link is refused even when it points to the user's own good file. The refusal comes from
    // the name being a link, not from where it leads.
    const std::vector<Case> cases = {
        {"private, in drive form", "C:/good.cfg", nothing, DOS_OK, ""},
        {"private, as a host path", t.path("c/good.cfg"), nothing, DOS_OK, ""},
        {"others may write", "C:/open.cfg", nothing, DOS_ACCESS_DENIED, "others may write to it"},
        {"a directory", "C:/work", nothing, DOS_ACCESS_DENIED, "it is a directory"},
        {"missing", "C:/none.cfg", nothing, DOS_FILE_NOT_FOUND, ""},
        {"a link to the user's own good file", "C:/own-link.cfg", link_to(t.path("c/good.cfg"), "c/own-link.cfg"),
         DOS_ACCESS_DENIED, "it is a symbolic link"},
        {"a link to a system file", "C:/passwd.cfg", link_to("/etc/passwd", "c/passwd.cfg"), DOS_ACCESS_DENIED,
         "it is a symbolic link"},
        {"a FIFO, which must not stop the run", "C:/fifo.cfg",
         [&] { return ::mkfifo(t.path("c/fifo.cfg").c_str(), 0600) == 0; }, DOS_ACCESS_DENIED,
         "it is a FIFO, not a regular file"},
        {"another user's file", "C:/hers.cfg",
         [&] {
             t.file("c/hers.cfg", "her settings");
             // The file is made either way, but the case counts only if chown to another owner
             // succeeds.
             return root && ::chown(t.path("c/hers.cfg").c_str(), 65534, 65534) == 0;
         },
         DOS_ACCESS_DENIED, "it belongs to another user"},
        {"another user's link to the user's own good file", "C:/her-link.cfg",
         [&] {
             return root && ::symlink(t.path("c/good.cfg").c_str(), t.path("c/her-link.cfg").c_str()) == 0 &&
                    ::lchown(t.path("c/her-link.cfg").c_str(), 65534, 65534) == 0;
         },
         DOS_ACCESS_DENIED, "it is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.make()) {
            std::printf("skipped \"%s\": making it needs root\n", c.what.c_str());
            continue;
        }
        int handle = -1;
        std::string distrust = "untouched";
        EXPECT_EQ(disk->open_settings_file(c.path.c_str(), handle, distrust), c.result);
        EXPECT_EQ(distrust, c.distrust);
        if (c.result != DOS_OK) {
            // On refusal the handle stays at -1 rather than holding a descriptor that was opened
            // and then judged.
            EXPECT_EQ(handle, -1);
            continue;
        }
        // What was judged is what is read.
        char buffer[64] = {};
        std::size_t done = 0;
        // The returned handle is read directly, with no second open of the path, and it yields the
        // good file's text.
        EXPECT_EQ(disk->read(handle, buffer, sizeof buffer, done), DOS_OK);
        EXPECT_EQ(std::string(buffer, done), "good settings");
        disk->close(handle);
    }
}

}  // namespace
}  // namespace kav
