// Push and pop: constants onto the stack, and every read and write of a
// variable by the game's bytecode, in every scope.

#include <cstdio>
#include <cstring>

#include "runner/gamefile/code_entries.h"
#include "runner/gamefile/game_data.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/objects/object_base.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/probes/debugger_link.h"
#include "runner/interpreter/argument_variables.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/ops_fast.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/variables.h"
#include "runner/interpreter/vm.h"
#include "runner/objects/js_arguments.h"
#include "runner/objects/js_array.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/own_cell.h"
#include "runner/objects/js_conversions.h"
#include "runner/interpreter/script_exception.h"

namespace {

// Bits of a variable reference operand.
constexpr uint32_t kRefIdMask = 0x0FFFFFFFu;
constexpr uint32_t kRefNoConfig = 0x10000000u;
constexpr uint32_t kRefScopeInWord = 0x20000000u;
constexpr uint32_t kRefInstanceScope = 0x40000000u;
constexpr uint32_t kRefNoIndex = 0x80000000u;

// Scopes.
constexpr int32_t kSelf = -1;
constexpr int32_t kOther = -2;
constexpr int32_t kAll = -3;
constexpr int32_t kNoone = -4;
constexpr int32_t kGlobal = -5;
constexpr int32_t kGlobalOrSelf = -6;
constexpr int32_t kLocal = -7;
constexpr int32_t kLocalOrSelf = -8;
constexpr int32_t kObjectValue = -9;
constexpr int32_t kContainer = -10;
constexpr int32_t kScopeChain = -11;
constexpr int32_t kLocalsChain = -12;
constexpr int32_t kArgumentScope = -13;
constexpr int32_t kUnsetScope = -14;

int32_t PopInt(uint8_t*& sp)
{
    int32_t v;
    memcpy(&v, sp, 4);
    sp += 4;
    return v;
}

RValue PopValue(uint8_t*& sp)
{
    RValue v = Slot_Load(sp);
    Slot_MoveOwner(&v, sp, &v);
    sp += sizeof(RValue);
    return v;
}

// A variable access as the operand and the stack give it.
struct Access {
    int32_t scope;
    int32_t id = -1;
    int32_t index = ARRAY_INDEX_NONE;
    uint32_t ref = 0;
    RValue object = RValue_Unset();  // scopes -9 and -10
    RValue key = RValue_Unset();     // scope -10
};

Access Decode(uint32_t word, uint8_t*& sp, const uint8_t* operand)
{
    Access a{Instr_Low(word)};
    if (word & kOperandFlag) {
        memcpy(&a.ref, operand, 4);
        if (!(a.ref & kRefNoIndex)) a.index = PopInt(sp);
        if (!(a.ref & kRefScopeInWord)) a.scope = PopInt(sp);
        a.id = static_cast<int32_t>(a.ref & kRefIdMask);
        if (a.ref & kRefInstanceScope) a.scope += kVariableSlotBase;
    }
    if (a.scope == kObjectValue) {
        a.object = PopValue(sp);
        // A property named like a built-in variable comes with the built-in's
        // id: the game data lists a name once, and a name some code reads as
        // the built-in is the built-in in every use. The property is the
        // slot of that name, read and written as any other.
        if (a.id >= 0 && a.id < g_BuiltinVariableCount) {
            const uint32_t kind = RValue_Kind(&a.object);
            ZVObjectBase* object = kind == VALUE_OBJECT || kind == VALUE_PTR ? static_cast<ZVObjectBase*>(a.object.ptr)
                                                                              : nullptr;
            const int32_t slot = Variable_FindOrAddSlot(object, Variable_BuiltinVariableName(a.id));
            if (slot >= 0) a.id = slot + kVariableSlotBase;
        }
    } else if (a.scope == kContainer) {
        a.object = PopValue(sp);
        a.key = PopValue(sp);
    }
    return a;
}

ZVObjectBase* SelfOf(const VMExec* frame) { return frame->self; }

// Self as a game instance: null when the code runs with the global object
// (or another script object) as self, which has no instance fields.
const CInstance* SelfInstance(const VMExec* frame)
{
    const ZVObjectBase* self = frame->self;
    return self != nullptr && self->m_kind == OBJECT_KIND_INSTANCE ? static_cast<const CInstance*>(self) : nullptr;
}

const char* VariableName(const VMExec* frame, int32_t scope, int32_t id)
{
    if (id >= 0 && id < kVariableSlotBase) return Variable_BuiltinVariableName(id);
    return Variable_GetName(VM_FrameName(frame), scope, id);
}

// The object name of a scope for messages: self names its object.
const char* ScopeObjectName(const VMExec* frame, int32_t scope)
{
    if (scope == kSelf) {
        const CInstance* self = SelfInstance(frame);
        return self != nullptr ? Variable_TargetName(self->m_ObjectIndex) : "<unknown_object>";
    }
    return Variable_TargetName(scope);
}

int32_t ScopeNumber(const VMExec* frame, int32_t scope)
{
    if (scope == kSelf && SelfInstance(frame) != nullptr) return SelfInstance(frame)->m_ObjectIndex;
    return scope;
}

bool HasLocals(const VMExec* frame)
{
    return frame->locals != nullptr && Variable_HasSlots(frame->locals);
}

// Slot n of an object value held in a slot, or null. The holder may keep its
// cells in a slot array (a locals object) or in a slot map (an Arguments
// object, which holds its element store in slot 1).
ZVObjectBase* ObjectIn(ZVObjectBase* holder, int32_t slot)
{
    if (holder == nullptr) return nullptr;
    const RValue* cell = Object_OwnCell(holder, slot);
    return cell != nullptr && RValue_Kind(cell) == VALUE_OBJECT ? cell->pObj : nullptr;
}

// The object that holds the arguments of an enclosing call d levels out:
// from the frame's locals d scope links outwards, its slot 0, then that
// object's slot 1.
ZVObjectBase* OuterArguments(const VMExec* frame, int32_t depth, bool* chainShort)
{
    ZVObjectBase* object = frame->locals;
    for (int32_t i = 0; i < depth && object != nullptr; ++i) object = object->m_scopeLink;
    *chainShort = object == nullptr;
    return ObjectIn(ObjectIn(object, 0), 1);
}

// Scope -9: the slot of the id on the object or along its prototypes; a
// game instance without a set cell of its own there has the accessor of the
// built-in variable of that name (never written through).
const RValue* FindProperty(ZVObjectBase* object, int32_t slot)
{
    if (slot < 0) return nullptr;
    for (int32_t steps = 0; object != nullptr && steps < 10000; ++steps, object = object->m_prototype) {
        // An Array's or Arguments object's element store is no property.
        if (slot == kJSElementStoreSlot && JS_HoldsElementStore(object)) continue;
        // Looked up, never made: a missing property leaves no cell behind.
        const RValue* cell = Object_OwnCell(object, slot);
        if (cell != nullptr && RValue_Kind(cell) != VALUE_UNSET) return cell;
        if (object->m_kind == OBJECT_KIND_INSTANCE) {
            if (const RValue* accessor = JS_InstanceAccessor(slot)) return accessor;
        }
    }
    return nullptr;
}

bool IsObjectValue(const RValue* v)
{
    const uint32_t kind = RValue_Kind(v);
    return (kind == VALUE_OBJECT && v->pObj != nullptr) || (kind == VALUE_PTR && v->ptr != nullptr);
}

// --- reads ------------------------------------------------------------------

// The prototype that answers a named read on a text or a number as the
// wrapper object a conversion would make for it does, or null. A String
// object's own properties are its "length", its hidden [[...]] values and
// the index ones (which a named read never reaches); a Number object's are
// its hidden value alone: every other name is found along their
// prototypes. Saves a wrapper per method call on a text or a number.
ZVObjectBase* WrapperPrototype(const Access& a)
{
    const uint32_t kind = RValue_Kind(&a.object);
    ZVObjectBase* prototype;
    if (kind == VALUE_STRING) prototype = g_ScriptObjectRuntime.stringPrototype;
    else if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64) prototype = g_ScriptObjectRuntime.numberPrototype;
    else return nullptr;
    if (prototype == nullptr) return nullptr;
    const char* name = Variable_GetName(nullptr, -1, a.id);
    if (name == nullptr || (name[0] == '[' && name[1] == '[')) return nullptr;
    if (kind == VALUE_STRING && std::strcmp(name, "length") == 0) return nullptr;
    return prototype;
}

