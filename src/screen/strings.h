// Small in-place operations on NUL-terminated texts in buffers the caller owns
// and sizes. None of them allocates.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kav {

struct Platform;

int field_count(const char* text, char delimiter);
// Field n (from 1), at most maxlen characters; out, or nullptr when empty.
char* field_get(const char* text, int n, char* out, char delimiter, int maxlen);
char* string_pad(char* text, int width);
int string_trim_right(char* text);
void string_prepend(char* text, const char* prefix);
char* string_remove_chars(char* text, const char* set);
// 0 replaced, 1 not done (no occurrence, or a tail of more than 255 characters).
int string_replace_first(char* text, const char* find, const char* replacement);
char* string_concat(char* destination, std::initializer_list<const char*> parts);
// Makes path the current directory and, when it begins with a drive letter and a
// colon, that drive the current drive. 0 done, nonzero when refused.
int change_dir_and_drive(Platform& platform, char* path);


}  // namespace kav
