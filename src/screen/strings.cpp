/*
 * Edits NUL-terminated texts in place, in buffers the caller owns: counting and extracting
 * delimited fields, padding, trimming, prepending, removing characters, replacing a first
 * occurrence and joining texts. The functions share no state and can be called in any order. The
 * ones that lengthen a text rely on the caller to leave room. change_dir_and_drive goes through
 * the platform's disk service, changing the directory first and the drive only after that
 * succeeds.
 */
#include "screen/strings.h"

#include <cstring>

#include "platform/platform.h"

namespace kav {

// Counts delimiters, then adds one field unless the text ends with a delimiter: "a,b" and "a,b,"
// both give 2, "a" gives 1, and a null or empty text gives 0.
int field_count(const char* text, char delimiter) {
    if (text == nullptr || text[0] == '\0') return 0;
    int delimiters = 0;
    std::size_t length = 0;
    for (const char* p = text; *p != '\0'; ++p, ++length) {
        if (*p == delimiter) ++delimiters;
    }
    if (delimiters == 0) return 1;
    // A delimiter at the very end closes the last field rather than opening a new one.
    return text[length - 1] == delimiter ? delimiters : delimiters + 1;
}

// Skips n-1 fields by stepping past each delimiter. out needs maxlen+1 bytes. An empty field, such
// as field 2 of "a,,c", gives nullptr, as does any n past the last field.
char* field_get(const char* text, int n, char* out, char delimiter, int maxlen) {
    const char* p = text;
    for (int skip = 1; skip < n && *p != '\0'; ++skip) {
        while (*p != '\0' && *p != delimiter) ++p;
        if (*p == delimiter) ++p;
    }
    int copied = 0;
    while (*p != '\0' && *p != delimiter && copied < maxlen) out[copied++] = *p++;
    out[copied] = '\0';
    return copied > 0 ? out : nullptr;
}

// text needs room for width+1 bytes; a text already width or longer is left unchanged.
char* string_pad(char* text, int width) {
    int length = static_cast<int>(std::strlen(text));
    if (length < width) {
        std::memset(text + length, ' ', static_cast<std::size_t>(width - length));
        text[width] = '\0';
    }
    return text;
}

int string_trim_right(char* text) {
    int length = static_cast<int>(std::strlen(text));
    while (length > 0 && text[length - 1] == ' ') --length;
    text[length] = '\0';
    return length;
}

// The tail and its terminator move right first, so the buffer must hold both texts together.
void string_prepend(char* text, const char* prefix) {
    std::size_t shift = std::strlen(prefix);
    std::memmove(text + shift, text, std::strlen(text) + 1);
    std::memcpy(text, prefix, shift);
}

// Makes one compacting pass over the text for each character in set.
char* string_remove_chars(char* text, const char* set) {
    for (const char* s = set; *s != '\0'; ++s) {
        char* write = text;
        for (const char* read = text; *read != '\0'; ++read) {
            if (*read != *s) *write++ = *read;
        }
        *write = '\0';
    }
    return text;
}

int string_replace_first(char* text, const char* find, const char* replacement) {
    char* at = std::strstr(text, find);
    if (at == nullptr) return 1;
    std::size_t find_length = std::strlen(find);
    char* tail = at + find_length;
    std::size_t tail_length = std::strlen(tail);
    // Nothing is moved when the tail is too long, so text stays unchanged. When replacement is
    // longer than find, the buffer needs room for the growth.
    if (tail_length > 255) return 1;
    std::size_t replacement_length = std::strlen(replacement);
    std::memmove(at + replacement_length, tail, tail_length + 1);
    std::memcpy(at, replacement, replacement_length);
    return 0;
}

// Parts are written one after another from destination's start, so destination must hold all of
// them.
char* string_concat(char* destination, std::initializer_list<const char*> parts) {
    char* end = destination;
    for (const char* part : parts) {
        if (part == nullptr) break;  // the end of the list, as the C form has it
        std::size_t length = std::strlen(part);
        std::memmove(end, part, length + 1);
        end += length;
    }
    return destination;
}

int change_dir_and_drive(Platform& platform, char* path) {
    const char separator = platform.profile.separator;
    std::size_t length = std::strlen(path);
    // A trailing separator is refused by the change-directory service except at a
    // root, so it is taken off for the call and put back for the caller.
    bool strip = length > 1 && path[length - 1] == separator && path[length - 2] != ':';
    if (strip) path[length - 1] = '\0';
    int result = platform.disk->change_dir(path);
    if (strip) path[length - 1] = separator;
    if (result != 0) return result;
    // Reached only when the directory change succeeded. "c:\dos" upper-cases to 'C' and selects
    // drive 2.
    if (length >= 2 && path[1] == ':') {
        char letter = path[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        platform.disk->select_drive(letter - 'A');
    }
    return 0;
}

}  // namespace kav
