// The host's tree removal on real temporary trees.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/tree_remover.h"

namespace fs = std::filesystem;

namespace kav {
namespace {

// A temporary folder standing for drive C: ("C:/x" is <root>/x).
class TreeRemoverTest : public ::testing::Test {
protected:
    // mkdtemp fills in the X's in place, so `name` becomes the created folder; a null result ends
    // SetUp before `root` is set.
    void SetUp() override {
        char name[] = "/tmp/kav_remover_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
    }
    // Owner permissions are given back first because some tests take write or search away from
    // folders, which would otherwise stop remove_all. The error_code forms keep cleanup from
    // throwing.
    void TearDown() override {
        std::error_code ec;
        for (auto& p : fs::recursive_directory_iterator(root, ec))
            fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    HostTreeRemover remover() {
        // Maps only paths beginning "C:" by replacing that prefix with the root, so "C:/A" becomes
        // <root>/A. Any other drive gives an empty string, which the "Q:/F" case expects to fail.
        return HostTreeRemover([this](const std::string& drive_form) -> std::string {
            if (drive_form.rfind("C:", 0) != 0) return {};
            return root + drive_form.substr(2);
        });
    }
    void file(const std::string& rel, const std::string& text = "x") {
        fs::create_directories(fs::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel) << text;
    }
    void dir(const std::string& rel) { fs::create_directories(root + "/" + rel); }
    // lstat checks the entry itself, so a link counts even when it is not followed.
    bool exists(const std::string& rel) {
        struct stat st;
        return lstat((root + "/" + rel).c_str(), &st) == 0;
    }

    // Each path the remover reports goes into `removed` in the order reported; the remover's
    // return value and error text are passed back.
    int run(const std::string& path, std::vector<std::string>& removed, std::string& error) {
        auto r = remover();
        return r.remove_tree(path, [&](const std::string& p) { removed.push_back(p); }, error);
    }

    std::string root;
};

TEST_F(TreeRemoverTest, RemovesThreeLevelsBottomUpFirstSubdirectoryFirst) {
    file("A/B/X/deep.txt");
    file("A/B/b.txt");
    file("A/.hidden");
    file("A/a.txt");
    dir("AB");  // begins with the same letters, outside the tree
    std::vector<std::string> removed;
    std::string error;
    EXPECT_EQ(run("C:/A", removed, error), 0) << error;
    // Only directories are reported, deepest first, and X before its parent B. Files, including
    // the hidden one, are not listed.
    EXPECT_EQ(removed, (std::vector<std::string>{"C:/A/B/X", "C:/A/B", "C:/A"}));
    EXPECT_FALSE(exists("A"));
    // A sibling sharing the name's first letters is outside the tree and stays.
    EXPECT_TRUE(exists("AB"));
    EXPECT_TRUE(error.empty());
}

TEST_F(TreeRemoverTest, ReadOnlyFilesAndDirectoriesAreRemoved) {
    file("T/R/ro.txt");
    file("T/plain.txt");
    chmod((root + "/T/R/ro.txt").c_str(), 0444);
    // With T at 0500 and R at 0555, neither folder's entries can be removed under its mode as set.
    // The test still expects the whole tree gone and a result of 0.
    chmod((root + "/T/R").c_str(), 0555);   // no owner write: entries cannot go as it is
    chmod((root + "/T").c_str(), 0500);
    std::vector<std::string> removed;
    std::string error;
    EXPECT_EQ(run("C:/T", removed, error), 0) << error;
    EXPECT_FALSE(exists("T"));
    // The two reports are T and T/R; the read-only file is not reported.
    EXPECT_EQ(removed.size(), 2u);
}

TEST_F(TreeRemoverTest, LinkIsRemovedAndItsTargetUntouched) {
    file("outside/keep.txt", "keep");
    dir("outside/sub");
    file("T/a.txt");
    dir("T/D");
    ASSERT_EQ(symlink((root + "/outside").c_str(), (root + "/T/D/to_outside").c_str()), 0);
    ASSERT_EQ(symlink((root + "/outside/keep.txt").c_str(), (root + "/T/file_link").c_str()), 0);
    std::vector<std::string> removed;
    std::string error;
    EXPECT_EQ(run("C:/T", removed, error), 0) << error;
    EXPECT_FALSE(exists("T"));
    EXPECT_TRUE(exists("outside/keep.txt"));
    EXPECT_TRUE(exists("outside/sub"));
    std::ifstream in(root + "/outside/keep.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
    // Links are removed as entries without being followed or reported, so only D and T appear, and
    // the files they point at stay.
    EXPECT_EQ(removed, (std::vector<std::string>{"C:/T/D", "C:/T"}));
}

TEST_F(TreeRemoverTest, WhatCannotBeRemovedOrIsGone) {
    struct Case {
        const char* name;
        std::string path;
        int result;
        std::vector<std::string> removed;
        bool error_expected;
    };
    file("F/file.txt");
    file("plain.txt");
    dir("target");
    ASSERT_EQ(symlink((root + "/target").c_str(), (root + "/linkdir").c_str()), 0);
    const std::vector<Case> cases = {
        {"vanished tree counts as gone", "C:/gone", 0, {"C:/gone"}, false},
        {"a file is not a tree", "C:/plain.txt", 1, {}, true},
        {"a link as the root is left alone", "C:/linkdir", 1, {}, true},
        {"a path with no host form", "Q:/F", 1, {}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> removed;
        std::string error;
        EXPECT_EQ(run(c.path, removed, error), c.result) << c.name;
        EXPECT_EQ(removed, c.removed) << c.name;
        EXPECT_EQ(!error.empty(), c.error_expected) << c.name << ": " << error;
    }
    // The failed calls left every path they were given as it was.
    EXPECT_TRUE(exists("plain.txt"));
    EXPECT_TRUE(exists("linkdir"));
    EXPECT_TRUE(exists("target"));
    EXPECT_TRUE(exists("F/file.txt"));
}

}  // namespace
}  // namespace kav
