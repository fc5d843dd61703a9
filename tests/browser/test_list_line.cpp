// The list line of one entry: date in the country's order, time, attribute
// letters, path, or the deleted marker.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/browser_context.h"
#include "browser/list_line.h"
#include "browser_pc.h"
#include "screen/screen.h"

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

// A display of cells the size of a terminal, for rows drawn as the host draws them.
struct GridDisplay : Display {
    CellGrid grid;
    GridDisplay(int rows, int columns) : grid(rows, columns) {}
    int rows() override { return grid.rows(); }
    int columns() override { return grid.columns(); }
    int max_rows() override { return grid.rows(); }
    void set_rows(int) override {}
    void put_cells(int row, int column, const Cell* cells, int n) override { grid.put(row, column, cells, n); }
    int read_cells(int row, int column, Cell* cells, int n) override {
        int got = 0;
        for (int i = 0; i < n && column + i < grid.columns(); ++i)
            if (column + i >= 0) cells[got++] = grid.at(row, column + i);
        return got;
    }
    void scroll(bool up, int top, int left, int bottom, int right, int lines, const Cell& blank) override {
        grid.scroll(up, top, left, bottom, right, lines, blank);
    }
    DisplayCursor cursor() override { return {}; }
    void set_cursor(int, int) override {}
    void set_cursor_shape(CursorShape) override {}
    void set_blink(bool) override {}
    void present() override {}
    bool fit_display() override { return false; }
    void line_input(bool) override {}
    uint8_t glyph(char32_t) override { return '?'; }
    // Row `r` from column `from` on: ASCII as itself, a wide character as "W."
    // (its two cells), any other as 'u'.
    std::string sketch(int r, int from) const {
        std::string out;
        for (int c = from; c < grid.columns(); ++c) {
            const Cell& cell = grid.at(r, c);
            if (cell.width == 0) out += '.';
            else if (cell.ch < 0x80) out += static_cast<char>(cell.ch);
            else out += cell.width == 2 ? 'W' : 'u';
        }
        return out;
    }
};

// A list drawn on a display of `columns`, paths kept to their ends as on the host.
struct HostRows : BrowserPc {
    GridDisplay display;
    explicit HostRows(int columns) : display(25, columns) {
        machine.use(&Platform::display, &display);
        platform.profile.list_paths_keep_their_end = true;
        start();
    }
};

std::string wide(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "\xe6\x97\xa5";  // a character of two columns
    return out;
}

// The sketch of `n` wide characters.
std::string halves(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "W.";
    return out;
}

// Text written to a display lands cell by cell however long it is: runs of
// more than a hundred cells on one row, and on past the row's end into the
// next, as the program's own texts are written.
TEST(ListLine, LongTextOnADisplayLandsWholeAndGoesOnInTheNextRow) {
    HostRows rows(300);
    std::string text;
    for (int i = 0; i < 400; ++i) text += static_cast<char>('A' + i % 26);
    screen_put_string(rows.ctx->screen, 2, 0, 0x1E, text.substr(0, 290).c_str());
    EXPECT_EQ(rows.display.sketch(2, 0).substr(0, 290), text.substr(0, 290));
    screen_put_string(rows.ctx->screen, 5, 250, 0x1E, text.c_str());
    EXPECT_EQ(rows.display.sketch(5, 250), text.substr(0, 50));
    EXPECT_EQ(rows.display.sketch(6, 0), text.substr(50, 300));
    EXPECT_EQ(rows.display.sketch(7, 0).substr(0, 50), text.substr(350));
    EXPECT_EQ(rows.display.grid.at(7, 49).attr, 0x1E);
}

