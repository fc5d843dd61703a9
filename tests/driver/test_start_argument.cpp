// Start arguments taken apart into drive, start directory and mask.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "platform/host/host_platform.h"

namespace kav {
namespace {

// A default-constructed Profile supplies the PC rules used by the first and third tests.
Profile pc_profile() { return Profile{}; }

struct Case {
    const char* argument;
    const char* drive;
    const char* directory;
    const char* mask;
};

// The PC rules upper-case the argument and drop leading spaces. A missing directory becomes the
// root "\". A mask without a dot gets ".*", and name and extension are cut to 8 and 3 characters.
// A final "." or ".." stays in the directory, leaving the mask "*.*".
TEST(StartArgument, PcSplitsCutsAndUpperCases) {
    const Case cases[] = {
        {"WORK", "", "\\", "WORK.*"},
        {"work", "", "\\", "WORK.*"},
        {"D:\\TOOLS\\X", "D:", "\\TOOLS", "X.*"},
        {"D:TOOLS\\X", "D:", "\\TOOLS", "X.*"},
        {"TOOLS/X.Y", "", "\\TOOLS", "X.Y"},
        {"  WORK.", "", "\\", "WORK."},
        {"C:", "C:", "\\", "*.*"},
        {"\\", "", "\\", "*.*"},
        {"*OR*", "", "\\", "*OR*.*"},
        {"VERYLONGNAME.EXTENSION", "", "\\", "VERYLONG.EXT"},
        {"A.B.C", "", "\\", "A.B.C"},  // name up to the last dot: "A.B" and ".C"
        {"WORK\\..", "", "\\WORK\\..", "*.*"},
        {"C:\\WORK\\.", "C:", "\\WORK\\.", "*.*"},
        {"..", "", "\\..", "*.*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const StartArgument a = split_start_argument(pc_profile(), c.argument);
        EXPECT_EQ(a.drive, c.drive);
        EXPECT_EQ(a.directory, c.directory);
        EXPECT_EQ(a.mask, c.mask);
    }
}

// The host rules keep case and length. Backslashes become "/", a missing directory becomes "/",
// and ".*" is still appended when the name has no dot.
TEST(StartArgument, HostKeepsLengthAndCase) {
    const Case cases[] = {
        {"node_modules", "", "/", "node_modules.*"},
        {"C:/home/me/Projects/*test*", "C:", "/home/me/Projects", "*test*.*"},
        {"home\\me\\Work", "", "/home/me", "Work.*"},
        {"a.tar.gz", "", "/", "a.tar.gz"},
        {"averyveryverylongdirectoryname.extension", "", "/", "averyveryverylongdirectoryname.extension"},
        {"src/..", "", "/src/..", "*.*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const StartArgument a = split_start_argument(host_profile(), c.argument);
        EXPECT_EQ(a.drive, c.drive);
        EXPECT_EQ(a.directory, c.directory);
        EXPECT_EQ(a.mask, c.mask);
    }
}

TEST(StartArgument, PcDirectoryCutTo65Characters) {
    const std::string directory(70, 'D');
    // The directory part here is "\" followed by 70 D's, 71 characters in all. It is cut to 65,
    // which leaves 64 D's, while the mask X is kept.
    const StartArgument a = split_start_argument(pc_profile(), "C:\\" + directory + "\\X");
    // The 65 characters kept include the leading separator.
    EXPECT_EQ(a.directory, "\\" + directory.substr(0, 64));
    EXPECT_EQ(a.mask, "X.*");
}

}  // namespace
}  // namespace kav
