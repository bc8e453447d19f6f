#pragma once
// What every data-structure container shares about its values: the
// comparison they order and find their elements by (with the precision they
// pass it), the hash that places map keys, the nesting marks by which a
// container owns another, the cell arithmetic of grids, and the value records
// of the containers' text form.

#include <cstdint>

#include "runner/data/ds_tables.h"

struct RValue;
class CStream;
class CInstance;

// The data-structure precision (`ds_set_precision`); 1e-08 at start. It
// goes with the container tables' reset.
inline constexpr double& DS_Precision = g_DsTables.precision;

// -1, 0 or 1: a before, equal to or after b. Only 0 means equal.
extern "C" int32_t ZVCompareVal(const RValue* a, const RValue* b, double epsilon);

// Nesting marks in the top bits of a container value's kind word: the value
// is a number naming a list or map that the container owns.
constexpr uint32_t DS_MARK_LIST = 0x40000000u;
constexpr uint32_t DS_MARK_MAP = 0x80000000u;
// Every bit above the kind: what a value handed back to a script loses.
constexpr uint32_t DS_KIND_TOP_BYTE = 0xFF000000u;

// A value that carries a nesting mark.
inline bool DS_IsMarked(uint32_t kind) { return kind > 0x3FFFFFFFu; }

// The index a marked value names, or -1 when its kind cannot name one (the
// mark sits on a value that is not a number or text).
int32_t DS_MarkedIndex(const RValue* value);

// The key hash of ds_map: CRC-32 (register 0xFFFFFFFF, no final complement)
// over a text's bytes or a number's eight bytes; int32, int64 and bool hash as
// the number they equal, so that 3, int64 3 and 3.0 are one key.
uint32_t HashRValue(const RValue* value);

// Grid cell arithmetic: op 1 set, 2 add (texts join), 3 multiply; other ops
// change nothing. Returns 0.
int32_t DS_CombineValue(int32_t op, RValue* cell, const RValue* value);

// Appends one value record (kind word, then the payload of its kind).
void WriteValue(CStream* stream, const RValue* value);

// Record modes of ReadValue.
constexpr int32_t kDsRecordCurrent = 0;
constexpr int32_t kDsRecordLegacy = 1;
constexpr int32_t kDsRecordFirst = 2;

// Releases the value, then reads one record of the mode into it. Texts come
// from files and the network: counts are held to what the bytes left could
// hold, and arrays nest only so deep.
void ReadValue(RValue* value, CStream* stream, int32_t mode);

// The record mode of a read: legacy records when asked, else first-version
// records for a container's first version, else the current ones.
inline int32_t DS_RecordMode(bool legacy, bool firstVersion)
{
    return legacy ? kDsRecordLegacy : (firstVersion ? kDsRecordFirst : kDsRecordCurrent);
}

// The bytes of a read stream from its position to its end. A read text's
// counts are checked against this (every record takes at least its 4-byte
// kind word) before anything is allocated.
int64_t DS_StreamBytesLeft(const CStream* stream);
constexpr int64_t kDsMinRecordBytes = 4;

// The hexadecimal text of a written stream, as a new string value.
void DS_StreamToText(RValue* result, const CStream* stream);

// The builtin `ds_set_precision(precision)`.
void F_DsSetPrecision(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
