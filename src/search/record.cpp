/*
 * Decides, for each directory the walker reports, whether it belongs in the results, and keeps the
 * list and progress line in step. record_directory first updates the progress line. It appends a
 * header entry whenever the path's drive letter differs from the last one seen. Then it runs the
 * name, weekday, exclusion, date and attribute tests in that order and appends a directory that
 * passes all of them. Once an append fails, list_full stays set and every later call returns false
 * at once.
 */
#include "search/record.h"

#include <cctype>

#include "search/match.h"
#include "search/progress.h"

namespace kav {

namespace {

constexpr uint8_t ATTRIBUTE_TESTED = ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;

}  // namespace

bool name_wanted(const SearchSpec& spec, const Profile& profile, std::string_view name) {
    return match_name(name, spec.mask, spec, match_rules_for(profile)) == 1;
}

bool attributes_wanted(const SearchSpec& spec, uint8_t attributes) {
    if (!spec.attribute_filter) return true;
    const uint8_t named = static_cast<uint8_t>(spec.attribute_set & ATTRIBUTE_TESTED);
    // With none of the four bits named, only a directory carrying none of them passes; otherwise
    // any one named bit is enough.
    if (named == 0) return (attributes & ATTRIBUTE_TESTED) == 0;
    return (attributes & named) != 0;
}

bool record_directory(SearchRecorder& recorder, FindData& record, const std::string& path) {
    if (recorder.list_full) return false;
    DirList& list = recorder.list;
    ProgressLine& progress = recorder.progress;
    const char drive = path.empty() ? ' ' : path[0];
    // The count is read before any header is appended, so on a list that starts empty it is 0 only
    // on the first visit.
    if (recorder.show_progress) progress_drive(recorder.screen, progress, drive, list.count());

    std::string& last_drive = progress.last_drive;
    if (last_drive.empty() || last_drive[0] != drive) {
        last_drive = path.substr(0, 2);
        // A full list takes no header; the next match then ends the search.
        list.append(0, 0, 0, 0, last_drive);
        if (recorder.show_progress) progress_prepare_count(progress, list.count());
    }

    const SearchSpec& spec = recorder.spec;
    const Profile& profile = recorder.profile;
    if (profile.upper_case_names)
        for (char* c = record.name; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    const std::string_view name(record.name);

    if (!name_wanted(spec, profile, name)) return true;
    if (spec.weekday_filter) {
        const int day = weekday_of_date(record.date);
        // A weekday outside 0 to 6 is not tested, so such a directory passes this test.
        if (day >= 0 && day <= 6 && !spec.weekdays[day]) return true;
    }
    // The exclusion mask is a wildcard mask even in a fuzzy search.
    if (spec.exclude_active &&
        match_name(name, spec.exclude_mask, spec, match_rules_for(profile), NameTest::Wildcard) == 1)
        return true;
    if (spec.date_from != 0 && record.date < spec.date_from) return true;
    if (spec.date_to != 0 && record.date > spec.date_to) return true;
    if (spec.date_on != 0 && record.date != spec.date_on) return true;
    if (!attributes_wanted(spec, record.attrib)) return true;

    // Only a directory passing every test reaches here. A failed append marks the list full and
    // stops the walk.
    if (!list.append(0, record.date, record.time, record.attrib, path, record.identity)) {
        recorder.list_full = true;
        return false;
    }
    if (recorder.show_progress) progress_draw_count(recorder.screen, progress, list.count());
    return true;
}

}  // namespace kav
