// Drive-form paths shown as host paths.
#include <gtest/gtest.h>

#include <string>

#include "host_disk_fixture.h"

namespace kav {
namespace {

using test::DiskFixture;

TEST_F(DiskFixture, DisplayPathShowsHostPaths) {
    // A bare letter is shown as the letter, a space and the drive's host root. A path with a slash
    // shows as the host path alone, with ".." folded. An unmapped letter comes back unchanged.
    EXPECT_EQ(disk->display_path("C:"), "C: " + t.path("c"));
    EXPECT_EQ(disk->display_path("C:/"), t.path("c"));
    EXPECT_EQ(disk->display_path("C:/work/src"), t.path("c/work/src"));
    EXPECT_EQ(disk->display_path("D:/data"), t.path("d/data"));
    EXPECT_EQ(disk->display_path("C:/work/../tools"), t.path("c/tools"));
    EXPECT_EQ(disk->display_path("Q:/x"), "Q:/x");

    // With C mapped to /, the root prints as a single slash, not a doubled one.
    HostDisk r(DriveMap({{'C', "/", DriveKind::local}}), "/");
    EXPECT_EQ(r.display_path("C:"), "C: /");
    EXPECT_EQ(r.display_path("C:/home/me"), "/home/me");
    EXPECT_EQ(r.display_path("C:/"), "/");
}

}  // namespace
}  // namespace kav
