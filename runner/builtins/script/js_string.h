#pragma once
// The String class of the script object runtime: the String constructor with
// String.fromCharCode, String objects (the wrappers ToObject makes for texts),
// String.prototype and its methods (the pattern methods are in
// js_string_patterns.cpp), and the text operations every string operation of
// the runtime shares.
//
// Texts are the runner's UTF-8 strings. Lengths and the positions of charAt,
// charCodeAt, indexOf, lastIndexOf, slice and substring count UTF-16 code
// units; the case mappings and trim work on code points; the pattern methods
// count UTF-8 bytes. Bytes that cannot start a sequence (0x80 to 0xBF, 0xF8
// to 0xFF) read as a character of their own with the byte as its code point
// (UTF8_NextCodePoint), so every text decodes without complaint.

#include <cstdint>
#include <string>

#include "runner/foundation/rvalue.h"

class CInstance;
class ZVObjectBase;

// The UTF-16 copy of one text: one unit per code point up to U+FFFF, a
// surrogate pair above it; the decoding stops at the first code point 0.
class C_UTF16String : public COwnedObject {
public:
    explicit C_UTF16String(const char* text);
    ~C_UTF16String() override;
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;

    // result (released first) := the UTF-8 string of `count` units from
    // `first` (both inside the copy).
    void SubstringToValue(RValue* result, int32_t first, int32_t count) const;

    uint16_t* m_units = nullptr;  // memory manager; null when empty
    int32_t m_count = 0;
};

// Appends code units as UTF-8: a surrogate pair is one code point, a high
// surrogate that ends the range and a lone low surrogate are written as
// themselves, a high surrogate followed by anything else is dropped; a unit
// 0 ends the text.
void JS_AppendUnitsUTF8(std::string& out, const uint16_t* units, int32_t count);
// Appends the shortest UTF-8 form of a code point up to U+1FFFFF.
void JS_AppendCodePointUTF8(std::string& out, uint32_t cp);
// The UTF-16 unit at an index of the text; 0 for an index outside it.
uint16_t UTF8_CodeUnitAt(const char* text, int32_t index);

// A new String object of the text (a string value) in out (released first).
void JS_String_NewObject(RValue* out, const RValue* text);
// The String object's UTF-16 copy, or null for anything else.
const C_UTF16String* JS_String_Units(ZVObjectBase* object);

void JS_String_Init();
void JS_String_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_Construct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_GetOwnProperty(ZVObjectBase* object, RValue* out, const char* name);
void JS_String_ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_FromCharCode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The receiver text of a String.prototype method: ToString of the this
// object into out (a string value on 0), or the text the method was called
// on (JS_String_CallOnText); the conversion's result code.
int32_t JS_String_ReceiverText(CInstance* self, RValue* out);

// A method called on a text reads the text as it would read the String
// object a call makes for it (its "toString" is String.prototype's unless a
// script replaced that, and then the object is made after all), and nothing
// else of that object is seen: the call path saves the object.
// Whether the native routine is such a method of String.prototype.
bool JS_String_ReadsText(const void* routine);
// Calls such a routine with the text (a string value, held by the caller for
// the call) as its receiver and no this object.
void JS_String_CallOnText(const void* routine, RValue& result, const RValue* text, CInstance* other, int argc,
                          RValue* args);

// The pattern methods (js_string_patterns.cpp).
void JS_String_split(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_replace(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_search(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_match(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
