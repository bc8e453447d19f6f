#pragma once
// The string builtins: measuring, searching, cutting, changing, building
// and formatting texts by characters (positions 1-based), and the typed
// entries that compiled game code calls.

struct RValue;
class CInstance;

void F_string_format(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_chr(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ansi_char(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ord(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_length(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_pos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_copy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_char_at(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_ord_at(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_byte_length(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_byte_at(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_set_byte_at(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_delete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_insert(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_lower(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_upper(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_repeat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_letters(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_digits(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_lettersdigits(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_replace(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_replace_all(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_count(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string_hash_to_newline(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

extern "C" {
// The code of the text's first character; 0 for a null or empty text.
int ZVTESL_ord(const char* text);
// The byte at the 1-based position clamped to the text's bytes; 0 for a
// null or empty text.
double ZVTESL_StringByteAt(const char* text, int position);
}
