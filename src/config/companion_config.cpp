/*
 * Fills the settings record with its built-in values: the magic text at both ends, the finder
 * program, swap letters, colour words and three format texts. A file read over it replaces only
 * the bytes the file supplies. Bytes 1167, 1171 and 1173 are set one by one, not as words or
 * texts.
 */
#include "config/companion_config.h"

namespace kav {

CompanionConfig::CompanionConfig() {
    set_text(MAGIC, MAGIC_WIDTH, "MOL-CONFIG");
    set_text(FINDER_PROGRAM, FINDER_PROGRAM_WIDTH, "MOL.EXE");
    set_word(CURRENT_DRIVE_ONLY, 0);
    set_word(NETWORK_DRIVES, 0);
    set_word(SCREEN_LINES, 0);
    set_word(SWAP_ON_LAUNCH, 1);
    set_word(499, 1);
    set_word(549, 3000);
    set_word(551, 300);
    set_word(553, 0);
    set_word(LIST_COLOUR, 0x1F);
    set_word(OTHER_COLOUR_1, 0x78);
    set_word(HELP_COLOUR, 0x3F);
    set_text(SWAP_METHODS, SWAP_METHODS_WIDTH, "XED");
    set_word(BAR_COLOUR, 0x0F);
    set_word(STATUS_COLOUR, 0x2F);
    set_word(OTHER_COLOUR_2, 0x5F);
    set_word(OTHER_COLOUR_3, 0x4F);
    set_word(955, 1);
    set_text(957, 70, "$SZ $DT $TI $AT $CN");
    set_text(1027, 70, "$CN");
    set_text(1097, 70, "$SZ $DT $TI $AT");
    bytes[1167] = 'P';
    bytes[1171] = 'E';
    bytes[1173] = 'D';
    set_text(TRAILER_MAGIC, 11, "MOL-CONFIG");
}

}  // namespace kav
