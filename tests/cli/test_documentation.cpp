// The documents say what the binary does: the options the manual page lists
// are those the binary's --help lists and accepts, and the exit codes the
// manual, the README and --help give are those the binary ends with.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reliability/host_run.h"
#include "support/temp_tree.h"

namespace kav::test {
namespace {

std::string source_file(const std::string& relative) {
    std::ifstream in(std::string(KAV_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of a manual page section (from ".SH NAME" to the next ".SH"), with
// the escaped minus written plainly.
std::string man_section(const std::string& page, const std::string& name) {
    const std::size_t start = page.find(".SH " + name + "\n");
    if (start == std::string::npos) return {};
    const std::size_t end = page.find("\n.SH ", start + 1);
    std::string text = page.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) text.erase(at, 1);
    return text;
}

// The options a text names: "/" and a letter of the program's options (/LN
// whole), and the words of one or two dashes. --help, -h and --version answer
// alone and are told apart from the options everywhere.
std::set<std::string> options_named(const std::string& text) {
    static const std::regex option(R"((^|[\s,(])(/LN|/[0-9GLWZ=@!~]|--[a-z0-9]+(?:-[a-z0-9]+)*|-[a-z0-9]|--)(?=[\s,\[x)a-z0-9-]|$))");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        const std::string word = (*it)[2];
        if (word == "--help" || word == "-h" || word == "--version") continue;
        found.insert(word);
    }
    return found;
}

// The headings of a manual section's tagged paragraphs (the line after .TP).
std::string tagged_headings(const std::string& section) {
    std::string headings;
    std::istringstream lines(section);
    std::string line;
    bool next = false;
    while (std::getline(lines, line)) {
        if (next) headings += line.substr(line.find(' ') + 1) + "\n";
        next = line.rfind(".TP", 0) == 0;
    }
    return headings;
}

std::set<int> numbers_in(const std::string& text) {
    static const std::regex number(R"(\b([0-9]{1,3})\b)");
    std::set<int> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
        found.insert(std::stoi((*it)[1]));
    return found;
}

TEST(Documentation, OptionsOfTheManualAreThoseOfTheBinary) {
    const std::string page = source_file("share/man/kav.1");
    ASSERT_FALSE(page.empty());
    const std::set<std::string> documented = options_named(tagged_headings(man_section(page, "OPTIONS")));
    const std::set<std::string> expected_some = {"/G",     "/LN",    "/~", "-v", "--verbose", "-0", "--print0",
                                                 "-p",     "--pick", "--allow-delete", "--"};
    for (const std::string& o : expected_some) EXPECT_TRUE(documented.count(o)) << o << " is read from the page";

    TempTree t;
    t.dir("drive/a/work");
    t.dir("scratch");
    const KavRun help = run_kav(t.path("drive"), t.path("scratch"), {"--help"});
    ASSERT_EQ(help.exit_code, 0);
    EXPECT_EQ(options_named(help.out), documented) << help.out;

    // Every documented word of dashes is taken; one that is not documented is
    // refused. The picker's words ask for a terminal, and here, in a session of
    // its own, there is none: they are taken when that is what is said.
    for (const std::string& o : documented) {
        if (o[0] != '-') continue;
        SCOPED_TRACE(o);
        const bool picks = o == "-p" || o == "--pick";
        const KavRun r = run_kav(t.path("drive"), t.path("scratch"), {o, "work"}, [] { ::setsid(); });
        EXPECT_EQ(r.exit_code, picks ? 2 : 0) << r.err;
        if (picks) {
            EXPECT_NE(r.err.find("--pick draws its list on the terminal"), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
    }
    const KavRun unknown = run_kav(t.path("drive"), t.path("scratch"), {"--undocumented", "work"});
    EXPECT_EQ(unknown.exit_code, 2);
}

TEST(Documentation, ExitCodesOfTheDocumentsAreThoseOfTheBinary) {
    TempTree t;
    t.dir("drive/a/work");
    t.dir("scratch");
    const std::string drive = t.path("drive"), scratch = t.path("scratch");
    // What the binary ends with, one run for each documented reason it can be
    // made to give here.
    const std::vector<std::pair<std::string, int>> runs = {
        {"found", run_kav(drive, scratch, {"work"}).exit_code},
        {"help", run_kav(drive, scratch, {"--help"}).exit_code},
        {"nothing found", run_kav(drive, scratch, {"nothing"}).exit_code},
        {"unknown option", run_kav(drive, scratch, {"--bogus"}).exit_code},
        {"malformed drive map", run_kav(drive + ",Q", scratch, {"work"}).exit_code},
        {"output not writable", run_kav(drive, scratch, {"work"}, [] { ::close(1); }).exit_code},
    };
    const std::vector<std::pair<std::string, int>> expected = {
        {"found", 0}, {"help", 0}, {"nothing found", 1}, {"unknown option", 2}, {"malformed drive map", 2},
        {"output not writable", 2}};
    EXPECT_EQ(runs, expected);
    std::set<int> given;
    for (const auto& r : runs) given.insert(r.second);

    // The manual: every code the binary gave, and 255 (kav could not be brought
    // back after a program it ran), which no run here can give.
    const std::string status = man_section(source_file("share/man/kav.1"), "EXIT STATUS");
    std::set<int> in_manual;
    std::istringstream lines(status);
    std::string line;
    bool next = false;
    while (std::getline(lines, line)) {
        if (next && line.rfind(".B ", 0) == 0) in_manual.insert(std::stoi(line.substr(3)));
        next = line.rfind(".TP", 0) == 0;
    }
    std::set<int> manual_expected = given;
    manual_expected.insert(255);
    EXPECT_EQ(in_manual, manual_expected);

    // The README's exit status paragraph and --help's line.
    const std::string readme = source_file("README.md");
    const std::size_t at = readme.find("Exit status:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(numbers_in(readme.substr(at, readme.find("\n\n", at) - at)), given);
    const std::string help = run_kav(drive, scratch, {"--help"}).out;
    const std::size_t line_at = help.find("Exit status:");
    ASSERT_NE(line_at, std::string::npos) << help;
    const std::size_t end = help.find(". ", line_at);
    EXPECT_EQ(numbers_in(help.substr(line_at, end - line_at)), given) << help.substr(line_at);
}

}  // namespace
}  // namespace kav::test
