#pragma once
// The script object model: properties with attributes, accessor properties,
// prototype chains and the three per-object property hooks, property
// descriptors, property enumeration, and the support builtins through which
// compiled code builds object literals and accessor pairs.
//
// A property is a variable slot of a ZVObjectBase; its attributes live in the
// value's flags word (RVALUE_ATTR_ENUMERABLE 1, _CONFIGURABLE 2, _WRITABLE
// 4). A slot of kind unset is no property. A property whose value is an
// object value holding an accessor pair (object kind 2) is an accessor
// property: the pair's slot 0 is the getter, slot 1 the setter, each a
// kind-11 value whose payload is a function object (or empty: no function).
//
// Property names map to slot ids through the runner's one variable-name
// table, so a slot id means the same name in every object. Everything here
// runs on the runner thread and takes no lock; an object being written is
// held on the object context stack against the collector.
//
// Ownership: the get-own-property hooks and JS_GetProperty write borrowed
// views (no reference taken; valid until the slot changes). JS_Get writes a
// value the caller owns and must release. Descriptors borrow their value.

#include <cstdint>
#include <memory>
#include <vector>

#include "runner/objects/object_base.h"
#include "runner/foundation/rvalue.h"

class CInstance;

// Result codes of the script object runtime: success, not convertible or
// not callable (the caller raises a TypeError), a script exception is
// unwinding (the caller stops and answers 2 itself).
constexpr int32_t JS_RESULT_OK = 0;
constexpr int32_t JS_RESULT_TYPE_ERROR = 1;
constexpr int32_t JS_RESULT_UNWINDING = 2;

// Answers of a define-own-property hook.
constexpr int32_t JS_DEFINE_REJECTED = 0;
constexpr int32_t JS_DEFINE_ACCEPTED = 1;
constexpr int32_t JS_DEFINE_REJECTED_THROW = 2;

constexpr uint32_t JS_ATTRIBUTES = RVALUE_ATTR_ENUMERABLE | RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;

// --- the default hooks ---------------------------------------------------------

