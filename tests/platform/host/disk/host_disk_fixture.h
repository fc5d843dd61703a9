// The disk services over a small temporary tree with drives C to G, for the
// tests of each part of HostDisk.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_tree.h"
#include "platform/host/disk/host_disk.h"

namespace kav::test {

// C is the tree's "c" folder, D its "d" folder, E a CD-ROM, F a network drive,
// G a substituted one (c/tools).
struct DiskFixture : ::testing::Test {
    TempTree t;
    std::unique_ptr<HostDisk> disk;
    FindData record;

    void SetUp() override {
        t.dir("c/work/src");
        t.dir("c/tools");
        t.dir("d/data");
        make_disk(t.path("c/work"));
        disk->set_transfer_area(&record);
    }
    void make_disk(const std::string& cwd) {
        disk = std::make_unique<HostDisk>(
            DriveMap({{'C', t.path("c"), DriveKind::local},
                      {'D', t.path("d"), DriveKind::local},
                      {'E', t.path("d"), DriveKind::cdrom},
                      {'F', t.path("d"), DriveKind::network},
                      {'G', t.path("c/tools"), DriveKind::substituted}}),
            cwd);
        disk->set_transfer_area(&record);
    }
    std::string cwd(int drive) {
        std::string out;
        EXPECT_EQ(disk->get_current_dir(drive, out), 0);
        return out;
    }
    // Every name find first / next gives for a path.
    std::vector<std::string> names(const char* path, int attributes, int* first_result = nullptr) {
        std::vector<std::string> out;
        int rc = disk->find_first(path, attributes);
        if (first_result) *first_result = rc;
        while (rc == 0) {
            out.push_back(record.name);
            rc = disk->find_next();
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace kav::test
