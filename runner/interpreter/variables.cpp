// The access layer: every read or write of a variable by id goes through
// here, whether the id names a built-in variable or an object's slot.

#include "runner/interpreter/variables.h"

#include <initializer_list>

#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/objects/object_base.h"
#include "runner/objects/object_values.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/js_functions.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/self_cell.h"
#include "runner/interpreter/vm.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"


namespace {

constexpr uint32_t kAttributesAll = RVALUE_ATTR_ENUMERABLE | RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;

bool Live(const CInstance* instance)
{
    return instance != nullptr && !instance->m_bMarked && !instance->m_bDeactivated;
}

bool Object_IsOrDescends(int32_t objectIndex, int32_t ancestorIndex)
{
    if (objectIndex == ancestorIndex) return true;
    const CObject* object = Object_Lookup(objectIndex);
    return object != nullptr && object->IsDescendantOf(ancestorIndex);
}

// True when the instance's object is the target index or descends from it.
bool OfObject(const CInstance* instance, int32_t objectIndex, bool exact)
{
    return exact ? instance->m_ObjectIndex == objectIndex : Object_IsOrDescends(instance->m_ObjectIndex, objectIndex);
}

// The first live, active instance an object index names: the object's list,
// then the object-change list, then the activation-change list.
CInstance* FirstOfObject(int32_t objectIndex, bool exact)
{
    if (const CObject* object = Object_Lookup(objectIndex)) {
        for (const auto* node = object->m_InstancesAll.m_pFirst; node != nullptr; node = node->next)
            if (Live(node->element)) return node->element;
    }
    for (const CInstancePtrList* list : {&g_ObjectChangeList, &g_ActivationChangeList}) {
        for (int32_t i = 0; i < list->m_count; ++i) {
            CInstance* instance = list->m_items[i];
            if (Live(instance) && OfObject(instance, objectIndex, exact)) return instance;
        }
    }
    return nullptr;
}

CInstance* FirstActive()
{
    for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext)
        if (Live(i)) return i;
    return nullptr;
}

CInstance* ById(int32_t id)
{
    CInstance* instance = Instance_FindById(id);
    return instance != nullptr && instance->m_bMarked == 0 ? instance : nullptr;
}

// The global scope object and the next object of the scope chain: with the
// object system the global object links to the ql object, which links to
// nothing.
ZVObjectBase* ScopeChainNext(ZVObjectBase* object)
{
    return object == nullptr ? g_pGlobal : object->m_scopeLink;
}

// The first object of the chain whose slot is set.
ZVObjectBase* ScopeHolding(int32_t slot, RValue** cell)
{
    for (ZVObjectBase* o = ScopeChainNext(nullptr); o != nullptr; o = ScopeChainNext(o)) {
        // Looking a name up makes no cell for it in an object without a
        // slot array (the ql object, whose cells are all in its slot map).
        RValue* s = nullptr;
        if (o->m_slots != nullptr) {
            if (Variable_HasSlots(o)) s = Variable_Slot(o, slot);
        } else if (o->m_slotMap != nullptr && slot >= 0) {
            if (RValue** found = o->m_slotMap->Find(slot)) s = *found;
        }
        if (s != nullptr && RValue_Kind(s) != VALUE_UNSET) {
            *cell = s;
            return o;
        }
    }
    return nullptr;
}

// Assigns with the index rule while the object is kept alive; a slot that
// was unset gets every attribute, any other keeps its own.
void AssignSlot(ZVObjectBase* object, RValue* cell, int32_t index, const RValue* value)
{
    const bool wasUnset = RValue_Kind(cell) == VALUE_UNSET;
    const uint32_t flags = cell->flags;
    ContextStack_Push(object);
    RValue_SetIndexed(cell, value, index);
    ContextStack_Pop();
    cell->flags = wasUnset ? kAttributesAll : flags;
}

} // namespace

bool Variable_HasSlots(const ZVObjectBase* object)
{
    return object != nullptr && object->m_slotCount > 0;
}

RValue* SelfCell_FindSlow(ZVObjectBase* object, int32_t slot)
{
    if (object->m_slotMap != nullptr)
        if (RValue** found = object->m_slotMap->Find(slot)) return *found;
    return object->GetVarSlot(slot);
}

RValue* Variable_Slot(ZVObjectBase* object, int32_t slot)
{
    if (slot < 0) return nullptr;
    if (object->m_slots != nullptr) return slot < object->m_slotCount ? &object->m_slots[slot] : nullptr;
    return object->GetVarSlot(slot);
}

