// Indexed reads and writes of array elements (a[i] of a local, self or global
// variable, the index an int on the stack): the commonest array work in game
// loops. Each fast handler does exactly what the general push or pop does
// when the variable already holds an array that the element lies in (or one
// past its end, inside the row's capacity), the array needs no private copy
// and the values own nothing. Every other case, and every error, goes to the
// general handler, which then sees the stack untouched.

#include "runner/interpreter/ops_fast_array.h"

#include "runner/interpreter/ops_fast_value.h"
#include <cstring>

#include "runner/objects/instance.h"
#include "runner/objects/js_array.h"
#include "runner/objects/object_base.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/ops_operand.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/variables.h"
#include "runner/interpreter/vm.h"

namespace {


enum class Scope { Local, Self, Global };

constexpr int32_t ScopeNumber(Scope s)
{
    return s == Scope::Local ? -7 : s == Scope::Self ? -1 : -5;
}

template <Scope S>
inline ZVObjectBase* ObjectOf(const VMExec* frame)
{
    if constexpr (S == Scope::Local) return frame->locals;
    else if constexpr (S == Scope::Self) return frame->self;
    else return g_pGlobal;
}

inline RValueArray* ArrayIn(const RValue* cell)
{
    return RValue_Kind(cell) == VALUE_ARRAY ? cell->pArray : nullptr;
}

enum class Access { Read, Write };

// The general handlers these stand in for (preparation gives a local's value
// store a handler of its own).
template <Scope S, Access A>
__attribute__((always_inline)) inline uint8_t* General(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    if constexpr (A == Access::Read) return Push(word, sp, operand, frame);
    else if constexpr (S == Scope::Local) return DoPopLocal(word, sp, operand, frame);
    else return Pop(word, sp, operand, frame);
}

template <Scope S>
__attribute__((always_inline)) inline uint8_t* ReadCell(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame,
                                                        RValue* cell)
{
    int32_t index;
    memcpy(&index, sp, 4);
    RValueArray* array = ArrayIn(cell);
    const RValue* element = array != nullptr ? Array_ElementAt(array, index) : nullptr;
    if (element == nullptr || !Ops_Bitwise(element)) [[unlikely]]
        return General<S, Access::Read>(word, sp, operand, frame);
    // A read makes the variable the owner of an array that has none.
    if (array->m_owner == nullptr) array->m_owner = cell;
    g_VariableNotFound = false;
    sp = sp + 4 - sizeof(RValue);
    memcpy(sp, element, sizeof(RValue));
    return sp;
}

template <Scope S>
__attribute__((always_inline)) inline uint8_t* WriteCell(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame,
                                                         RValue* cell)
{
    int32_t index;
    memcpy(&index, sp, 4);
    const RValue value = Slot_Load(sp + 4);
    RValueArray* array = ArrayIn(cell);
    // A shared array that this variable does not own is copied first: the
    // general path's work.
    if (array == nullptr || (array->m_owner != cell && array->m_refCount != 1) || !Ops_Bitwise(&value)) [[unlikely]]
        return General<S, Access::Write>(word, sp, operand, frame);
    RValue* element = Array_ElementToWrite(array, index);
    if (element == nullptr) [[unlikely]]
        return General<S, Access::Write>(word, sp, operand, frame);
    memcpy(element, &value, sizeof value);
    // The general store of these scopes clears the last index error.
    if constexpr (S != Scope::Local) g_ArrayIndexError.outOfRange = false;
    return sp + 4 + sizeof(RValue);
}

template <Scope S, Access A>
__attribute__((always_inline)) inline uint8_t* WithCell(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame,
                                                        RValue* cell)
{
    if constexpr (A == Access::Read) return ReadCell<S>(word, sp, operand, frame, cell);
    else return WriteCell<S>(word, sp, operand, frame, cell);
}

// An object without a slot array: its own lookup finds (or makes) the cell,
// as the general access does. Out of line, so that the slot-array path makes
// no call but the tail calls of its fallbacks.
template <Scope S, Access A>
__attribute__((noinline)) uint8_t* ThroughLookup(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    RValue* cell = Variable_Slot(ObjectOf<S>(frame), Ops_SlotOf(operand));
    if (cell == nullptr) return General<S, A>(word, sp, operand, frame);
    return WithCell<S, A>(word, sp, operand, frame, cell);
}

template <Scope S, Access A>
uint8_t* ElementFast(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    constexpr int32_t operands = A == Access::Read ? 4 : 4 + static_cast<int32_t>(sizeof(RValue));
    ZVObjectBase* object = ObjectOf<S>(frame);
    if (Ops_Underflows(sp, operands, frame) || object == nullptr || object->m_slotCount <= 0) [[unlikely]]
        return General<S, A>(word, sp, operand, frame);
    if (object->m_slots == nullptr) return ThroughLookup<S, A>(word, sp, operand, frame);
    const int32_t slot = Ops_SlotOf(operand);
    if (slot >= object->m_slotCount) [[unlikely]]
        return General<S, A>(word, sp, operand, frame);
    return WithCell<S, A>(word, sp, operand, frame, &object->m_slots[slot]);
}

// The reference of an indexed access to a variable slot of the scope named
// in the word.
bool IndexedSlot(uint32_t word, const uint8_t* operand, Scope s)
{
    if (!(word & kOperandFlag) || Instr_Low(word) != ScopeNumber(s)) return false;
    uint32_t ref;
    memcpy(&ref, operand, 4);
    if ((ref & (kRefNoIndex | kRefScopeInWord | kRefInstanceScope)) != kRefScopeInWord) return false;
    return static_cast<int32_t>(ref & kRefIdMask) >= kVariableSlotBase;
}

} // namespace

