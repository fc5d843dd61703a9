// Sorting the list: newest first by date and time, or by path. Equal entries keep
// their order (the sort is stable), so "S" leaves the list as it is.
#pragma once

#include "search/dir_list.h"

namespace kav {

struct BrowserContext;

// Negative when a belongs before b, positive after, 0 equal, for the order in
// ctx.browser.sort_key ('D' date, 'P' path, anything else every pair equal).
// Counts the comparison and turns the spinner once every 51 comparisons.
int compare_entries(BrowserContext& ctx, const DirEntry& a, const DirEntry& b);

// Sorts every entry of ctx.list by ctx.browser.sort_key.
void sort_entries(BrowserContext& ctx);

// F9: asks for the order in a dialog and sorts. False when the user pressed Esc
// (the list is untouched), true after sorting.
bool sort_dialog(BrowserContext& ctx);

}  // namespace kav
