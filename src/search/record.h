// Directory matching and recording: the walker's visitor. It keeps the progress
// line up to date, adds a header entry whenever the search moves to another
// drive, applies every test of the search criteria in order, and appends the
// directories that pass to the directory list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "search/dir_list.h"
#include "search/progress.h"
#include "search/search_spec.h"

namespace kav {

struct Screen;

// One search's recording: the criteria it applies, the platform's name rules,
// the list it fills and the screen its progress line is drawn on, with what the
// search keeps between visits.
struct SearchRecorder {
    SearchRecorder(const SearchSpec& spec, const Profile& profile, DirList& list, Screen& screen)
        : spec(spec), profile(profile), list(list), screen(screen) {}

    const SearchSpec& spec;
    const Profile& profile;
    DirList& list;
    Screen& screen;
    ProgressLine progress;
    bool show_progress = true;  // the progress line is drawn (screen form only)
    bool list_full = false;     // a directory did not fit: the search ends
};

// The name test alone (mask or phonetic code), as the walker's pre-filter and as
// the first test of record_directory. Pure, so it may run on several threads.
bool name_wanted(const SearchSpec& spec, const Profile& profile, std::string_view name);

// The /Z test: passes when /Z was not given; with it, when the directory has one
// of the named attributes, or (/Z alone) none of read-only, hidden, system, archive.
bool attributes_wanted(const SearchSpec& spec, uint8_t attributes);

// The visitor. Returns false when the list is full (the search should end).
bool record_directory(SearchRecorder& recorder, FindData& record, const std::string& path);

}  // namespace kav