// The wrapper object of a value that is no object, in *object; false (a
// TypeError thrown, the result undefined) when it has none.
bool WrapperObject(const Access& a, RValue* result, ZVObjectBase** object)
{
    RValue wrapper = RValue_Undefined();
    if (F_JS_ToObject(&wrapper, &a.object) != JS_RESULT_OK || RValue_Kind(&wrapper) != VALUE_OBJECT) {
        JS_ThrowTypeError("unable to convert to object");
        RValue_SetUndefined(result);
        return false;
    }
    *object = wrapper.pObj;
    return true;
}

bool ReadObjectValue(const VMExec* frame, Access& a, RValue* result)
{
    const uint32_t kind = RValue_Kind(&a.object);
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
        if (!g_VMBadRefsIgnore)
            (kind == VALUE_UNSET ? JS_ThrowReferenceError : JS_ThrowTypeError)(
                "Variable %s.%s(%d, %d) cannot be resolved.", ScopeObjectName(frame, a.scope),
                VariableName(frame, a.scope, a.id), a.id, a.index);
        RValue_SetUndefined(result);
        return true;
    }
    ZVObjectBase* object = nullptr;
    const int32_t slot = a.id - kVariableSlotBase;
    const RValue* cell;
    if (IsObjectValue(&a.object)) {
        object = static_cast<ZVObjectBase*>(a.object.ptr);
        cell = FindProperty(object, slot);
    } else if (ZVObjectBase* prototype = WrapperPrototype(a)) {
        // No wrapper: the prototype answers as the wrapper's chain would.
        cell = FindProperty(prototype, slot);
    } else {
        if (!WrapperObject(a, result, &object)) return true;
        cell = FindProperty(object, slot);
    }
    bool ok = true;
    if (cell != nullptr) {
        // The read copies the value; only an array source is touched (it
        // takes its holder as owner), and accessors are never arrays.
        ok = Array_GetElement(result, const_cast<RValue*>(cell), a.index);
    }
    // An accessor property reads through its getter, with the object as this.
    if (JS_IsAccessorValue(result)) {
        const RValue accessor = *result;
        *result = RValue_Unset();
        if (object == nullptr && !WrapperObject(a, result, &object)) return true;
        JS_Accessor_CallGetter(object, result, &accessor);
    }
    if (RValue_Kind(result) == VALUE_UNSET) RValue_SetUndefined(result);
    return ok;
}

