/*
 * Runs for-in loops as three support calls: make an iterator, ask it for names until undefined
 * comes back, delete it. The value handed to script is a bare pointer, while g_ForInIterators
 * holds the ownership in creation order. Rising serial numbers let a try statement note
 * JS_ForIn_Mark and later drop what was made since through JS_ForIn_FreeSince.
 */
#include "runner/interpreter/js_for_in.h"

#include <memory>

#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/script_exception.h"
#include "runner/interpreter/vm.h"
#include "runner/objects/js_conversions.h"
#include "runner/objects/js_object.h"

ForInIteratorState g_ForInIterators;

namespace {

constexpr const char* kForInImbalance =
    "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point";

void SetResult(RValue& result, const RValue& value)
{
    RValue_Release(&result);
    result = value;
}

// A fatal error with the text as it stands; the code after it never runs,
// in every host.
void Fatal(const char* text)
{
    ZVError("%s", text);
    VM_StopRunningCode();
}

// Compares addresses and does not dereference the value, so a pointer to a freed iterator gives
// null. The search starts at the newest end, where the innermost loop's iterator sits.
CPropertyIterator* LiveIterator(const RValue* value)
{
    auto* iterator = static_cast<CPropertyIterator*>(value->ptr);
    auto& live = g_ForInIterators.live;
    for (auto it = live.rbegin(); it != live.rend(); ++it)
        if (it->iterator == iterator) return iterator;
    return nullptr;
}

// An iterator that is not in the list is ignored, so deleting one that an unwinding already freed
// does nothing.
void FreeIterator(CPropertyIterator* iterator)
{
    auto& live = g_ForInIterators.live;
    for (auto it = live.end(); it != live.begin();) {
        --it;
        if (it->iterator == iterator) {
            delete iterator;
            live.erase(it);
            return;
        }
    }
}

} // namespace

void ForInIteratorState::Reset()
{
    for (Live& l : live) delete l.iterator;
    live.clear();
    nextSerial = 0;
}

uint64_t JS_ForIn_Mark() { return g_ForInIterators.nextSerial; }

void JS_ForIn_FreeSince(uint64_t mark)
{
    auto& live = g_ForInIterators.live;
    // Serials rise from front to back, so popping can stop at the first older one: with 3, 5 and 6
    // live and mark 5, only 3 stays.
    while (!live.empty() && live.back().serial >= mark) {
        delete live.back().iterator;
        live.pop_back();
    }
}

size_t JS_ForIn_LiveCount() { return g_ForInIterators.live.size(); }

void F_JS_ForInIterator(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetResult(result, RValue_Undefined());
    if (argc < 1) return;
    const uint32_t kind = RValue_Kind(&args[0]);
    if (kind == VALUE_UNDEFINED || kind == VALUE_NULL || kind == VALUE_UNSET) return;
    RValue object = RValue_Unset();
    const int32_t code = F_JS_ToObject(&object, &args[0]);
    // An exception is already unwinding here, so no TypeError is thrown over it.
    if (code == JS_RESULT_UNWINDING) return;
    if (code != JS_RESULT_OK || RValue_Kind(&object) != VALUE_OBJECT || object.pObj == nullptr) {
        JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
        return;
    }
    auto iterator = std::make_unique<CPropertyIterator>(object.pObj, RVALUE_ATTR_ENUMERABLE, true);
    g_ForInIterators.live.push_back({iterator.get(), g_ForInIterators.nextSerial++});
    result.ptr = iterator.release();
    result.flags = 0;
    result.kind = VALUE_ITERATOR;
}

void F_JS_ForInIteratorGetNext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_ITERATOR) {
        Fatal(kForInImbalance);
        return;
    }
    // An iterator that is no longer live (an unwinding freed it) has no
    // more names.
    CPropertyIterator* iterator = LiveIterator(&args[0]);
    if (iterator == nullptr || !iterator->Next(&result)) SetResult(result, RValue_Undefined());
}

void F_JS_ForInIteratorDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const uint32_t kind = argc < 1 ? VALUE_UNDEFINED : RValue_Kind(&args[0]);
    // A loop over undefined or null got undefined instead of an iterator, so there is nothing to
    // free.
    if (kind == VALUE_UNDEFINED) return;
    if (kind != VALUE_ITERATOR) {
        Fatal(kForInImbalance);
        return;
    }
    FreeIterator(static_cast<CPropertyIterator*>(args[0].ptr));
}