TEST(ListLine, APathLongerThanItsFieldKeepsItsEndBehindAMark) {
    // At 80 columns the path field is columns 27 to 78: 52 columns.
    struct Case {
        const char* name;
        int columns;
        int view;
        std::string path;
        std::string field;  // the row from the path field's first column to the frame
    };
    const std::string fits = "C:\\" + std::string(44, 'a') + "\\last";      // 52 characters
    const std::string one_more = "C:\\" + std::string(45, 'a') + "\\last";  // 53
    const std::string cjk = "C:\\" + wide(30);                               // 63 columns
    const std::vector<Case> cases = {
        {"ASCII that fits exactly", 80, 1, fits, fits},
        {"ASCII one too long", 80, 1, one_more, "..." + one_more.substr(one_more.size() - 49)},
        {"short", 80, 1, "C:\\A", "C:\\A" + std::string(48, ' ')},
        // A wide character half of which would fall before the field goes whole.
        {"wide characters", 80, 1, cjk, "..." + halves(24) + " "},
        {"wide characters, a narrow one last", 80, 1, cjk + "x", "..." + halves(24) + "x"},
        // Scrolling right gives the prefix's columns to the path.
        {"scrolled by 4", 80, 5, one_more, one_more + std::string(3, ' ')},
        // Past the path's start the row shows the path from there on.
        {"scrolled past the start", 80, 29, one_more, one_more.substr(2) + std::string(27, ' ')},
        // 40 columns: the date alone before the path, 28 columns for it.
        {"narrow: ASCII one too long", 40, 1, one_more, "..." + one_more.substr(one_more.size() - 25)},
        {"narrow: wide characters", 40, 1, cjk, "..." + halves(12) + " "},
    };
    for (const Case& c : cases) {
        HostRows rows(c.columns);
        rows.add(c.path, dos_date(1994, 10, 4), dos_time(9, 30, 58), 0x13);
        rows.ctx->browser.view_column = c.view;
        const ListColumns columns = list_columns(c.columns - 2);
        draw_list_line(*rows.ctx, 1, 0x1E, 0, list_path_width(*rows.ctx), columns);
        const int first = 1 + std::max(0, columns.prefix - c.view + 1);
        std::string field = rows.display.sketch(1, first);
        field.pop_back();  // the frame's column
        EXPECT_EQ(field, c.field) << c.name;
        if (c.view == 1) {
            EXPECT_EQ(rows.display.sketch(1, 1).substr(0, 10), "10/04/94  ") << c.name;
        }
    }
}

TEST(ListLine, NarrowScreensGiveUpTheAttributesThenTheTime) {
    struct Case { int visible; bool time, attributes; int prefix; };
    const std::vector<Case> cases = {
        {78, true, true, 26}, {52, true, true, 26}, {51, true, false, 20},
        {46, true, false, 20}, {45, false, false, 10}, {38, false, false, 10},
    };
    for (const Case& c : cases) {
        const ListColumns columns = list_columns(c.visible);
        EXPECT_EQ(columns.time, c.time) << c.visible;
        EXPECT_EQ(columns.attributes, c.attributes) << c.visible;
        EXPECT_EQ(columns.prefix, c.prefix) << c.visible;
    }
    // The line keeps what is left in place: date, then time, then the path.
    BrowserPc pc;
    pc.add("C:\\WORK", dos_date(1994, 10, 4), dos_time(9, 30, 58), 0x13);
    pc.ctx->list.append(ENTRY_DELETED, 0, 0, 0x10, "C:\\OLD");
    EXPECT_EQ(build_list_line(*pc.ctx, 0, list_path_width_min, list_columns(46)).substr(0, 27),
              "10/04/94  09:30:58  C:\\WORK");
    EXPECT_EQ(build_list_line(*pc.ctx, 0, list_path_width_min, list_columns(38)).substr(0, 17), "10/04/94  C:\\WORK");
    EXPECT_EQ(build_list_line(*pc.ctx, 1, list_path_width_min, list_columns(38)).substr(0, 16), "<DELETED> C:\\OLD");
    EXPECT_EQ(build_list_line(*pc.ctx, 1, list_path_width_min, list_columns(46)).substr(0, 26),
              "<--DELETED-->       C:\\OLD");
}

}  // namespace
}  // namespace kav::test