// The object a keyed access works on, as an object value in out (which the
// caller releases): objects as they are, other kinds but undefined wrapped
// in an object; false when there is none.
bool ContainerObject(const RValue& container, RValue* out)
{
    const uint32_t kind = RValue_Kind(&container);
    if (kind == VALUE_OBJECT && container.pObj != nullptr) {
        RValue_Copy(out, &container);
        return true;
    }
    if (kind == VALUE_PTR && container.ptr != nullptr) {
        out->pObj = static_cast<ZVObjectBase*>(container.ptr);
        out->flags = 0;
        out->kind = VALUE_OBJECT;
        return true;
    }
    return F_JS_ToObject(out, &container) == JS_RESULT_OK;
}

// An Array's key read by name rather than as an index: a text that is not
// an index name ("length", "push", the empty name). Read as an index, such a
// text would name element 0.
bool NamesProperty(const RValue& key)
{
    return RValue_Kind(&key) == VALUE_STRING && JS_IndexName(key.pRefString != nullptr ? key.pRefString->Text() : "") < 0;
}

bool ReadContainer(const VMExec* frame, Access& a, RValue* result)
{
    const uint32_t kind = RValue_Kind(&a.object);
    if (kind == VALUE_ARRAY) {
        const double key = RValue_Kind(&a.key) == VALUE_INT32 ? a.key.v32 : a.key.val;
        const int32_t index = key >= -2147483648.0 && key < 2147483648.0 ? static_cast<int32_t>(key) : -1;
        return Array_GetElement(result, &a.object, index);
    }
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
        if (!g_VMBadRefsIgnore)
            (kind == VALUE_UNSET ? JS_ThrowReferenceError : JS_ThrowTypeError)(
                "Variable %s.%s(%d, %d) cannot be resolved.", ScopeObjectName(frame, a.scope),
                VariableName(frame, a.scope, a.id), a.id, a.index);
        RValue_SetUndefined(result);
        return true;
    }
    if (kind == VALUE_OBJECT && a.object.pObj != nullptr &&
        a.object.pObj->m_getOwnProperty == JS_Arguments_GetOwnProperty) {
        // arguments[i] with a number i: the element its hook finds under the
        // name i, read without making the name. Anything else (a hole, an
        // accessor, an index past the store, a slot past the arguments
        // passed, which is no element: a write there made a property of its
        // own) takes the general read.
        const uint32_t keyKind = RValue_Kind(&a.key);
        const double key = keyKind == VALUE_INT32 ? a.key.v32 : keyKind == VALUE_REAL ? a.key.val : -1.0;
        ZVObjectBase* const store = key >= 0 && key < 2147483648.0 && key == static_cast<double>(static_cast<int32_t>(key))
                                        ? JS_Array_Store(a.object.pObj)
                                        : nullptr;
        const int32_t index = store != nullptr ? static_cast<int32_t>(key) : -1;
        if (store != nullptr && store->m_slots != nullptr && index < store->m_slotCount) {
            const RValue* element = &store->m_slots[index];
            if ((element->flags & RVALUE_ATTR_ENUMERABLE) != 0 && RValue_Kind(element) != VALUE_UNSET &&
                !JS_IsAccessorValue(element)) {
                RValue_Copy(result, element);
                return true;
            }
        }
    }
    RValue object = RValue_Undefined();
    if (!ContainerObject(a.object, &object)) {
        JS_ThrowTypeError("unable to convert to object");
        RValue_SetUndefined(result);
        return true;
    }
    ZVObjectBase* o = object.pObj;
    ContextStack_Push(o);
    if (JS_IsArrayObject(o) && !NamesProperty(a.key)) {
        JS_GetPropertyByKey(&object, &a.key, result);
    } else {
        RValue name = RValue_Undefined();
        if (F_JS_ToString(&name, &a.key) == JS_RESULT_OK)
            JS_Get(o, result, name.pRefString != nullptr ? name.pRefString->Text() : "");
        RValue_Release(&name);
    }
    ContextStack_Pop();
    RValue_Release(&object);
    // A hole, or a name found nowhere, reads undefined.
    if (RValue_Kind(result) == VALUE_UNSET) RValue_SetUndefined(result);
    return true;
}

bool ReadLocalsChain(const VMExec* frame, int32_t slot, RValue* result)
{
    for (ZVObjectBase* o = frame->locals; o != nullptr; o = o->m_scopeLink) {
        if (o->m_slotCount <= slot) continue;
        RValue* cell = Variable_Slot(o, slot);
        if (cell == nullptr || RValue_Kind(cell) == VALUE_UNSET) continue;
        return Array_GetElement(result, cell, ARRAY_INDEX_NONE);
    }
    return false;
}

bool ReadArgumentScope(const VMExec* frame, int32_t id, RValue* result)
{
    const int32_t n = id & 0xFF;
    const int32_t depth = (id >> 8) & 0xFF;
    if (n >= kArgumentVariableCount) return false;
    if (depth == 0) {
        // Beyond the count an argument reads undefined, as argumentN does.
        if (!Argument_Read(n, ARRAY_INDEX_NONE, result)) RValue_SetUndefined(result);
        return true;
    }
    bool chainShort = false;
    ZVObjectBase* args = OuterArguments(frame, depth, &chainShort);
    if (args == nullptr) return false;
    // Beyond the enclosing call's arguments, as beyond the running call's.
    if (n >= args->m_slotCount) {
        RValue_SetUndefined(result);
        return true;
    }
    RValue* cell = Variable_Slot(args, n);
    return cell != nullptr && Array_GetElement(result, cell, ARRAY_INDEX_NONE);
}

