#include "runner/builtins/device/script_call_queue.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/shell/pause_flags.h"
#include "runner/data/ds_stack.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/scripts.h"

ScriptCallQueueState g_ScriptCallQueue;

namespace {

bool IsNumber(const RValue& value)
{
    switch (RValue_Kind(&value)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        return true;
    default:
        return false;
    }
}

// A number truncated towards zero, within the int32 range (NaN gives -1).
int32_t Truncated(const RValue& value)
{
    const double d = REAL_RValue_Ex(&value);
    if (std::isnan(d)) return -1;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// The queue, when it still stands (a script may have destroyed it).
bool QueueStands(int32_t index)
{
    return index >= 0 && DS_Exists(index, kDsTypeQueue);
}

// The head entry, taken out as the `ds_queue_dequeue` builtin takes it.
RValue Dequeue(int32_t index)
{
    RValue queue = RValue_Real(index);
    RValue value = RValue_Undefined();
    F_DS_Queue_Dequeue(value, nullptr, nullptr, 1, &queue);
    return value;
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
    if (!QueueStands(q.queue)) q.queue = DsQueue_Create();
    DsQueue_EnqueueMany(q.queue, 1, static_cast<double>(scriptIndex), static_cast<const char*>(nullptr));
    DsQueue_EnqueueMany(q.queue, 1, 1.0, static_cast<const char*>(nullptr));
    if (value != nullptr && RValue_Kind(value) == VALUE_STRING) {
        const char* text = value->pRefString != nullptr ? value->pRefString->Text() : nullptr;
        DsQueue_EnqueueMany(q.queue, 1, 0.0, text != nullptr ? text : "");
    } else {
        const double number = value != nullptr ? REAL_RValue_Ex(value) : 0.0;
        DsQueue_EnqueueMany(q.queue, 1, number, static_cast<const char*>(nullptr));
    }
}

void ScriptCallQueue_RunPending()
{
    std::lock_guard<std::recursive_mutex> guard(ScriptCallQueue_Lock());
    const int32_t index = g_ScriptCallQueue.queue;
    if (index < 0) return;
    std::vector<RValue> arguments;
    while (QueueStands(index) && DsQueue_Size(index) > 0) {
        RValue entry = Dequeue(index);
        const bool isScript = IsNumber(entry) && Truncated(entry) >= 0;
        const int32_t script = isScript ? Truncated(entry) : -1;
        RValue_Release(&entry);
        if (!isScript) continue;
        RValue countEntry = Dequeue(index);
        int32_t count = IsNumber(countEntry) ? Truncated(countEntry) : 0;
        RValue_Release(&countEntry);
        // Only what the queue holds can be an argument.
        const int32_t held = QueueStands(index) ? DsQueue_Size(index) : 0;
        if (count < 0) count = 0;
        if (count > held) count = held;
        // Undefined to start with, so that taking a value in releases nothing.
        arguments.assign(static_cast<size_t>(count), RValue_Undefined());
        for (RValue& argument : arguments) argument = Dequeue(index);

        RValue result = RValue_Undefined();
        ErrorFlag = false;
        if (Script_Data(script) != nullptr)
            Script_Perform(script, nullptr, nullptr, count, &result, arguments.data());
        // The run has released what it took; a script it never ran has not.
        for (RValue& argument : arguments) RValue_Release(&argument);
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
