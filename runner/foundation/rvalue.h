#pragma once
// The script value: every stack slot, variable, builtin argument and result,
// array element and constant is one of these 16-byte records. Its layout is
// shared with compiled game code.
//
// Copying, assigning and releasing a value is inline: numbers and the other
// kinds without a shared payload never leave this header.

#include <cstdint>

class ZVObjectBase;
class COwnedObject;
struct RValueArray;
template <typename T>
struct _RefThing;
using RefString = _RefThing<const char*>;

// The kind word's low 24 bits; the upper 8 bits carry markers that the data
// structures set on list entries, so every kind test masks them off.
enum RValueKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_UNSET = 0x00FFFFFF,  // a slot that was never assigned
};
constexpr uint32_t KIND_MASK = 0x00FFFFFF;

// Flags word: bits 0-2 are property attributes of the script object runtime;
// bit 3 says that the pointer payload of a kind-3 value is an owned object.
constexpr uint32_t RVALUE_ATTR_ENUMERABLE = 1;
constexpr uint32_t RVALUE_ATTR_CONFIGURABLE = 2;
constexpr uint32_t RVALUE_ATTR_WRITABLE = 4;
constexpr uint32_t RVALUE_FLAG_OWNED = 8;

struct RValue {
    union {
        double val;           // kinds 0 and 13
        int32_t v32;          // kind 7, low half
        int64_t v64;          // kind 10, and the raw payload of every kind
        void* ptr;            // kinds 3, 11, 14
        RefString* pRefString;  // kind 1, may be null
        RValueArray* pArray;  // kind 2, may be null
        ZVObjectBase* pObj;   // kind 6, may be null
        COwnedObject* pOwned;  // kind 3 with RVALUE_FLAG_OWNED
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "the value layout is shared with compiled game code");
static_assert(alignof(RValue) == 8, "the value layout is shared with compiled game code");

// The shared text record of a string value. Records come from the ordinary
// heap; their texts from the memory manager. The layout is shared with
// compiled game code. Operations are in ref_string.h.
template <typename T>
struct _RefThing {
    T m_thing;           // the text, NUL-terminated, owned; may be null
    int32_t m_refCount;  // one per string value that points here
    int32_t m_size;      // byte length of the text without the NUL

    // Each of these makes a new record holding one reference.
    static _RefThing* FromText(const char* text);     // a copy of the text
    static _RefThing* WithLength(int32_t length);     // an unfilled text of that length
    static _RefThing* CopyOf(const _RefThing* other);  // the same text, count and length

