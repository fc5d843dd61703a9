#include "search/walker.h"

#include <cctype>
#include <cstring>

#include "screen/strings.h"

namespace kav {

namespace {

bool is_dot_entry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

Walker::Walker(Platform& platform)
    : platform_(platform), max_levels_(platform.profile.max_depth > 0 ? platform.profile.max_depth : 1) {}

int Walker::find_first(const std::string& path, FindData& record, int attributes) {
    // A trailing separator after a directory name is not part of a DOS search
    // path ("C:\WORK\" must be asked as "C:\WORK"); a root keeps it.
    std::string asked = path;
    const char sep = platform_.profile.separator;
    if (asked.size() >= 2 && asked.back() == sep && asked[asked.size() - 2] != ':') asked.pop_back();
    Disk& disk = *platform_.disk;
    disk.set_transfer_area(&record);
    const int error = disk.find_first(asked.c_str(), attributes);
    if (error == DOS_OK) return 0;
    if (error == DOS_PATH_NOT_FOUND || error == DOS_NO_MORE_FILES) return 1;
    return -1;
}

int Walker::find_next(FindData& record) {
    Disk& disk = *platform_.disk;
    // Only switch the transfer area when another level used it last.
    if (disk.transfer_area() != &record) disk.set_transfer_area(&record);
    const int error = disk.find_next();
    if (error == DOS_OK) return 0;
    if (error == DOS_NO_MORE_FILES) return 1;
    return -1;
}

int Walker::walk_tree(const std::string& directory, const DirVisitor& visitor) {
    const char sep = platform_.profile.separator;
    if (depth_ < 0) stopped_ = false;
    if (!directory.empty()) {
        std::vector<char> buffer(directory.begin(), directory.end());
        buffer.push_back('\0');
        if (change_dir_and_drive(platform_, buffer.data()) != 0) return WALK_START_NOT_ENTERED;
        if (depth_ < 0) {
            path_ = directory;
            if (platform_.profile.upper_case_names)
                for (char& c : path_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            if (path_.empty() || path_.back() != sep) path_ += sep;
            path_ += directory;
        }
    }

    auto leave = [&] {
        platform_.disk->change_dir("..");  // at a root this fails, which is fine
        const auto cut = path_.rfind(sep);
        if (cut != std::string::npos) path_.resize(cut);
        --depth_;
    };

    if (depth_ >= 0) {
        if (!visitor(records_[static_cast<std::size_t>(depth_)], path_)) {
            stopped_ = true;
        }
    }

    ++depth_;
    if (stopped_ || depth_ >= max_levels_) {
        leave();
        return 0;
    }
    // A level's record is made when the walk first gets there; a deque keeps
    // the records of the levels above where they are.
    if (static_cast<std::size_t>(depth_) >= records_.size()) records_.emplace_back();

    FindData& record = records_[static_cast<std::size_t>(depth_)];
    int result = find_first(find_mask, record,
                            ATTR_DIRECTORY | ATTR_HIDDEN | ATTR_SYSTEM);
    while (result == 0) {
        if ((record.attrib & ATTR_DIRECTORY) && !is_dot_entry(record.name)) {
            // The name is copied: the record is this level's and stays so, but
            // the recursive call appends it to the path while the record is reused.
            const std::string name = record.name;
            walk_tree(name, visitor);
            if (stopped_) break;
        }
        result = find_next(record);
    }
    leave();
    return 0;
}

int walk_tree(Platform& platform, const std::string& start, const DirVisitor& visitor) {
    Walker walker(platform);
    return walker.walk_tree(start, visitor);
}

}  // namespace kav
