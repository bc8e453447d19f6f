#include "runner/objects/js_object.h"

#include "runner/objects/object_base.h"

// interim: replaced by the script object runtime (`JS_Function_Init`).

void JS_GetProperty(ZVObjectBase* object, RValue* out, const char* name)
{
    ZVObjectBase* first = object;
    for (ZVObjectBase* o = object; o != nullptr; o = o->m_prototype) {
        if (o->m_getOwnProperty == nullptr) continue;
        o->m_getOwnProperty(first, out, name);
        if ((out->kind & KIND_MASK) != VALUE_UNSET) return;
    }
}

int JS_Call(ZVObjectBase* self, RValue* out, const RValue* function, int argc, RValue* args)
{
    if ((function->kind & KIND_MASK) != VALUE_OBJECT || function->pObj == nullptr ||
        function->pObj->m_kind != OBJECT_KIND_SCRIPTREF)
        return 1;
    auto* ref = static_cast<CScriptRef*>(function->pObj);
    if (ref->m_callHook != nullptr) ref->m_callHook(ref, self, out, argc, args);
    return 0;
}