bool Variable_GetValue_Direct(ZVObjectBase* object, int32_t id, int32_t index, RValue* out)
{
    if (id >= 0 && id < kVariableSlotBase) {
        // An id past the table (damaged code) finds no getter.
        if (id >= g_BuiltinVariableCount) return false;
        return g_BuiltinVariables[id].getter(object, index, out);
    }
    if (!Variable_HasSlots(object)) return false;
    RValue* cell = Variable_Slot(object, id - kVariableSlotBase);
    if (cell == nullptr) return false;
    return Array_GetElement(out, cell, index);
}

bool Variable_SetValue_Direct(ZVObjectBase* object, int32_t id, int32_t index, RValue* value)
{
    if (id >= 0 && id < kVariableSlotBase) {
        if (id >= g_BuiltinVariableCount || !g_BuiltinVariables[id].settable) return false;
        return g_BuiltinVariables[id].setter(object, index, value);
    }
    if (!Variable_HasSlots(object)) return true;
    RValue* cell = Variable_Slot(object, id - kVariableSlotBase);
    if (cell == nullptr) return true;
    RValue_SetIndexed(cell, value, index);
    return true;
}

bool Variable_GetValue(int32_t target, int32_t id, int32_t index, RValue* out)
{
    g_VariableNotFound = false;
    CInstance* instance = nullptr;
    if (target == -3) instance = FirstActive();
    else if (target >= 0 && target < kVariableSlotBase) instance = FirstOfObject(target, false);
    else if (target >= kVariableSlotBase) instance = ById(target);
    if (instance == nullptr) {
        g_VariableNotFound = true;
        return false;
    }
    return Variable_GetValue_Direct(instance, id, index, out);
}

bool Variable_SetValue(int32_t target, int32_t id, int32_t index, RValue* value)
{
    bool result = false;
    bool any = false;
    if (target == -3) {
        for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext) {
            if (!Live(i)) continue;
            any = true;
            result = Variable_SetValue_Direct(i, id, index, value);
        }
        if (!any) ZVError("Unable to find any instance for object index '%d'", target);
        return result;
    }
    if (target < 0) return false;
    if (target >= kVariableSlotBase) {
        if (CInstance* instance = ById(target)) return Variable_SetValue_Direct(instance, id, index, value);
        ZVError("Unable to find any instance for object index '%d'", target);
        return false;
    }
    if (const CObject* object = Object_Lookup(target)) {
        for (const auto* node = object->m_InstancesAll.m_pFirst; node != nullptr; node = node->next) {
            CInstance* instance = node->element;
            if (!Live(instance)) continue;
            any = true;
            result = Variable_SetValue_Direct(instance, id, index, value);
        }
    }
    for (const CInstancePtrList* list : {&g_ObjectChangeList, &g_ActivationChangeList}) {
        for (int32_t i = 0; i < list->m_count; ++i) {
            CInstance* instance = list->m_items[i];
            if (!Live(instance) || !OfObject(instance, target, false)) continue;
            any = true;
            result = Variable_SetValue_Direct(instance, id, index, value);
        }
    }
    if (!any) {
        const CObject* object = Object_Lookup(target);
        ZVError("Unable to find any instance for object index '%d' name '%s'", target,
                object != nullptr ? object->m_pName : "(null)");
    }
    return result;
}

bool Variable_Global_GetVar(int32_t id, int32_t index, RValue* out)
{
    if (!Variable_HasSlots(g_pGlobal)) return false;
    RValue* cell = Variable_Slot(g_pGlobal, id - kVariableSlotBase);
    if (cell == nullptr) return false;
    const bool result = Array_GetElement(out, cell, index);
    if (RValue_Kind(out) != VALUE_UNSET) return result;

    // A global never assigned reads as the function of the same name.
    const char* name = Variable_GetName(nullptr, -5, id);
    int32_t function = -1;
    if (name != nullptr && Code_Function_Find(name, &function) && function >= 0) {
        // With the object system on, a script read by name is a whole
        // function object, as the script-reference builtin makes it: its
        // methods (call, apply, bind) come from Function.prototype.
        const bool objects = (g_GameHeader.infoFlags & kInfoScriptObjects) != 0;
        if (objects && function >= kScriptFunctionBase && function < kExtensionFunctionBase &&
            Script_Data(function - kScriptFunctionBase) != nullptr) {
            JS_NewScriptFunction(out, Script_Data(function - kScriptFunctionBase), false);
            return true;
        }
        if (objects) JS_NewFunctionObject(out);
        else ZVSetScriptRef(out);
        auto* ref = static_cast<CScriptRef*>(out->pObj);
        // A builtin's reference calls the builtin's own entry; scripts and
        // extension functions keep their function id there for the call
        // path, and a script's reference runs the script's code.
        ref->m_nativeEntry = function < Builtin_Count ? static_cast<void*>(&Builtin_Table[function])
                                                      : reinterpret_cast<void*>(static_cast<intptr_t>(function));
        if (function >= kScriptFunctionBase && function < kExtensionFunctionBase)
            ref->m_scriptCode = Script_Data(function - kScriptFunctionBase);
        return true;
    }
    return result;
}