VMHandler VM_ChooseArrayHandler(uint32_t word, const uint8_t* operand)
{
    const uint32_t opcode = word >> 24;
    if (Instr_FirstType(word) != VT_VARIABLE) return nullptr;
    const bool push = opcode == OP_PUSH;
    const bool pop = opcode == OP_POP && Instr_SecondType(word) == VT_VARIABLE;
    if (!push && !pop) return nullptr;
    if (IndexedSlot(word, operand, Scope::Local))
        return push ? ElementFast<Scope::Local, Access::Read> : ElementFast<Scope::Local, Access::Write>;
    if (IndexedSlot(word, operand, Scope::Self))
        return push ? ElementFast<Scope::Self, Access::Read> : ElementFast<Scope::Self, Access::Write>;
    if (IndexedSlot(word, operand, Scope::Global))
        return push ? ElementFast<Scope::Global, Access::Read> : ElementFast<Scope::Global, Access::Write>;
    return nullptr;
}

int32_t VM_ArrayHandlerShape(VMHandler handler)
{
    const VMHandler shapes[] = {
        ElementFast<Scope::Local, Access::Read>,  ElementFast<Scope::Self, Access::Read>,
        ElementFast<Scope::Global, Access::Read>, ElementFast<Scope::Local, Access::Write>,
        ElementFast<Scope::Self, Access::Write>,  ElementFast<Scope::Global, Access::Write>,
    };
    for (int32_t k = 0; k < 6; ++k)
        if (shapes[k] == handler) return k;
    return -1;
}

namespace {

constexpr int32_t kContainerScope = -10;

// The element store of the Array in the stack slot at `at`: an object that
// the Array constructor made (its own read hook and class). Null for
// anything else.
ZVObjectBase* ScriptArrayStoreAt(const uint8_t* at)
{
    if (Ops_KindAt(at) != VALUE_OBJECT) return nullptr;
    const ZVObjectBase* array = Slot_Load(at).pObj;
    if (array == nullptr || array->m_getOwnProperty != JS_Array_GetOwnProperty || !JS_IsArrayObject(array))
        return nullptr;
    return JS_Array_Store(array);
}

} // namespace

