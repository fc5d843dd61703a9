// Drive letters from the mount table and from KAV_DRIVES.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/disk/drive_map.h"

namespace kav {
namespace {

// One mountinfo line: id parent dev root mount-point options [tags] - type source super.
std::string line(int id, const std::string& dev, const std::string& root, const std::string& mount,
                 const std::string& type, const std::string& source, const std::string& tags = "shared:1") {
    // Builds one line in the field order shown above, with parent id 1 and options rw,relatime
    // each time. An empty tags argument leaves two spaces before the "-" separator, which the
    // second entry below uses to check that the optional fields may be missing.
    return std::to_string(id) + " 1 " + dev + " " + root + " " + mount + " rw,relatime " + tags + " - " + type +
           " " + source + " rw\n";
}

TEST(MountInfo, ParsesFieldsEscapesAndSkipsMalformedLines) {
    // Six lines go in. "garbage line" and entry 23, whose text ends right after the separator with
    // no type or source, are dropped. Octal escapes are decoded in both root and mount point: \040
    // becomes a space, \134 a backslash and \011 a tab.
    const std::string text = line(21, "8:1", "/", "/", "ext4", "/dev/sda1") +
                             line(22, "8:2", "/", "/mnt/my\\040disk", "ext4", "/dev/sda2", "") +
                             "garbage line\n" + "23 1 0:5 / /broken rw - \n" +
                             line(24, "0:50", "/export", "/net/share", "nfs4", "server:/export",
                                  "shared:5 master:3") +
                             line(25, "8:3", "/a\\134b", "/tab\\011x", "xfs", "/dev/sda3");
    const std::vector<MountEntry> m = parse_mountinfo(text);
    // Four is six minus the two malformed lines, and the entries that are kept stay in text order,
    // so m[3] is entry 25.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].device, "8:1");
    EXPECT_EQ(m[0].mount_point, "/");
    EXPECT_EQ(m[0].fs_type, "ext4");
    EXPECT_EQ(m[1].mount_point, "/mnt/my disk");
    EXPECT_EQ(m[1].source, "/dev/sda2");
    // Entry 24 has two optional tags before the separator. The parser has to pass over all of them
    // to find the type and source that follow "-".
    EXPECT_EQ(m[2].fs_type, "nfs4");
    EXPECT_EQ(m[2].root, "/export");
    EXPECT_EQ(m[2].source, "server:/export");
    EXPECT_EQ(m[3].root, "/a\\b");
    EXPECT_EQ(m[3].mount_point, "/tab\tx");
}

TEST(MountInfo, ClassifiesFileSystems) {
    struct Case {
        const char* type;
        const char* source;
        MountClass expected;
    };
    // For a known type the type decides, so squashfs from /dev/loop3 is not a drive even though
    // its source is a device. For the unknown "somefs" the source decides: /dev/sdd1 makes it
    // local and a bare name does not.
    const std::vector<Case> cases = {
        {"ext4", "/dev/sda1", MountClass::local},       {"btrfs", "/dev/nvme0n1p2", MountClass::local},
        {"vfat", "/dev/sdb1", MountClass::local},       {"fuseblk", "/dev/sdc1", MountClass::local},
        {"nfs", "srv:/x", MountClass::network},         {"cifs", "//srv/share", MountClass::network},
        {"fuse.sshfs", "me@host:", MountClass::network}, {"9p", "hostshare", MountClass::network},
        {"iso9660", "/dev/sr0", MountClass::cdrom},     {"udf", "/dev/sr0", MountClass::cdrom},
        {"proc", "proc", MountClass::not_a_drive},      {"sysfs", "sysfs", MountClass::not_a_drive},
        {"tmpfs", "tmpfs", MountClass::not_a_drive},    {"devtmpfs", "udev", MountClass::not_a_drive},
        {"cgroup2", "cgroup2", MountClass::not_a_drive}, {"overlay", "overlay", MountClass::not_a_drive},
        {"squashfs", "/dev/loop3", MountClass::not_a_drive},
        {"somefs", "/dev/sdd1", MountClass::local},     {"somefs", "somewhere", MountClass::not_a_drive},
    };
    for (const Case& c : cases) {
        MountEntry e;
        e.fs_type = c.type;
        e.source = c.source;
        // The type and source are streamed so that a failing case can be told apart from the
        // others.
        EXPECT_EQ(classify_mount(e), c.expected) << c.type << " from " << c.source;
    }
}

// Renders each drive as "letter=root(kind) " with a trailing space, so an empty list gives "" and
// whole tables compare as single strings. Any kind other than local, network or substituted prints
// as cdrom.
std::string describe(const std::vector<HostDrive>& drives) {
    std::string out;
    for (const HostDrive& d : drives) {
        const char* kind = d.kind == DriveKind::local         ? "local"
                           : d.kind == DriveKind::network     ? "network"
                           : d.kind == DriveKind::substituted ? "subst"
                                                              : "cdrom";
        out += std::string(1, d.letter) + "=" + d.root + "(" + kind + ") ";
    }
    return out;
}

TEST(MountInfo, DrivesFollowTableOrder) {
    struct Case {
        const char* name;
        std::string table;
        std::string expected;
    };
    // Letters go from C in table order to each mount that counts as a drive. In the third case
    // proc and tmpfs are skipped, so /data is D, /net/a E, /media/cd F and /backup G. A second
    // root on a device already mapped is substituted when it lies inside a root mapped for that
    // device (/home/me/src inside /). /@home is not inside /@, so it stays local.
    const std::vector<Case> cases = {
        {"root only", line(1, "8:1", "/", "/", "ext4", "/dev/sda1"), "C=/(local) "},
        {"empty table gives C as /", "", "C=/(local) "},
        {"local, virtual, network and cd-rom in table order",
         line(1, "8:1", "/", "/", "ext4", "/dev/sda1") + line(2, "0:20", "/", "/proc", "proc", "proc") +
             line(3, "8:17", "/", "/data", "xfs", "/dev/sdb1") + line(4, "0:21", "/", "/tmp", "tmpfs", "tmpfs") +
             line(5, "0:40", "/", "/net/a", "nfs", "srv:/a") + line(6, "11:0", "/", "/media/cd", "iso9660", "/dev/sr0") +
             line(7, "8:33", "/", "/backup", "ext4", "/dev/sdc1"),
         "C=/(local) D=/data(local) E=/net/a(network) F=/media/cd(cdrom) G=/backup(local) "},
        {"a bind of a tree already shown is substituted",
         line(1, "8:1", "/", "/", "ext4", "/dev/sda1") + line(2, "8:1", "/home/me/src", "/src", "ext4", "/dev/sda1"),
         "C=/(local) D=/src(subst) "},
        {"a bind of a mapped data disk is substituted",
         line(1, "8:1", "/", "/", "ext4", "/dev/sda1") + line(2, "8:17", "/", "/data", "xfs", "/dev/sdb1") +
             line(3, "8:17", "/proj", "/work", "xfs", "/dev/sdb1"),
         "C=/(local) D=/data(local) E=/work(subst) "},
        {"another subvolume of the root's device is its own drive",
         line(1, "0:30", "/@", "/", "btrfs", "/dev/sda2") + line(2, "0:30", "/@home", "/home", "btrfs", "/dev/sda2"),
         "C=/(local) D=/home(local) "},
        {"a mount point mounted again keeps its letter and takes the new kind",
         line(1, "8:1", "/", "/", "ext4", "/dev/sda1") + line(2, "8:17", "/", "/mnt", "ext4", "/dev/sdb1") +
             line(3, "8:33", "/", "/x", "ext4", "/dev/sdc1") + line(4, "0:50", "/", "/mnt", "cifs", "//s/x"),
         "C=/(local) D=/mnt(network) E=/x(local) "},
        {"a disk covered by a memory file system is no drive",
         line(1, "8:1", "/", "/", "ext4", "/dev/sda1") + line(2, "8:17", "/", "/mnt", "ext4", "/dev/sdb1") +
             line(3, "0:22", "/", "/mnt", "tmpfs", "tmpfs") + line(4, "8:33", "/", "/x", "ext4", "/dev/sdc1"),
         "C=/(local) D=/x(local) "},
        {"a network root is still the local drive C",
         line(1, "0:70", "/", "/", "nfs", "srv:/root") + line(2, "0:71", "/", "/home", "nfs", "srv:/home"),
         "C=/(local) D=/home(network) "},
        {"a container's overlay root is still C",
         line(1, "0:60", "/", "/", "overlay", "overlay") + line(2, "0:61", "/", "/proc", "proc", "proc") +
             line(3, "8:1", "/srv/data", "/data", "ext4", "/dev/sda1"),
         "C=/(local) D=/data(local) "},
    };
    // When a mount point is mounted again, it keeps its first letter and takes the later kind. If
    // that later kind is not a drive, as with tmpfs over /mnt, the letter is dropped and /x moves
    // up to D. C stays /(local) here even for an empty table, an nfs root or an overlay root.
    for (const Case& c : cases)
        EXPECT_EQ(describe(drives_from_mounts(parse_mountinfo(c.table))), c.expected) << c.name;
}

TEST(MountInfo, LettersStopAtZ) {
    std::string table = line(1, "8:1", "/", "/", "ext4", "/dev/sda1");
    // C plus thirty mounts would need 31 letters. Only C to Z, 24 in all, are handed out, so D to
    // Z take /d0 to /d22 and /d23 to /d29 get no drive.
    for (int i = 0; i < 30; ++i)
        table += line(10 + i, "8:" + std::to_string(100 + i), "/", "/d" + std::to_string(i), "ext4", "/dev/x");
    const std::vector<HostDrive> drives = drives_from_mounts(parse_mountinfo(table));
    ASSERT_EQ(drives.size(), 24u);  // C to Z
    EXPECT_EQ(drives.back().letter, 'Z');
    EXPECT_EQ(drives.back().root, "/d22");
}

TEST(DriveSetting, ParsesLettersAndDirectories) {
    struct Case {
        const char* text;
        std::string expected;
    };
    // Letters are read in either case and the result comes out sorted by letter. Trailing slashes
    // are dropped and "." and ".." are folded. A repeated letter keeps its last item. Empty items
    // and a space before an item are ignored, and an empty text gives no drives at all.
    const std::vector<Case> cases = {
        {"C=/,D=/mnt/data", "C=/(local) D=/mnt/data(local) "},
        {"d=/mnt/data/,c=/", "C=/(local) D=/mnt/data(local) "},
        {"C=/a/../b/./c", "C=/b/c(local) "},
        {"C=/x,C=/y", "C=/y(local) "},
        {"C=/x,, F=/f,", "C=/x(local) F=/f(local) "},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::vector<HostDrive> drives;
        std::string bad = "untouched";
        // On success, bad appears only in the failure message; what it holds afterwards is not
        // checked.
        EXPECT_TRUE(parse_drive_setting(c.text, drives, bad)) << c.text << ": refused " << bad;
        EXPECT_EQ(describe(drives), c.expected) << c.text;
    }
}

// A typo refuses the whole setting and names the item, never widening the map.
TEST(DriveSetting, RefusesAMalformedItem) {
    struct Case {
        const char* text;
        const char* bad;
    };
    // bad is the offending item with a leading space trimmed, as with "=/y". When the setting
    // holds no item at all, as with ",", " " or ", ,", bad is the whole text.
    const std::vector<Case> cases = {
        {"C:/t", "C:/t"},                   // a colon for the '='
        {"C=", "C="},                       // no root
        {"C=/x,E=", "E="},
        {"1=/t", "1=/t"},                   // not a letter
        {"C=tree", "C=tree"},               // a relative root
        {"C=./tree", "C=./tree"},
        {"C=/x,junk,D=/y", "junk"},
        {"CD=/x", "CD=/x"},
        {"\xc3\x89=/x", "\xc3\x89=/x"},    // a letter, but not a drive's
        {"C=/x, =/y", "=/y"},
        {",", ","},                         // no item at all
        {" ", " "},
        {", ,", ", ,"},
    };
    for (const Case& c : cases) {
        std::vector<HostDrive> drives;
        std::string bad;
        EXPECT_FALSE(parse_drive_setting(c.text, drives, bad)) << c.text;
        // An exact match is required, so the report must name the single bad item and not the text
        // around it.
        EXPECT_EQ(bad, c.bad) << c.text;
    }
}

TEST(DriveMap, LocatesTheDeepestRoot) {
    const DriveMap map({{'C', "/", DriveKind::local}, {'D', "/mnt/data", DriveKind::local},
                        {'E', "/mnt/data/sub", DriveKind::substituted}});
    struct Case {
        const char* host;
        char letter;
        const char* relative;
    };
    // The longest root that matches on whole path components wins, and the relative part has no
    // leading slash. /mnt/database is not under /mnt/data because the match must end at a
    // component boundary, so it falls to C.
    const std::vector<Case> cases = {
        {"/", 'C', ""},
        {"/home/me", 'C', "home/me"},
        {"/mnt/data", 'D', ""},
        {"/mnt/data/x/y", 'D', "x/y"},
        {"/mnt/database", 'C', "mnt/database"},
        {"/mnt/data/sub/z", 'E', "z"},
    };
    for (const Case& c : cases) {
        std::string relative;
        const HostDrive* d = map.locate(c.host, relative);
        ASSERT_NE(d, nullptr) << c.host;
        EXPECT_EQ(d->letter, c.letter) << c.host;
        EXPECT_EQ(relative, c.relative) << c.host;
    }
    const DriveMap only_d({{'D', "/mnt/data", DriveKind::local}});
    std::string relative;
    // With no root covering /home, locate gives null rather than the nearest drive.
    EXPECT_EQ(only_d.locate("/home", relative), nullptr);
    // join puts one slash between root and relative part, adds none when the root already ends in
    // one, and adds nothing at all for an empty relative part.
    EXPECT_EQ(DriveMap::join("/", "a/b"), "/a/b");
    EXPECT_EQ(DriveMap::join("/mnt/data", ""), "/mnt/data");
    EXPECT_EQ(DriveMap::join("/mnt/data", "x"), "/mnt/data/x");
}

}  // namespace
}  // namespace kav