bool Read(const VMExec* frame, Access& a, RValue* result)
{
    const int32_t slot = a.id - kVariableSlotBase;
    switch (a.scope) {
    case kSelf: return Variable_GetValue_Direct(SelfOf(frame), a.id, a.index, result);
    case kOther: return Variable_GetValue_Direct(frame->other, a.id, a.index, result);
    case kNoone: g_VariableNotFound = true; return false;
    case kGlobal:
        if (a.id < kVariableSlotBase) return Variable_GetValue_Direct(g_pGlobal, a.id, a.index, result);
        return Variable_Global_GetVar(a.id, a.index, result);
    case kGlobalOrSelf:
        if (Variable_IsDeclaredGlobal(slot)) return Variable_Global_GetVar(a.id, a.index, result);
        return Variable_GetValue_Direct(SelfOf(frame), a.id, a.index, result);
    case kLocal: {
        if (!HasLocals(frame)) return false;
        RValue* cell = Variable_Slot(frame->locals, slot);
        return cell != nullptr && Array_GetElement(result, cell, a.index);
    }
    case kLocalOrSelf:
        if (a.id >= kVariableSlotBase && frame->locals != nullptr) {
            RValue* cell = HasLocals(frame) ? Variable_Slot(frame->locals, slot) : nullptr;
            if (cell != nullptr && Array_GetElement(result, cell, a.index)) return true;
        }
        return Variable_GetValue_Direct(SelfOf(frame), a.id, a.index, result);
    case kObjectValue: return ReadObjectValue(frame, a, result);
    case kContainer: return ReadContainer(frame, a, result);
    case kScopeChain: return Variable_Scope_GetVar(a.id, a.index, result);
    case kLocalsChain: return ReadLocalsChain(frame, slot, result);
    case kArgumentScope: return ReadArgumentScope(frame, a.id, result);
    case kUnsetScope: return true;
    default: return Variable_GetValue(a.scope, a.id, a.index, result);
    }
}

bool ReadsThroughTarget(int32_t scope)
{
    return scope >= 0 || scope == kAll || scope < kUnsetScope;
}

// Whether the instruction after the running one hands the value it is given
// straight to typeof (`call.i @@typeof@@, 1`).
bool NextFeedsTypeof(const VMExec* frame)
{
    if (frame->code == nullptr || frame->pc < 0 || frame->pc + 8 > frame->codeLength) return false;
    uint32_t next;
    uint32_t id;
    memcpy(&next, frame->code + frame->pc, 4);
    memcpy(&id, frame->code + frame->pc + 4, 4);
    if (Instr_Opcode(next) != OP_CALL || !(next & kOperandFlag) || Instr_FirstType(next) != VT_INT ||
        (next & 0xFFFFu) != 1)
        return false;
    int32_t typeofId = -1;
    return Code_Function_Find("@@typeof@@", &typeofId) && static_cast<uint32_t>(typeofId) == id;
}

// A name that no object of the scope chain holds: typeof of it answers
// "undefined"; any other read raises a ReferenceError the script can catch,
// and the read gives undefined to the code that the exception unwinds.
bool ReadFreeName(const VMExec* frame, const Access& a, RValue* result)
{
    if (a.scope != kScopeChain || !g_ScriptObjectsEnabled || g_ArrayIndexError.outOfRange) return false;
    *result = RValue_Undefined();
    if (!NextFeedsTypeof(frame)) JS_ThrowReferenceError("%s is not defined", VariableName(frame, a.scope, a.id));
    return true;
}

uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* frame)
{
    Access a = Decode(word, sp, operand);
    RValue result = RValue_Unset();
    g_VariableNotFound = false;
    bool delivered = Read(frame, a, &result);
    if (!delivered) delivered = ReadFreeName(frame, a, &result);

    const char* name = nullptr;
    if (!delivered && ReadsThroughTarget(a.scope) && g_VariableNotFound && !g_ArrayIndexError.outOfRange) {
        VMError(frame, "Unable to find any instance for object index '%d' name '%s'", a.scope,
                Object_GetName(a.scope));
    } else if (RValue_Kind(&result) == VALUE_UNSET && !g_ScriptObjectsEnabled) {
        name = VariableName(frame, a.scope, a.id);
        VMError(frame, "Variable %s.%s(%d, %d) not set before reading it.", ScopeObjectName(frame, a.scope), name,
                a.id, a.index);
    } else if (!delivered) {
        name = VariableName(frame, a.scope, a.id);
        if (g_ArrayIndexError.outOfRange) {
            const ArrayIndexErrorRecord& e = g_ArrayIndexError;
            VMError(frame, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                    e.row, e.column, e.rowCount, e.rowLength, a.scope, name, a.id, a.index);
        } else if (g_VariableNotFound) {
            VMError(frame, "Unable to find any instance for object index '%d' name '%s'", a.scope,
                    Object_GetName(a.scope));
        } else {
            VMError(frame, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", ScopeNumber(frame, a.scope), name,
                    a.id, a.index);
        }
    }
    RValue_Release(&a.object);
    RValue_Release(&a.key);
    sp -= sizeof(RValue);
    Slot_MoveOwner(&result, &result, sp);
    Slot_Store(sp, result);
    return sp;
}