void Variable_Global_SetVar(int32_t id, int32_t index, RValue* value)
{
    if (!Variable_HasSlots(g_pGlobal)) return;
    RValue* cell = Variable_Slot(g_pGlobal, id - kVariableSlotBase);
    if (cell == nullptr) return;
    AssignSlot(g_pGlobal, cell, index, value);
}

bool Variable_Scope_GetVar(int32_t id, int32_t index, RValue* out)
{
    *out = RValue_Unset();
    RValue* cell = nullptr;
    ZVObjectBase* holder = ScopeHolding(id - kVariableSlotBase, &cell);
    if (holder == nullptr) return false;
    if (!Array_GetElement(out, cell, index)) return false;
    // An accessor (a global built-in variable on the chain) reads through
    // its getter, called for the object that holds it.
    if (JS_IsAccessorValue(out)) {
        const RValue accessor = *out;
        *out = RValue_Undefined();
        JS_Accessor_CallGetter(holder, out, &accessor);
    }
    return true;
}

void Variable_Scope_SetVar(int32_t id, int32_t index, RValue* value)
{
    RValue* cell = nullptr;
    ZVObjectBase* holder = ScopeHolding(id - kVariableSlotBase, &cell);
    if (holder == nullptr) {
        holder = ScopeChainNext(nullptr);
        if (!Variable_HasSlots(holder)) return;
        cell = Variable_Slot(holder, id - kVariableSlotBase);
        if (cell == nullptr) return;
    }
    if (JS_IsAccessorValue(cell)) {
        const RValue accessor = *cell;
        JS_Accessor_CallSetter(holder, value, &accessor);
        return;
    }
    AssignSlot(holder, cell, index, value);
}

bool Variable_Scope_Delete(int32_t id, int32_t index)
{
    RValue* cell = nullptr;
    ZVObjectBase* holder = ScopeHolding(id - kVariableSlotBase, &cell);
    if (holder == nullptr) return true;
    if ((cell->flags & RVALUE_ATTR_CONFIGURABLE) == 0) return false;
    const RValue unset = RValue_Unset();
    ContextStack_Push(holder);
    RValue_SetIndexed(cell, &unset, index);
    ContextStack_Pop();
    return true;
}

const char* Variable_TargetName(int32_t target)
{
    if (target == -3) {
        if (const CInstance* instance = FirstActive()) return Object_GetName(instance->m_ObjectIndex);
        g_VariableNotFound = true;
        return "<unknown_object>";
    }
    if (target >= 0 && target < kVariableSlotBase) return Object_GetName(target);
    if (target >= kVariableSlotBase) {
        if (const CInstance* instance = ById(target)) return Object_GetName(instance->m_ObjectIndex);
    }
    return "<unknown_object>";
}

bool ZVTESL_Variable_GetValue(int32_t target, int32_t slot, int32_t index, RValue* out)
{
    CInstance* instance = nullptr;
    if (target == -3) instance = FirstActive();
    else if (target >= kVariableSlotBase) instance = ById(target);
    else if (target >= 0) instance = FirstOfObject(target, true);
    if (instance == nullptr) return false;
    RValue* cell = Variable_Slot(instance, slot);
    if (cell != nullptr) Array_GetElement(out, cell, index);
    return true;
}

bool ZVTESL_Variable_SetValue(int32_t target, int32_t slot, int32_t index, RValue* value)
{
    auto write = [&](CInstance* instance) {
        if (RValue* cell = Variable_Slot(instance, slot)) RValue_SetIndexed(cell, value, index);
    };
    if (target == -3) {
        for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext)
            if (Live(i)) write(i);
        return true;
    }
    if (target < 0) return false;
    if (target >= kVariableSlotBase) {
        if (CInstance* instance = ById(target)) write(instance);
        return true;
    }
    if (const CObject* object = Object_Lookup(target)) {
        for (const auto* node = object->m_InstancesAll.m_pFirst; node != nullptr; node = node->next)
            if (Live(node->element)) write(node->element);
    }
    for (int32_t i = 0; i < g_ObjectChangeList.m_count; ++i) {
        CInstance* instance = g_ObjectChangeList.m_items[i];
        if (Live(instance) && OfObject(instance, target, true)) write(instance);
    }
    return true;
}
