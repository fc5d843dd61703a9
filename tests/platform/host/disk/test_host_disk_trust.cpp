// Which settings files are trusted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host_disk_fixture.h"

namespace kav {
namespace {

using test::DiskFixture;

TEST_F(DiskFixture, TrustsOnlyPrivateSettingsFiles) {
    t.file("c/good.cfg");
    t.file("c/open.cfg");
    ::chmod(t.path("c/good.cfg").c_str(), 0644);
    ::chmod(t.path("c/open.cfg").c_str(), 0666);
    struct Case {
        std::string path;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"C:/good.cfg", true},
        {t.path("c/good.cfg"), true},
        {"C:/open.cfg", false},
        {"C:/work", false},
        {"C:/none.cfg", false},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(disk->settings_file_trusted(c.path.c_str(), reason), c.trusted) << c.path;
        EXPECT_EQ(reason.empty(), c.trusted) << c.path;
    }
}

}  // namespace
}  // namespace kav
