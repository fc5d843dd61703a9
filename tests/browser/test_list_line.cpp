// The list line of one entry: date in the country's order, time, attribute
// letters, path, or the deleted marker.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/list_line.h"
#include "browser_pc.h"

namespace kav::test {
namespace {

TEST(ListLine, AttributeLetters) {
    const std::vector<std::pair<uint8_t, std::string>> cases = {
        {0x10, "----"}, {0x13, "RH--"}, {0x30, "---A"}, {0x24, "--SA"}, {0x3F, "RHSA"}, {0x08, "----"},
    };
    for (const auto& [attr, letters] : cases) {
        char out[5];
        attribute_letters(attr, out);
        EXPECT_EQ(std::string(out), letters) << int(attr);
    }
}

TEST(ListLine, FieldsInTheirPositions) {
    struct Case {
        const char* name;
        int country;
        uint8_t flags;
        uint16_t date, time;
        uint8_t attributes;
        std::string path;
        std::string start;  // the line's first characters
    };
    const std::vector<Case> cases = {
        {"month first", 0, 0, dos_date(1994, 10, 4), dos_time(9, 30, 58), 0x13, "C:\\WORK",
         "10/04/94  09:30:58  RH--  C:\\WORK"},
        {"day first", 1, 0, dos_date(1994, 10, 4), dos_time(23, 5, 0), 0x30, "C:\\WORK",
         "04/10/94  23:05:00  ---A  C:\\WORK"},
        {"year first", 2, 0, dos_date(2001, 2, 3), 0, 0x10, "D:\\A", "01/02/03  00:00:00  ----  D:\\A"},
        {"drive header", 0, 0, 0, 0, 0, "C:", "00/00/80  00:00:00  ----  C:"},
        {"deleted", 0, ENTRY_DELETED, dos_date(1994, 10, 4), 0, 0x13, "C:\\OLD",
         "<--DELETED-->" + std::string(13, ' ') + "C:\\OLD"},
    };
    for (const Case& c : cases) {
        BrowserPc pc;
        pc.clock.set_country_format(c.country);
        pc.ctx->list.append(c.flags, c.date, c.time, c.attributes, c.path);
        const std::string line = build_list_line(*pc.ctx, 0, list_path_width_min);
        EXPECT_EQ(line.size(), 126u) << c.name;
        EXPECT_EQ(line.substr(0, c.start.size()), c.start) << c.name;
        EXPECT_EQ(line.substr(c.start.size()), std::string(126 - c.start.size(), ' ')) << c.name;
        EXPECT_EQ(line.substr(26, c.path.size()), c.path) << c.name;
    }
}

TEST(ListLine, LongestPathEndsAtPosition95AndFieldGrowsBeyond100) {
    BrowserPc pc;
    const std::string p69 = "C:\\" + std::string(66, 'X');
    pc.add(p69);
    std::string line = build_list_line(*pc.ctx, 0, list_path_width(*pc.ctx));
    EXPECT_EQ(line.find_last_not_of(' '), 94u);
    EXPECT_EQ(line.size(), 126u);
    EXPECT_EQ(view_column_limit(list_path_width(*pc.ctx)), 80);

    const std::string p130 = "C:\\" + std::string(127, 'Y');
    pc.add(p130);
    EXPECT_EQ(list_path_width(*pc.ctx), 130);
    line = build_list_line(*pc.ctx, 1, list_path_width(*pc.ctx));
    EXPECT_EQ(line.substr(26), p130);
}

}  // namespace
}  // namespace kav::test
