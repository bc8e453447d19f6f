#pragma once
// String values: the shared text records (`_RefThing`, declared with the
// value in rvalue.h) and the string and value operations that compiled game
// code calls.

#include <cstddef>
#include <cstdint>

#include "runner/foundation/rvalue.h"

// Drops one reference of a record (null is ignored); returns null for the
// caller to store in the payload.
RefString* RefString_Release(RefString* record);

// A new record (one reference) holding a copy of the `length` bytes (no NUL
// among them) in one heap block with the record: one allocation and one
// release for the short texts made in numbers (the pieces of a split). Such
// a text is never shared with another record (a record copied from it gets
// a copy) and never grown in place (RefString_AppendInPlace refuses it).
RefString* RefString_NewInline(const char* bytes, int32_t length);

// Number of texts that string records hold at this moment; each is freed
// exactly once, when the last record that holds it is freed.
int64_t RefString_LiveTexts();

// Appends `length` bytes (no NUL among them) to the record's text in place,
// growing its block geometrically, so that a text built piece by piece costs
// linear time. Only for a record whose every other holder is about to take
// the result (the caller's proof): texts are values, and a record whose text
// another record shares is refused. False (nothing changed) when refused or
// when the text would grow past what a record holds.
bool RefString_AppendInPlace(RefString* record, const char* tail, size_t length);

// A copy of the text from the memory manager; null gives null.
char* ZVStrDup(const char* text);
// A new text a followed by b; with one of them null a copy of the other; both
// null give null. The caller owns the result.
char* ZVTESL_AddString(const char* a, const char* b);
// Index of the first NUL among the first n bytes, else n.
int ZVstrnlen(const char* text, int n);

// Release the value, then make it a string (flags 0).
void ZVCreateString(RValue* value, const char* text);
void ZVCreateString(RValue* value, const RefString* record);
// Make the value a string without releasing it; the flags word is kept.
void ZVSetString(RValue* value, const char* text);
void ZVSetString(RValue* value, const RefString* record);