// --- writes -----------------------------------------------------------------

bool WriteObjectValue(const VMExec* frame, Access& a, RValue* value)
{
    if (!IsObjectValue(&a.object)) {
        if (!g_VMBadRefsIgnore)
            JS_ThrowTypeError("Variable %s.%s(%d, %d) cannot be resolved.", ScopeObjectName(frame, a.scope),
                              VariableName(frame, a.scope, a.id), a.id, a.index);
        return true;
    }
    auto* object = static_cast<ZVObjectBase*>(a.object.ptr);
    // The slot of an element store takes no write: it is no property.
    if (a.id - kVariableSlotBase == kJSElementStoreSlot && JS_HoldsElementStore(object)) return true;
    ContextStack_Push(object);
    const RValue* found = FindProperty(object, a.id - kVariableSlotBase);
    if (found != nullptr && JS_IsAccessorValue(found)) {
        // An accessor on the object or its prototypes takes the write.
        const RValue accessor = *found;
        JS_Accessor_CallSetter(object, value, &accessor);
    } else {
        // The object's own slot, when the put rules allow the write; a
        // refused write drops the value.
        const int32_t slot = a.id - kVariableSlotBase;
        RValue* cell = object->VarRef(slot);
        if (cell != nullptr && JS_CanPutSlot(object, slot, VariableName(frame, a.scope, a.id))) {
            const bool wasUnset = RValue_Kind(cell) == VALUE_UNSET;
            if (wasUnset ? (object->m_flags & OBJECT_FLAG_EXTENSIBLE) != 0 : (cell->flags & RVALUE_ATTR_WRITABLE) != 0) {
                const uint32_t flags = cell->flags;
                RValue_SetIndexed(cell, value, a.index);
                cell->flags = wasUnset ? JS_ATTRIBUTES : flags;
            }
        }
    }
    ContextStack_Pop();
    return true;
}

