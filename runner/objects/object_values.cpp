#include "runner/objects/object_values.h"

#include "runner/objects/object_base.h"

void ZVSetInstance(RValue* value)
{
    value->kind = VALUE_OBJECT;
    // An empty script object keeps its variables in a slot map made on
    // demand, so it needs no slot array and no slot count.
    value->pObj = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
}

void ZVSetScriptRef(RValue* value)
{
    value->kind = VALUE_OBJECT;
    value->pObj = new CScriptRef();
}
