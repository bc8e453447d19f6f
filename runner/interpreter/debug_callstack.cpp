#include "runner/interpreter/debug_callstack.h"

#include "runner/foundation/console.h"
#include "runner/network/debugger_link.h"

DebugTagRecord g_DebugTags;

// interim: replaced by the debugger link's call-stack builtin
// (`VM_CallStackList`).
void F_DebugGetCallstack(RValue&, CInstance*, CInstance*, int, RValue*) {}

void Debug_AddEventTag(int32_t kind, const char* text)
{
    DebugTagRecord& r = g_DebugTags;
    if (r.tags.size() >= static_cast<size_t>(kDebugTagLimit)) {
        // Without a debugger nobody reads the tags: they only stop growing.
        if (g_pDebugLink != nullptr && !r.overLimitWarned) {
            DebugConsole->Output("Tag name array exceeds max length of %i per frame (reduce calls to debug_event)\n",
                                 kDebugTagLimit);
            r.overLimitWarned = true;
        }
        return;
    }
    std::string kept = text != nullptr ? text : "";
    if (kept.size() > kDebugTagTextMax) kept.resize(kDebugTagTextMax);
    r.tags.emplace_back(kind, std::move(kept));
}
