// The directory tree walker: visits every directory below a start directory,
// depth first, by changing into each directory and listing it with find first /
// find next. One find record per level keeps each level's listing alive while its
// subdirectories are walked.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace kav {

// Called for every directory entered below the start (never for the start
// itself) with the entry through which it was found and its full drive-form
// path. Returning false stops the whole walk (the directory list is full).
using DirVisitor = std::function<bool(FindData& record, const std::string& path)>;

// The mask with which every directory is listed.
inline constexpr const char* find_mask = "*.*";

class Walker {
public:
    explicit Walker(Platform& platform);

    // WALK_START_NOT_ENTERED when the start directory cannot be entered, otherwise 0.
    int walk_tree(const std::string& directory, const DirVisitor& visitor);

    // 0 found (written to record), 1 path not found or no more files, -1 any
    // other error.
    int find_first(const std::string& path, FindData& record, int attributes);
    int find_next(FindData& record);

    // True when the last walk was stopped by its visitor.
    bool stopped() const { return stopped_; }
    // Deepest level listed so far by the last walk (for tests of the limit).
    int depth() const { return depth_; }

private:
    Platform& platform_;
    int max_levels_;
    std::deque<FindData> records_;  // one per level; level 0 lists the start
    int depth_ = -1;
    std::string path_;
    bool stopped_ = false;
};

// One walk from a start path with a fresh walker.
int walk_tree(Platform& platform, const std::string& start, const DirVisitor& visitor);

}  // namespace kav