bool WriteContainer(const VMExec* frame, Access& a, RValue* value)
{
    if (RValue_Kind(&a.object) == VALUE_ARRAY) {
        const double key = RValue_Kind(&a.key) == VALUE_INT32 ? a.key.v32 : a.key.val;
        const int32_t index = key >= -2147483648.0 && key < 2147483648.0 ? static_cast<int32_t>(key) : -1;
        RValueArray* array = a.object.pArray;
        if (array != nullptr && array->m_refCount == 2) {
            // Without the stack's reference one holder is left: the element
            // is written in place, into that holder's array.
            Array_Release(array, &a.object);
            RValue_SetUndefined(&a.object);
            RValue holder;
            holder.kind = VALUE_ARRAY;
            holder.flags = 0;
            holder.pArray = array;
            RValue_SetIndexed(&holder, value, index);
        } else {
            RValue_SetIndexed(&a.object, value, index);
        }
        return true;
    }
    RValue object = RValue_Undefined();
    if (RValue_Kind(&a.object) == VALUE_OBJECT || RValue_Kind(&a.object) == VALUE_PTR) {
        if (ContainerObject(a.object, &object)) {
            ZVObjectBase* o = object.pObj;
            ContextStack_Push(o);
            if (JS_IsArrayObject(o) && !NamesProperty(a.key) && RValue_Kind(&a.key) != VALUE_STRING) {
                JS_PutPropertyByKey(&object, &a.key, value);
            } else {
                RValue name = RValue_Undefined();
                const int code = F_JS_ToString(&name, &a.key);
                if (code == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("could not convert array-style access key to a string");
                else if (code == JS_RESULT_OK)
                    JS_Put(o, value, name.pRefString != nullptr ? name.pRefString->Text() : "", false);
                RValue_Release(&name);
            }
            ContextStack_Pop();
            RValue_Release(&object);
        }
        return true;
    }
    // Anything but an array or an object (undefined, a number, a text) has
    // no element to store into: a TypeError in every game, unless bad
    // references are ignored.
    if (!g_VMBadRefsIgnore) {
        char key[64];
        if (RValue_Kind(&a.key) == VALUE_STRING && a.key.pRefString != nullptr && a.key.pRefString->Text() != nullptr)
            snprintf(key, sizeof key, "%s", a.key.pRefString->Text());
        else
            snprintf(key, sizeof key, "%s", RValue_KindName(&a.key));
        JS_ThrowTypeError("Variable %s[%s](%d, %d) cannot be resolved.", ScopeObjectName(frame, a.scope), key, a.id,
                          a.index);
    }
    return true;
}

bool WriteLocalsChain(const VMExec* frame, int32_t slot, RValue* value, int32_t index)
{
    for (ZVObjectBase* o = frame->locals; o != nullptr; o = o->m_scopeLink) {
        if (o->m_slotCount <= slot) continue;
        RValue* cell = Variable_Slot(o, slot);
        if (cell == nullptr || RValue_Kind(cell) == VALUE_UNSET) continue;
        ContextStack_Push(o);
        RValue_SetIndexed(cell, value, index);
        ContextStack_Pop();
        return true;
    }
    return false;
}

bool WriteArgumentScope(VMExec* frame, int32_t id, RValue* value)
{
    const int32_t n = id & 0xFF;
    const int32_t depth = (id >> 8) & 0xFF;
    if (n >= kArgumentVariableCount) return false;
    if (depth == 0) return Argument_Write(n, ARRAY_INDEX_NONE, value);
    bool chainShort = false;
    ZVObjectBase* args = OuterArguments(frame, depth, &chainShort);
    if (chainShort) {
        VMError(frame, "Unable to find any instance for argument scope '%d / %d'", n, depth);
        return true;
    }
    if (args == nullptr || !Variable_HasSlots(args)) return false;
    RValue* cell = Variable_Slot(args, n);
    if (cell == nullptr) return false;
    RValue_Assign(cell, value);
    return true;
}

// Stores as the scope says; false when the store failed.
bool Write(VMExec* frame, Access& a, RValue* value)
{
    const int32_t slot = a.id - kVariableSlotBase;
    switch (a.scope) {
    case kSelf: return Variable_SetValue_Direct(SelfOf(frame), a.id, a.index, value);
    case kOther: return Variable_SetValue_Direct(frame->other, a.id, a.index, value);
    case kGlobal:
        if (a.id < kVariableSlotBase) return Variable_SetValue_Direct(g_pGlobal, a.id, a.index, value);
        Variable_Global_SetVar(a.id, a.index, value);
        return true;
    case kGlobalOrSelf:
    case kLocalOrSelf:
        if (Variable_IsDeclaredGlobal(slot)) {
            Variable_Global_SetVar(a.id, a.index, value);
            return true;
        }
        return Variable_SetValue_Direct(SelfOf(frame), a.id, a.index, value);
    case kLocal:
        if (HasLocals(frame)) {
            if (RValue* cell = Variable_Slot(frame->locals, slot)) {
                ContextStack_Push(frame->locals);
                RValue_SetIndexed(cell, value, a.index);
                ContextStack_Pop();
            }
        }
        return true;
    case kObjectValue: return WriteObjectValue(frame, a, value);
    case kContainer: return WriteContainer(frame, a, value);
    case kScopeChain: Variable_Scope_SetVar(a.id, a.index, value); return true;
    case kLocalsChain: return WriteLocalsChain(frame, slot, value, a.index);
    case kArgumentScope: return WriteArgumentScope(frame, a.id, value);
    default: return Variable_SetValue(a.scope, a.id, a.index, value);
    }
}

// The delete form: a bool result instead of a store.
bool Delete(VMExec* frame, Access& a)
{
    const int32_t slot = a.id - kVariableSlotBase;
    switch (a.scope) {
    case kLocal: {
        if (!HasLocals(frame)) return false;
        RValue* cell = Variable_Slot(frame->locals, slot);
        return cell != nullptr && RValue_Kind(cell) == VALUE_UNDEFINED;
    }
    case kObjectValue: {
        if (RValue_Kind(&a.object) == VALUE_UNSET) {
            JS_ThrowReferenceError("Cannot find variable to delete");
            return false;
        }
        if (!IsObjectValue(&a.object)) return false;
        RValue result = RValue_Bool(false);
        JS_CallDeleteProperty(static_cast<ZVObjectBase*>(a.object.ptr), &result, VariableName(frame, a.scope, a.id),
                              false);
        return RValue_Kind(&result) == VALUE_BOOL && result.val != 0.0;
    }
    case kContainer:
    {
        if (RValue_Kind(&a.object) == VALUE_UNSET) JS_ThrowReferenceError("Cannot find variable to delete");
        if (!IsObjectValue(&a.object)) return false;
        // The property the key's text names.
        RValue name = RValue_Undefined();
        if (F_JS_ToString(&name, &a.key) != JS_RESULT_OK) return false;
        RValue result = RValue_Bool(false);
        JS_CallDeleteProperty(static_cast<ZVObjectBase*>(a.object.ptr), &result,
                              name.pRefString != nullptr ? name.pRefString->Text() : "", false);
        RValue_Release(&name);
        return RValue_Kind(&result) == VALUE_BOOL && result.val != 0.0;
    }
    case kScopeChain: return Variable_Scope_Delete(a.id, a.index);
    case kLocalsChain:
        for (ZVObjectBase* o = frame->locals; o != nullptr; o = o->m_scopeLink) {
            if (o->m_slotCount <= slot) continue;
            RValue* cell = Variable_Slot(o, slot);
            if (cell == nullptr || RValue_Kind(cell) == VALUE_UNSET) continue;
            if ((cell->flags & RVALUE_ATTR_CONFIGURABLE) == 0) return false;
            const RValue undefined = RValue_Undefined();
            ContextStack_Push(o);
            RValue_Assign(cell, &undefined);
            ContextStack_Pop();
            return true;
        }
        return false;
    default: return false;
    }
}

bool RefusesWrites(int32_t scope)
{
    return scope == kAll || scope == kNoone || scope == kUnsetScope || scope < kUnsetScope;
}

// Takes the value to store off the stack by the second type; false for a
// type that cannot be stored.
bool TakeValue(uint32_t type, bool fromValueFirst, uint8_t*& sp, RValue* value)
{
    switch (type) {
    case VT_DOUBLE: {
        double d;
        memcpy(&d, sp, 8);
        sp += 8;
        *value = RValue_Real(d);
        return true;
    }
    case VT_INT: *value = RValue_Real(PopInt(sp)); return true;
    case VT_LONG: {
        int64_t l;
        memcpy(&l, sp, 8);
        sp += 8;
        *value = fromValueFirst ? RValue_Int64(l) : RValue_Real(static_cast<double>(l));
        return true;
    }
    case VT_BOOL: {
        const int32_t b = PopInt(sp);
        *value = RValue_Bool(b != 0);
        return true;
    }
    case VT_VARIABLE: *value = PopValue(sp); return true;
    case VT_STRING: {
        RefString* record;
        memcpy(&record, sp, sizeof record);
        sp += 8;
        value->pRefString = record;
        value->flags = 0;
        value->kind = VALUE_STRING;
        return true;
    }
    default: return false;
    }
}

uint8_t* PopExchange(uint32_t word, uint8_t* sp)
{
    const int32_t s = Instr_SlotSize(Instr_SecondType(word));
    const int32_t d = 4 * static_cast<int8_t>(word & 0xFF);
    // Only the form the compiler makes, where the distance is the slot's
    // width, exchanges; any other distance leaves the slots as they are.
    if (s > 0 && d == s) {
        uint8_t top[16];
        memcpy(top, sp, static_cast<size_t>(s));
        memmove(sp, sp + s, static_cast<size_t>(s));
        memcpy(sp + s, top, static_cast<size_t>(s));
    }
    return sp + 4 * static_cast<int8_t>((word >> 8) & 0xFF);
}

} // namespace