    void IncRef() { ++m_refCount; }
    // Drops one reference; at zero the text and the record are freed.
    void DecRef();
    const char* Text() const { return m_thing; }
};
static_assert(sizeof(_RefThing<const char*>) == 16, "the record layout is shared with compiled game code");
extern template struct _RefThing<const char*>;

// One row of an array: `m_length` consecutive values (null when empty).
// `m_capacity` is how many values the block holds (0 when only the length is
// known); the bytes past the length mean nothing until the length takes them
// (growth clears them; an append writes its element whole).
struct RValueArrayRow {
    int32_t m_length;
    int32_t m_capacity;
    RValue* m_values;
};
static_assert(sizeof(RValueArrayRow) == 16, "the capacity fills the padding after the length");

// A reference-counted two-dimensional array, from the memory manager.
struct RValueArray {
    int32_t m_refCount;  // one per array value that points here
    RValueArrayRow* m_rows;
    union {
        RValue* m_owner;            // the value that may write without copying
        RValueArray* m_nextDead;    // links records while they are being freed
    };
    // Cycle guard of the text conversion. 64 bits wide so that the counter it
    // is compared with never wraps in a long run.
    uint64_t m_visitStamp;
    int32_t m_rowCount;
};

// Base of the objects that a kind-3 value owns when its flags have bit 3.
class COwnedObject {
public:
    virtual ~COwnedObject() = default;
};

// Element index: row * 32000 + column; this one means the whole value.
constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN;
constexpr int32_t ARRAY_ROW_STRIDE = 32000;

// --- copy, assign, release ------------------------------------------------

// The out-of-line halves of the inline operations below.
void RValue_ReleaseShared(RValue* value);
void RValue_AssignShared(RValue* dest, const RValue* src);

inline uint32_t RValue_Kind(const RValue* value) { return value->kind & KIND_MASK; }

// True for a value that owns something: a string or array reference, or an
// owned object.
inline bool RValue_OwnsPayload(const RValue* value)
{
    uint32_t kind = value->kind & KIND_MASK;
    return kind == VALUE_STRING || kind == VALUE_ARRAY ||
           (kind == VALUE_PTR && (value->flags & RVALUE_FLAG_OWNED) != 0);
}

// Kinds whose whole 8-byte payload is copied as it is.
constexpr uint32_t kRValuePayloadKinds = (1u << VALUE_REAL) | (1u << VALUE_PTR) | (1u << VALUE_OBJECT) |
                                         (1u << VALUE_INT64) | (1u << VALUE_BOOL) | (1u << VALUE_ITERATOR);

// Copies src into dest, which must hold nothing that needs releasing. Strings
// and arrays gain a reference; an array without an owner takes dest as its
// owner. Vectors, undefined, null, accessors and the unset mark carry no
// payload. The copy of an owned pointer does not own it: only one value may
// delete the object.
inline void RValue_Copy(RValue* dest, const RValue* src)
{
    uint32_t kind = src->kind & KIND_MASK;
    dest->kind = src->kind;
    dest->flags = src->flags;
    if (kind < 32 && ((1u << kind) & kRValuePayloadKinds) != 0) {
        dest->v64 = src->v64;
        if (kind == VALUE_PTR) dest->flags &= ~RVALUE_FLAG_OWNED;
    } else if (kind == VALUE_INT32) {
        dest->v64 = static_cast<uint32_t>(src->v32);
    } else if (kind == VALUE_STRING) {
        dest->pRefString = src->pRefString;
        if (dest->pRefString != nullptr) dest->pRefString->IncRef();
    } else if (kind == VALUE_ARRAY) {
        RValueArray* array = src->pArray;
        dest->pArray = array;
        if (array != nullptr) {
            ++array->m_refCount;
            if (array->m_owner == nullptr) array->m_owner = dest;
        }
    } else {
        dest->v64 = 0;
    }
}

inline void RValue_SetUndefined(RValue* value)
{
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNDEFINED;
}

// Releases what the value owns (a string or array reference, an owned object)
// and leaves it undefined.
inline void RValue_Release(RValue* value)
{
    if (RValue_OwnsPayload(value)) RValue_ReleaseShared(value);
    RValue_SetUndefined(value);
}

// dest := src: releases dest, then copies. Safe when src lives inside what
// dest releases (an element of dest's own array) and when dest is src.
inline void RValue_Assign(RValue* dest, const RValue* src)
{
    if (RValue_OwnsPayload(dest) || RValue_OwnsPayload(src)) {
        RValue_AssignShared(dest, src);
        return;
    }
    RValue_Copy(dest, src);
}

// Value constructors for native code; each returns a value that owns nothing.
inline RValue RValue_Real(double d)
{
    RValue v;
    v.val = d;
    v.flags = 0;
    v.kind = VALUE_REAL;
    return v;
}
inline RValue RValue_Bool(bool b)
{
    RValue v;
    v.val = b ? 1.0 : 0.0;
    v.flags = 0;
    v.kind = VALUE_BOOL;
    return v;
}
inline RValue RValue_Int32(int32_t i)
{
    RValue v;
    v.v64 = static_cast<uint32_t>(i);
    v.flags = 0;
    v.kind = VALUE_INT32;
    return v;
}
inline RValue RValue_Int64(int64_t i)
{
    RValue v;
    v.v64 = i;
    v.flags = 0;
    v.kind = VALUE_INT64;
    return v;
}
inline RValue RValue_Undefined()
{
    RValue v;
    RValue_SetUndefined(&v);
    return v;
}
inline RValue RValue_Unset()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_UNSET;
    return v;
}

// --- conversions ------------------------------------------------------------
// Each reads a value without changing its kind; an array converts its element
// [0][0], which it creates when missing (and an array shared with an owner is
// first cloned for this value). Unset values and kinds without a rule go to
// ZVError, and the conversion gives 0, false or null.

const char* RValue_KindName(const RValue* value);
double REAL_RValue_Ex(const RValue* value);
int32_t INT32_RValue(const RValue* value);
int64_t INT64_RValue(const RValue* value);
bool BOOL_RValue(const RValue* value);
void* PTR_RValue(const RValue* value);
// Appends the value's text to a growable buffer (see StrBuf_Append).
void STRING_RValue(char** cursor, char** start, int* capacity, const RValue* value);

// --- small exports for compiled game code -------------------------------------
double zvfdiv(int64_t a, int64_t b);
double zvfabs(double x);
double ZVTESL_abs(double x);
void Runtime_Nop();
void LOCK_RVALUE_MUTEX();
void UNLOCK_RVALUE_MUTEX();
void DeterminePotentialRoot(ZVObjectBase* a, ZVObjectBase* b);
void ZVTESL_sprite_set_cache_size(int a, int b);