uint8_t* VM_ReadScriptElement(uint8_t* sp, VMExec* frame)
{
    constexpr int32_t kBytes = 4 + 2 * static_cast<int32_t>(sizeof(RValue));
    if (Ops_Underflows(sp, kBytes, frame)) return nullptr;
    int32_t scope;
    memcpy(&scope, sp, 4);
    if (scope != kContainerScope) return nullptr;
    return VM_ReadArrayElement(sp + 4);
}

uint8_t* VM_ReadArrayElement(uint8_t* sp)
{
    uint8_t* const keyAt = sp + sizeof(RValue);
    if (Ops_KindAt(keyAt) != VALUE_REAL) return nullptr;
    const ZVObjectBase* store = ScriptArrayStoreAt(sp);
    if (store == nullptr) return nullptr;
    double key;
    memcpy(&key, keyAt, 8);
    // The general read truncates the key: so does this (NaN fails the test).
    if (!(key >= 0.0 && key < static_cast<double>(store->m_slotCount))) return nullptr;
    const RValue* element = &store->m_slots[static_cast<uint32_t>(key)];
    // A hole, an undefined element and anything that owns its payload take
    // the general read.
    if (!Ops_Bitwise(element) || JS_IsAccessorValue(element)) return nullptr;
    g_VariableNotFound = false;
    memcpy(keyAt, element, sizeof(RValue));
    return keyAt;
}

uint8_t* VM_WriteScriptElement(uint8_t* sp, VMExec* frame)
{
    constexpr int32_t kBytes = 4 + 3 * static_cast<int32_t>(sizeof(RValue));
    if (Ops_Underflows(sp, kBytes, frame)) return nullptr;
    int32_t scope;
    memcpy(&scope, sp, 4);
    if (scope != kContainerScope) return nullptr;
    return VM_WriteArrayElement(sp + 4);
}

uint8_t* VM_WriteArrayElement(uint8_t* sp)
{
    const uint8_t* const keyAt = sp + sizeof(RValue);
    const uint8_t* const valueAt = keyAt + sizeof(RValue);
    if (Ops_KindAt(keyAt) != VALUE_REAL || !Ops_Bitwise(Ops_KindAt(valueAt))) return nullptr;
    ZVObjectBase* store = ScriptArrayStoreAt(sp);
    if (store == nullptr) return nullptr;
    double key;
    memcpy(&key, keyAt, 8);
    // An element key as the general write takes it: a whole number from 0.
    if (!(key >= 0.0 && key <= 2147483647.0)) return nullptr;
    const auto index = static_cast<uint32_t>(key);
    if (static_cast<double>(index) != key) return nullptr;
    const auto count = static_cast<uint32_t>(store->m_slotCount);
    RValue* element;
    if (index < count) {
        element = &store->m_slots[index];
        // An element the write would release, or one a script made read-only
        // (a frozen Array), takes the general write.
        if (RValue_OwnsPayload(element) || (element->flags & RVALUE_ATTR_WRITABLE) == 0) return nullptr;
    } else if (index == count && index < static_cast<uint32_t>(store->m_capacity)) {
        // The next element inside the capacity (an unset slot): the length
        // grows by one. An Array that takes no new elements takes the
        // general write.
        element = &store->m_slots[index];
        const ZVObjectBase* array = Slot_Load(sp).pObj;
        if (RValue_OwnsPayload(element) || (array->m_flags & OBJECT_FLAG_EXTENSIBLE) == 0) return nullptr;
        store->m_slotCount = static_cast<int32_t>(count + 1);
    } else {
        return nullptr;
    }
    memcpy(element, valueAt, sizeof(RValue));
    element->flags = JS_ATTRIBUTES;
    g_ArrayIndexError.outOfRange = false;
    return sp + 3 * sizeof(RValue);
}
