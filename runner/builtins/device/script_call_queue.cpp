#include "runner/builtins/device/script_call_queue.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/shell/pause_flags.h"
#include "runner/builtins/device/queue_builtins.h"
#include "runner/data/ds_stack.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/scripts.h"

ScriptCallQueueState g_ScriptCallQueue;

namespace {

// A number truncated towards zero, within the int32 range (NaN gives -1).
int32_t Truncated(const RValue& value)
{
    const double d = REAL_RValue_Ex(&value);
    if (std::isnan(d)) return -1;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// The queue, when it still stands (a script may have destroyed it). The
// queue table is the runner thread's; the lock keeps the pushes of other
// threads apart.
CDS_Queue* QueueOf(int32_t index)
{
    return g_DsTables.queues.Get(index);
}

// The head entry's number, the entry taken out; false (the entry taken out
// all the same) when it is no number.
bool DequeueNumber(CDS_Queue* queue, int32_t* number)
{
    const RValue* slot = queue->Dequeue();
    if (slot == nullptr || !Arg_IsNumber(slot)) return false;
    *number = Truncated(*slot);
    return true;
}

} // namespace

std::recursive_mutex& ScriptCallQueue_Lock()
{
    static std::recursive_mutex lock;
    return lock;
}

void ScriptCallQueue_Push(int32_t scriptIndex, const RValue* value)
{
    std::lock_guard<std::recursive_mutex> guard(ScriptCallQueue_Lock());
    ScriptCallQueueState& q = g_ScriptCallQueue;
    CDS_Queue* queue = QueueOf(q.queue);
    if (queue == nullptr) {
        q.queue = DsQueue_Create();
        queue = QueueOf(q.queue);
        if (queue == nullptr) return;
    }
    const RValue script = RValue_Real(scriptIndex);
    const RValue count = RValue_Real(1);
    queue->Enqueue(&script);
    queue->Enqueue(&count);
    // A text goes in as a string (the queue takes a reference), anything
    // else as its number.
    if (value != nullptr && RValue_Kind(value) == VALUE_STRING) {
        queue->Enqueue(value);
    } else {
        const RValue number = RValue_Real(value != nullptr ? REAL_RValue_Ex(value) : 0.0);
        queue->Enqueue(&number);
    }
}

void ScriptCallQueue_RunPending()
{
    std::lock_guard<std::recursive_mutex> guard(ScriptCallQueue_Lock());
    const int32_t index = g_ScriptCallQueue.queue;
    if (index < 0) return;
    constexpr int32_t kHeld = 8;
    RValue held[kHeld];
    std::vector<RValue> many;
    for (CDS_Queue* queue = QueueOf(index); queue != nullptr && queue->Size() > 0; queue = QueueOf(index)) {
        int32_t script = -1;
        if (!DequeueNumber(queue, &script) || script < 0) continue;
        int32_t count = 0;
        if (!DequeueNumber(queue, &count) || count < 0) count = 0;
        // Only what the queue holds can be an argument.
        if (count > queue->Size()) count = queue->Size();
        RValue* arguments = held;
        if (count > kHeld) {
            many.resize(static_cast<size_t>(count));
            arguments = many.data();
        }
        // Undefined to start with, so that taking a value in releases nothing.
        for (int32_t i = 0; i < count; ++i) {
            arguments[i] = RValue_Undefined();
            RValue_Copy(&arguments[i], queue->Dequeue());
        }

        RValue result = RValue_Undefined();
        ErrorFlag = false;
        if (Script_Data(script) != nullptr) Script_Perform(script, nullptr, nullptr, count, &result, arguments);
        // The run has released what it took; a script it never ran has not.
        for (int32_t i = 0; i < count; ++i) RValue_Release(&arguments[i]);
        RValue_Release(&result);
        if (ErrorFlag) {
            const char* text = ErrorLast != nullptr ? ErrorLast->m_thing : nullptr;
            const std::string report =
                std::string("In script ") + Script_GetName(script) + ":\n" + (text != nullptr ? text : "");
            Error_Report(report.c_str(), false);
            ErrorFlag = false;
        }
    }
}

void F_OS_IsPaused(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_Real(g_PauseEvent.osPaused.load() ? 1.0 : 0.0);
}
