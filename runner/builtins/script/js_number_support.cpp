#include "runner/builtins/script/js_number_support.h"

#include "runner/foundation/hash_map.h"
#include "runner/foundation/js_number_text.h"
#include "runner/foundation/ref_string.h"
#include "runner/objects/js_object.h"
#include "runner/objects/js_to_number.h"
#include "runner/objects/object_base.h"
#include "runner/objects/variable_names.h"

int32_t JS_PrimitiveValueSlot()
{
    // Every Number method reads the cell and every Number object made for a
    // method call on a number writes it: the name is hashed once per name
    // tables, not once a call. A slot id stands until the epoch moves.
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    const int64_t names = Variable_NameTablesEpoch();
    if (r.primitiveValueNames != names || r.primitiveValueSlot < 0) {
        r.primitiveValueSlot = Variable_FindInstanceSlot("[[PrimitiveValue]]");
        r.primitiveValueNames = names;
    }
    return r.primitiveValueSlot;
}

const RValue* JS_PrimitiveValueCell(ZVObjectBase* object)
{
    if (object == nullptr) return nullptr;
    const int32_t slot = JS_PrimitiveValueSlot();
    if (slot < 0) return nullptr;
    if (object->m_slots != nullptr) return slot < object->m_slotCount ? &object->m_slots[slot] : nullptr;
    if (object->m_slotMap == nullptr) return nullptr;
    RValue** cell = object->m_slotMap->Find(slot);
    return cell != nullptr ? *cell : nullptr;
}

bool JS_PrimitiveNumber(ZVObjectBase* object, double* out)
{
    const RValue* cell = JS_PrimitiveValueCell(object);
    if (cell == nullptr) return false;
    switch (RValue_Kind(cell)) {
    case VALUE_REAL: *out = cell->val; return true;
    case VALUE_INT32:
    case VALUE_INT64: *out = REAL_RValue_Ex(cell); return true;
    default: return false;
    }
}

void JS_SetNumberResult(RValue& result, double value)
{
    RValue_Release(&result);
    result = RValue_Real(value);
}

void JS_SetTextResult(RValue& result, const char* text)
{
    RValue_Release(&result);
    ZVSetString(&result, text);
}

void JS_SetNumberTextResult(RValue& result, double value)
{
    // As ToString gives a number: both zeros read "0" (the conversion's
    // own "-0" is for its other callers).
    if (value == 0) value = 0.0;
    char text[kNumberTextCapacity];
    JS_NumberToString(text, &value);
    JS_SetTextResult(result, text);
}

int32_t JS_WrapToInt32(double value)
{
    if (!std::isfinite(value)) return 0;
    double m = std::fmod(std::trunc(value), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}
