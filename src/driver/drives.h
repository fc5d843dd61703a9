// Drive discovery: which drives a start argument without a drive letter is
// searched on, the probes behind it, and the messages that tell the user.
#pragma once

#include <string>

#include "platform/platform.h"

namespace kav {

struct Context;

// Number of removable drives counted from A: (stops at the first fixed drive or
// the first drive that answers with an error).
int count_removable_drives(Disk& disk);
// 1 when the CD-ROM extension reports the drive (0 = A) as one of its drives.
int is_cdrom_drive(Disk& disk, char letter);
// Sorts the drives from `first` to Z into local, network and substituted ones;
// CD-ROM drives and drives that answer with an error are left out.
void classify_drives(Disk& disk, char first, std::string& local, std::string& network,
                     std::string& substituted);
// The drives from `first` to Z (CD-ROM drives left out) that can be made current;
// the current drive is the same afterwards.
void list_selectable_drives(Disk& disk, char first, std::string& list);
// A warning naming those of the upper-case drive letters `named` that no drive
// here answers to, with the drives there are; empty when every one is a drive.
std::string unknown_drives_warning(Disk& disk, const std::string& named);

// Appends the letters of `letters` that `list` does not hold yet, in order, upper
// case, so that a drive is searched at most once; other characters are dropped.
void add_drive_letters(std::string& list, const std::string& letters);

// Chooses `drive_list` (settings, drive arguments, MQ, or the probe), prints the
// drive messages, and upper-cases the list. `drive_arguments` holds the letters
// of every drive argument of the command line, in order.
void choose_drives(Context& ctx, const std::string& drive_arguments);

// Takes the settings' excluded drives out of `drive_list` (ignoring case).
void remove_excluded_drives(Context& ctx);

}  // namespace kav
