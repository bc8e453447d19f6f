#pragma once
// Base64 of a text and the MD5 and SHA-1 digests of a text or a file, as
// lowercase hexadecimal text. A text is hashed as its UTF-8 bytes (`_utf8`)
// or as UTF-16 code units, two bytes each, low byte first (`_unicode`); a
// file is read from the save area when it is there, else from the bundle,
// and a name in neither area (or one the file layer refuses) gives "".

#include <cstddef>
#include <cstdint>
#include <vector>

struct RValue;
class CInstance;

// The UTF-16 code units of a UTF-8 text of `length` bytes, as the `_unicode`
// digests read them, two bytes each, low byte first: one unit per character
// of up to three bytes (a four-byte sequence is not one character; a lead
// byte of three bytes or more keeps its low four bits). A sequence cut off
// by the end of the text ends the conversion: nothing past the text is read.
std::vector<uint8_t> Hashing_UTF16Bytes(const char* text, size_t length);

void F_Base64_Encode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Base64_Decode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MD5_StringUnicode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MD5_StringUTF8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MD5_File(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SHA1_StringUnicode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SHA1_StringUTF8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SHA1_File(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