namespace {
// Text constants of a string table larger than this get a record per push.
constexpr size_t kMaxSharedLiterals = size_t{1} << 20;
} // namespace

// The record a push of text constant `index` leaves on the stack, owning one
// reference. With the object system on, every push of one constant shares a
// record that the runtime keeps until the game ends (a loop comparing
// against a constant then makes no text per turn); texts are values, so no
// holder sees another's. Null for an index outside the table.
RefString* VM_LiteralText(int32_t index)
{
    if (g_ScriptObjectsEnabled && index >= 0 && static_cast<size_t>(index) < kMaxSharedLiterals) {
        ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
        const void* image = g_GameFile.image.get();
        if (r.literalImage != image) {
            for (RefString*& record : r.literalTexts) record = RefString_Release(record);
            r.literalTexts.clear();
            r.literalImage = image;
        }
        const auto at = static_cast<size_t>(index);
        if (at < r.literalTexts.size() && r.literalTexts[at] != nullptr) {
            r.literalTexts[at]->IncRef();
            return r.literalTexts[at];
        }
        const char* text = Code_GetString(index);
        if (text == nullptr) return nullptr;
        if (at >= r.literalTexts.size()) r.literalTexts.resize(at + 1, nullptr);
        RefString* record = RefString::FromText(text);
        record->IncRef();
        r.literalTexts[at] = record;
        return record;
    }
    const char* text = Code_GetString(index);
    return text != nullptr ? RefString::FromText(text) : nullptr;
}

uint8_t* Push(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    ContextStack_Push(nullptr);
    switch (Instr_FirstType(word)) {
    case VT_DOUBLE:
    case VT_LONG:
        sp -= 8;
        memcpy(sp, operand, 8);
        break;
    case VT_FLOAT:
    case VT_INT:
    case VT_BOOL:
        sp -= 4;
        memcpy(sp, operand, 4);
        break;
    case VT_IMMEDIATE: {
        const int32_t value = Instr_Low(word);
        sp -= 4;
        memcpy(sp, &value, 4);
        break;
    }
    case VT_VARIABLE: sp = PushVariable(word, sp, operand, frame); break;
    case VT_STRING: {
        // The slot owns a reference of the constant's record.
        int32_t index;
        memcpy(&index, operand, 4);
        RefString* record = VM_LiteralText(index);
        sp -= 8;
        memcpy(sp, &record, 8);
        break;
    }
    case VT_DEBUG_STRING: {
        // The debugger's watch and condition code brings its own string
        // table; outside an evaluation there is none.
        int32_t index;
        memcpy(&index, operand, 4);
        const DebuggerLinkState& link = g_DebuggerLink;
        if (link.fragmentStrings == nullptr || index < 0 || index >= link.fragmentStringCount) {
            VMError(frame, "Push :: Execution Error - debugger string %d does not exist", index);
            break;
        }
        RefString* record = RefString::FromText(link.fragmentStrings[index]);
        sp -= 8;
        memcpy(sp, &record, 8);
        break;
    }
    default: break;
    }
    ContextStack_Pop();
    return sp;
}

uint8_t* DoPushI(uint32_t word, uint8_t* sp, uint8_t*, VMExec*)
{
    const int32_t value = Instr_Low(word);
    sp -= 4;
    memcpy(sp, &value, 4);
    return sp;
}

uint8_t* DoPushLocal(uint32_t, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    uint32_t ref;
    memcpy(&ref, operand, 4);
    const int32_t id = static_cast<int32_t>(ref & kRefIdMask);
    RValue* cell = HasLocals(frame) ? Variable_Slot(frame->locals, id - kVariableSlotBase) : nullptr;
    sp -= sizeof(RValue);
    if (cell == nullptr || RValue_Kind(cell) == VALUE_UNSET) {
        Slot_Store(sp, RValue_Unset());
        VMError(frame, "local variable %s(%d, %d) not set before reading it.",
                Variable_GetName(VM_FrameName(frame), kLocal, id), id, ARRAY_INDEX_NONE);
        return sp;
    }
    Slot_Copy(sp, cell);
    return sp;
}

uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    uint32_t ref;
    memcpy(&ref, operand, 4);
    const int32_t id = static_cast<int32_t>(ref & kRefIdMask);
    RValue* cell = Variable_HasSlots(g_pGlobal) ? Variable_Slot(g_pGlobal, id - kVariableSlotBase) : nullptr;
    sp -= sizeof(RValue);
    if (cell == nullptr || RValue_Kind(cell) == VALUE_UNSET) {
        Slot_Store(sp, RValue_Unset());
        VMError(frame, "global variable name '%s' index (%d) not set before reading it.",
                Variable_GetName(VM_FrameName(frame), kGlobal, id), id);
        return sp;
    }
    Slot_Copy(sp, cell);
    return sp;
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    uint32_t ref;
    memcpy(&ref, operand, 4);
    const int32_t id = static_cast<int32_t>(ref & kRefIdMask);
    RValue result = RValue_Real(0.0);
    if (id < g_BuiltinVariableCount) {
        g_BuiltinVariables[id].getter(nullptr, ARRAY_INDEX_NONE, &result);
    } else {
        VMError(frame, "DoPushBuiltin :: variable index is out of range %d max is %d", id, g_BuiltinVariableCount);
    }
    sp -= sizeof(RValue);
    Slot_MoveOwner(&result, &result, sp);
    Slot_Store(sp, result);
    return sp;
}

uint8_t* Pop(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    const uint32_t first = Instr_FirstType(word);
    if (first == VT_IMMEDIATE) return PopExchange(word, sp);
    if (first != VT_INT && first != VT_VARIABLE) {
        VMError(frame, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    const uint32_t second = Instr_SecondType(word);
    const bool deleteForm = second == VT_NONE;
    // The undefined form has no value on the stack: it clears a local of the
    // scope chain's own object.
    const bool undefinedForm = second == VT_UNDEFINED;
    const bool takesValue = !deleteForm && !undefinedForm;
    RValue value = RValue_Unset();
    Access a{0};
    bool typeOk = true;
    if (first == VT_INT) {
        if (takesValue) typeOk = TakeValue(second, false, sp, &value);
        a = Decode(word, sp, operand);
        if (second == VT_VARIABLE && (a.ref & kRefNoConfig)) value.flags &= ~RVALUE_ATTR_CONFIGURABLE;
    } else {
        a = Decode(word, sp, operand);
        if (takesValue) typeOk = TakeValue(second, true, sp, &value);
    }

    if (deleteForm) {
        const bool result = Delete(frame, a);
        sp -= sizeof(RValue);
        Slot_Store(sp, RValue_Bool(result));
    } else if (undefinedForm) {
        // Only the scope chain takes the undefined form.
        if (a.scope != kLocalsChain) {
            VMError(frame, "Pop :: Execution Engine");
        } else if (a.id != kVariableSlotBase && HasLocals(frame)) {
            if (RValue* cell = Variable_Slot(frame->locals, a.id - kVariableSlotBase)) {
                const RValue undefined = RValue_Undefined();
                RValue_Assign(cell, &undefined);
            }
        }
    } else if (!typeOk) {
        VMError(frame, "Pop :: Execution Engine");
    } else if (g_ScriptObjectsEnabled && RValue_Kind(&value) == VALUE_UNSET) {
        JS_ThrowReferenceError("Attempting to set variable %s to an invalid value", VariableName(frame, a.scope, a.id));
    } else if (RefusesWrites(a.scope)) {
        VMError(frame, "Pop :: Execution Error - Variable references invalid object (%d).%s", a.scope,
                VariableName(frame, a.scope, a.id));
    } else {
        g_ArrayIndexError.outOfRange = false;
        const bool stored = Write(frame, a, &value);
        if (g_ArrayIndexError.outOfRange) {
            const ArrayIndexErrorRecord& e = g_ArrayIndexError;
            VMError(frame, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                    e.row, e.column, e.rowCount, e.rowLength, a.scope, VariableName(frame, a.scope, a.id), a.id,
                    a.index);
        } else if (!stored) {
            VMError(frame, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                    VariableName(frame, a.scope, a.id));
        }
    }
    RValue_Release(&value);
    RValue_Release(&a.object);
    RValue_Release(&a.key);
    return sp;
}

uint8_t* DoPopLocal(uint32_t, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    uint32_t ref;
    memcpy(&ref, operand, 4);
    const int32_t index = (ref & kRefNoIndex) ? ARRAY_INDEX_NONE : PopInt(sp);
    if (!(ref & kRefScopeInWord)) sp += 4;
    RValue value = PopValue(sp);
    if (HasLocals(frame)) {
        const int32_t slot = static_cast<int32_t>(ref & kRefIdMask) - kVariableSlotBase;
        if (RValue* cell = Variable_Slot(frame->locals, slot)) {
            ContextStack_Push(frame->locals);
            RValue_SetIndexed(cell, &value, index);
            ContextStack_Pop();
        }
    }
    RValue_Release(&value);
    return sp;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (word >= 0xFF000000u) return DoBreak(word, sp, frame);
    switch (Instr_FirstType(word)) {
    case VT_VARIABLE: {
        RValue value = PopValue(sp);
        if (RValue_Kind(&value) == VALUE_UNSET && g_ScriptObjectsEnabled)
            JS_ThrowReferenceError("DoPopNull : Could not find variable");
        RValue_Release(&value);
        return sp;
    }
    case VT_STRING: {
        RefString* record;
        memcpy(&record, sp, sizeof record);
        if (record != nullptr) record->DecRef();
        return sp + 8;
    }
    case VT_DOUBLE:
    case VT_LONG: return sp + 8;
    case VT_FLOAT:
    case VT_INT:
    case VT_BOOL: return sp + 4;
    default: return sp;
    }
}