// Writes the own property's value into out (borrowed), or unset.
void JS_GetOwnProperty(ZVObjectBase* object, RValue* out, const char* name);
// Defines or redefines an own property from a descriptor; 1 accepted, 0
// rejected, 2 rejected with throw set.
int32_t JS_DefineOwnProperty(ZVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
// Deletes an own property; out becomes a bool. A non-configurable property
// in strict mode raises a TypeError and answers false.
void JS_DeleteProperty(ZVObjectBase* object, RValue* out, const char* name, bool strict);

// Gives the object the three default hooks.
void JS_InstallDefaultHooks(ZVObjectBase* object);

// The hook of an object: that of the first object along its prototype chain
// (itself first) that has one, always called with the object itself. With
// no get-own-property hook on the chain there is no property; with no
// define or delete hook the defaults run.
void JS_CallGetOwnProperty(ZVObjectBase* object, RValue* out, const char* name);
int32_t JS_CallDefineOwnProperty(ZVObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
void JS_CallDeleteProperty(ZVObjectBase* object, RValue* out, const char* name, bool strict);

// --- the protocol --------------------------------------------------------------

// The property along the prototype chain, no getter called: out borrowed,
// the kind found returned (unset when no object of the chain has it).
uint32_t JS_GetProperty(ZVObjectBase* object, RValue* out, const char* name);
bool JS_HasProperty(ZVObjectBase* object, const char* name);
// As JS_GetProperty, then an accessor's getter is called with the object as
// this (an accessor without getter reads undefined). Out is owned by the
// caller; unset stays unset (the caller chooses between undefined and an
// error).
void JS_Get(ZVObjectBase* object, RValue* out, const char* name);
bool JS_CanPut(ZVObjectBase* object, const char* name);
// JS_CanPut for a name whose slot id the caller knows (compiled code's
// accesses): the same answer, without looking the name up when the object's
// own cell decides it.
bool JS_CanPutSlot(ZVObjectBase* object, int32_t slot, const char* name);
// Writes through an accessor's setter or the define hook; the define hook's
// answer, 0 when the write is refused (with throw set a TypeError is raised
// first).
int32_t JS_Put(ZVObjectBase* object, const RValue* value, const char* name, bool throwFlag);

// A descriptor from a descriptor object: 0, or 1 when the value is not an
// object or its fields do not make a descriptor. Fields are read without
// calling getters.
int32_t JS_ToPropertyDescriptor(RValue* out, const RValue* value);
// A new descriptor object for a property value as a get-own-property hook
// gives it; undefined for an absent one.
void JS_FromPropertyDescriptor(RValue* out, const RValue* property);
// ToBoolean: false for +-0, NaN, "", undefined and null; true for other
// numbers, texts and objects; a bool by its payload. Other kinds are a fatal
// error (and false).
bool JS_ToBoolean(const RValue* value);
// The sameness test of define: +0 and -0 the same, NaN never, bools never.
bool JS_SameValue(const RValue* a, const RValue* b);

// True for an object value holding an accessor pair.
inline bool JS_IsAccessorValue(const RValue* value)
{
    return RValue_Kind(value) == VALUE_OBJECT && value->pObj != nullptr && value->pObj->m_kind == OBJECT_KIND_ACCESSOR;
}
// The function object of an accessor value's half (0 getter, 1 setter), or
// null when that half is empty.
ZVObjectBase* JS_AccessorHalf(const RValue* accessor, int half);

// --- objects ---------------------------------------------------------------------

// A new plain Object in out: extensible, prototype the current
// Object.prototype, class "Object", the default hooks.
void JS_NewPlainObject(RValue* out);
// A new accessor pair: two unset slots, object kind 2, no prototype, class
// or hooks.
ZVObjectBase* JS_AllocAccessorPair();
// Accessor pairs whose halves wrap built-in-variable routines (object,
// array index, value) / builtin routines; a missing routine leaves its half
// unset.
using JS_VariableRoutine = bool (*)(ZVObjectBase* object, int32_t index, RValue* value);
using JS_BuiltinRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
ZVObjectBase* JS_NewNativeAccessor(JS_VariableRoutine getter, JS_VariableRoutine setter);
ZVObjectBase* JS_NewBuiltinAccessor(JS_BuiltinRoutine getter, JS_BuiltinRoutine setter);

// The accessor property (enumerable only) that every game instance has for
// a built-in variable that is not global, by the name's slot id; null for a
// slot that names none. The pairs are made once per game and shared by all
// instances (a pair is never changed in place), so an instance carries
// none of them in its own slot map: its own cell of that slot, when it has
// one that is set, comes first. The value is the runtime's: never written.
const RValue* JS_InstanceAccessor(int32_t slot);

// --- enumeration -------------------------------------------------------------------

// Walks the names of an object's properties: its named slots in the slot
// map's table order, then the indices of an element store held in its slot
// 1, then (when asked) the prototypes' names that no closer object has.
// Internal names ("[[...]]") are left out unless asked for; with a filter
// only properties having one of its attribute bits are named.
class CPropertyIterator {
public:
    enum Mode : int32_t { kNamedSlots = 0, kElements = 1, kExhausted = 2 };

    CPropertyIterator(ZVObjectBase* object, uint32_t filter, bool walkPrototypes, bool includeInternal = false);
    ~CPropertyIterator();
    CPropertyIterator(const CPropertyIterator&) = delete;
    CPropertyIterator& operator=(const CPropertyIterator&) = delete;

    // The next name as a new string value in out (released first); false
    // when the walk is over.
    bool Next(RValue* name);

    ZVObjectBase* m_object;
    int32_t m_mode = kNamedSlots;
    int32_t m_position = 0;  // entries already stepped over in this mode
    uint32_t m_filter;
    bool m_walkPrototypes;
    bool m_includeInternal;
    ZVObjectBase* m_start = nullptr;  // the first object, once the walk is among its prototypes

private:
    // One raw entry: its slot id (or element index) and value; false when
    // the mode changed instead.
    bool Step(int32_t* id, RValue* value);
    bool Shadowed(const char* name) const;
    // A game instance's accessors of its built-in variables, after its own
    // slots: the next one it does not hold a set cell for.
    bool StepInstanceAccessors(int32_t* id, RValue* value);

    // Where the last named entry lies in the table, valid while the table
    // is the same one with the same number of entries.
    const void* m_table = nullptr;
    int32_t m_tableSize = 0;
    int32_t m_tableCount = 0;
    int32_t m_tableIndex = -1;
    int32_t m_accessorIndex = 0;
    bool m_walkEnded = false;  // the last prototype was walked: nothing more, whatever changes
};

// --- support builtins ---------------------------------------------------------------

// @@NewObject@@ (name, value, ...): a new Object with those members
// (attributes 7).
void F_JS_NewObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// @@NewProperty@@ (setter, getter): an accessor pair.
void F_JS_NewProperty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// --- the runtime's record --------------------------------------------------------------

// The objects the runtime keeps between calls: the current Object.prototype
// and Function.prototype, and the instances' shared accessor properties. The
// object table owns the objects; the collector marks them as roots.
struct ScriptObjectRuntimeState {
    ZVObjectBase* objectPrototype = nullptr;
    CScriptRef* functionPrototype = nullptr;
    // The prototypes of the Number and Date objects the runtime makes.
    ZVObjectBase* numberPrototype = nullptr;
    ZVObjectBase* datePrototype = nullptr;
    ZVObjectBase* booleanPrototype = nullptr;
    // Error.prototype, then the prototypes of EvalError, RangeError,
    // ReferenceError, SyntaxError, TypeError and URIError.
    ZVObjectBase* errorPrototypes[7] = {};
    // The slot id of "length", looked up once by the function calls; -1
    // until then.
    int32_t lengthSlot = -1;
    // The same for "callee", which every arguments object gets.
    int32_t calleeSlot = -1;
    // Array.prototype, the Object and Array constructors, and the accessor
    // pair that is every Array's "length" (shared: a pair is never changed
    // in place).
    ZVObjectBase* arrayPrototype = nullptr;
    CScriptRef* objectConstructor = nullptr;
    CScriptRef* arrayConstructor = nullptr;
    ZVObjectBase* arrayLength = nullptr;
    // String.prototype and RegExp.prototype.
    ZVObjectBase* stringPrototype = nullptr;
    ZVObjectBase* regexpPrototype = nullptr;
    // The one-unit texts a String object's index properties read as, by
    // code unit, made when first read (65,536 values from the memory
    // manager, or null): the get-own-property hook's borrowed views stay
    // valid for the game.
    RValue* unitTexts = nullptr;
    // By slot id: the accessor property value (an object value holding the
    // pair, attributes 1) or unset; memory manager.
    RValue* instanceAccessors = nullptr;
    int32_t instanceAccessorSlots = 0;
    // The slots that hold one, in the built-in variables' order.
    int32_t* instanceAccessorOrder = nullptr;
    int32_t instanceAccessorCount = 0;
    // The variable-name tables the slots above belong to; -1 before they
    // are made.
    int64_t instanceAccessorNames = -1;
    // Recent names looked up by text, with their slot ids, for the name
    // tables of nameCacheNames (the names are the tables' own copies).
    struct NameSlot {
        const char* name;
        int32_t slot;
    };
    static constexpr int32_t kNameCacheSize = 512;
    NameSlot nameCache[kNameCacheSize] = {};
    int64_t nameCacheNames = -1;
    // By slot id: the name's text as one string record that enumeration
    // hands out again and again (no copy per step), for the name tables of
    // slotTextsNames; unset until first enumerated.
    std::vector<RValue> slotTexts;
    int64_t slotTextsNames = -1;
    // The same for element names, by index ("0", "1", ...).
    std::vector<RValue> indexTexts;
    // A text a String.prototype method is called on without a String
    // object made for it (the call path hands the method the text itself);
    // the method takes it (null again) when it reads its receiver.
    const RValue* receiverText = nullptr;
    // The String.prototype routine last found to take a text that way.
    const void* lastTextRoutine = nullptr;
    // The same for a number a Number.prototype method is called on: held
    // (hasReceiverNumber) until the method reads its receiver.
    double receiverNumber = 0.0;
    bool hasReceiverNumber = false;
    // The kind (undefined or null) of the this value a method runs for
    // when it runs with no this object (call or apply named none).
    uint32_t nullishThis = VALUE_UNDEFINED;
    // Calls of function objects and accessor halves under way, one inside
    // another (JS_CallFunctionObject): bounded by kJSMaxCallDepth.
    int32_t callDepth = 0;
    // The stack of the regular expressions' JIT searches (a pcre_jit_stack,
    // made at the first one), freed with the rest.
    void* regexpJitStack = nullptr;
    // The texts typeof answers, each made once and shared by every answer
    // (unset until first given).
    static constexpr int32_t kTypeofTexts = 7;
    RValue typeofTexts[kTypeofTexts] = {};
    // By index into the game's string table: the one record that every push
    // of that text constant shares (null until first pushed), for the game
    // image literalImage. Texts are values, never changed while shared.
    std::vector<RefString*> literalTexts;
    const void* literalImage = nullptr;
    // The slot ids of "toString" and "[[PrimitiveValue]]" for the name
    // tables of stringSlotsNames (String methods read them every call).
    int32_t toStringSlot = -1;
    int32_t primitiveValueSlot = -1;
    int64_t stringSlotsNames = -1;
    // The name tables for which the Number methods found primitiveValueSlot
    // (they look it up apart from the String methods' pair).
    int64_t primitiveValueNames = -1;
    // Moves on whenever an object marked OBJECT_FLAG_SITE_CACHED loses its
    // cells or is freed: the interpreter's sites that remember objects hold
    // while it equals the epoch they were filled under. It only grows, a
    // reset included, so that no site filled before matches again.
    uint64_t siteEpoch = 1;

    // Forgets every object (their owner frees them) and the table.
    void Reset();
    // Marks the objects in the collector's bitmap.
    void Mark(uint32_t* bitmap, int32_t bitCount);
};
extern ScriptObjectRuntimeState g_ScriptObjectRuntime;
