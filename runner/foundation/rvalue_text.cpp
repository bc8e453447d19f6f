// The text form of a value (STRING_RValue).
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "runner/foundation/error.h"
#include "runner/foundation/game_hooks.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/foundation/str_buf.h"

namespace {

// Shared by all nested conversions. An array or object is expanded only when
// its visit stamp is below the threshold; expanding stamps it with the call
// counter. A call at depth 0 sets the threshold to its own count, and every
// "," between two elements raises it to the counter, so a later sibling may
// print an array that an earlier one already printed.
uint64_t g_textCalls = 0;
int g_textDepth = 0;
uint64_t g_textThreshold = 0;

// While an array or object is being expanded its stamp is this, which is
// never below the threshold: a value that contains itself prints as "{  }"
// (or nothing, for an object) where it recurs, even after a ",".
constexpr uint64_t kBeingExpanded = UINT64_MAX;
// Deep nesting without a cycle stops here, well inside the native stack.
constexpr int kMaxTextDepth = 256;

struct Buffer {
    char** cursor;
    char** start;
    int* capacity;
    void Append(const char* text) const { StrBuf_Append(cursor, start, capacity, text); }
};

void AppendValue(const Buffer& out, const RValue* value);

__attribute__((noinline)) void AppendNumber(const Buffer& out, double d)
{
    if (std::isnan(d)) {
        out.Append("NaN");
        return;
    }
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        auto whole = static_cast<int64_t>(d);
        if (static_cast<double>(whole) == d) {
            char scratch[256];
            snprintf(scratch, sizeof scratch, "%lld", static_cast<long long>(whole));
            out.Append(scratch);
            return;
        }
    }
    char scratch[512];
    snprintf(scratch, sizeof scratch, "%.2f", d);
    out.Append(scratch);
}

template <typename... Args>
__attribute__((noinline)) void AppendFormatted(const Buffer& out, const char* format, Args... args)
{
    char scratch[256];
    snprintf(scratch, sizeof scratch, format, args...);
    out.Append(scratch);
}

bool MayExpand(uint64_t stamp) { return stamp < g_textThreshold && g_textDepth <= kMaxTextDepth; }

void AppendArray(const Buffer& out, RValueArray* array)
{
    out.Append("{ ");
    if (array != nullptr && MayExpand(array->m_visitStamp)) {
        uint64_t stamp = g_textCalls;
        array->m_visitStamp = kBeingExpanded;
        // A toString called below may change or drop this array: hold it,
        // and reread its rows for every element.
        ++array->m_refCount;
        for (int32_t r = 0; r < array->m_rowCount; ++r) {
            out.Append("{ ");
            for (int32_t i = 0; r < array->m_rowCount && i < array->m_rows[r].m_length; ++i) {
                if (i > 0) {
                    out.Append(",");
                    g_textThreshold = g_textCalls;
                }
                if (array->m_rows[r].m_values == nullptr) continue;
                // A copy without references: the row may move under a toString.
                RValue element = array->m_rows[r].m_values[i];
                STRING_RValue(out.cursor, out.start, out.capacity, &element);
            }
            out.Append(" }, ");
        }
        array->m_visitStamp = stamp;
        Array_Release(array, nullptr);
    }
    out.Append(" }");
}

void AppendObject(const Buffer& out, ZVObjectBase* object)
{
    GameHooks& hooks = Game_Hooks();
    uint64_t* visitStamp = hooks.TextVisitStamp(object);
    if (visitStamp == nullptr || !MayExpand(*visitStamp)) return;
    uint64_t stamp = g_textCalls;
    *visitStamp = kBeingExpanded;

    RValue found = RValue_Unset();
    hooks.GetToString(object, &found);

    uint32_t kind = found.kind & KIND_MASK;
    switch (kind) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_UNSET:
        break;
    case VALUE_OBJECT:
        if (found.pObj != nullptr && hooks.IsMethod(found.pObj)) {
            RValue result = RValue_Undefined();
            hooks.CallMethod(object, &found, &result);
            if (result.kind == VALUE_STRING && result.pRefString != nullptr && result.pRefString->m_thing != nullptr)
                out.Append(result.pRefString->m_thing);
            RValue_Release(&result);
        }
        break;
    default:
        ZVError("unhandled type for JS_IsCallable %d", static_cast<int>(kind));
        break;
    }
    RValue_Release(&found);
    *visitStamp = stamp;
}

void AppendValue(const Buffer& out, const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL: AppendNumber(out, value->val); break;
    case VALUE_STRING:
        if (value->pRefString != nullptr) out.Append(value->pRefString->m_thing);
        break;
    case VALUE_ARRAY: AppendArray(out, value->pArray); break;
    case VALUE_PTR: AppendFormatted(out, "%p", value->ptr); break;
    case VALUE_UNDEFINED: out.Append("undefined"); break;
    case VALUE_OBJECT:
        if (value->pObj == nullptr)
            out.Append("null");
        else
            AppendObject(out, value->pObj);
        break;
    case VALUE_INT32: AppendFormatted(out, "%d", value->v32); break;
    case VALUE_INT64: AppendFormatted(out, "%lld", static_cast<long long>(value->v64)); break;
    case VALUE_BOOL: out.Append(value->val == 0.0 ? "0" : "1"); break;
    case VALUE_UNSET: ZVError("STRING argument is unset"); break;
    default: break;
    }
}

}  // namespace

void STRING_RValue(char** cursor, char** start, int* capacity, const RValue* value)
{
    ++g_textCalls;
    if (g_textDepth == 0) g_textThreshold = g_textCalls;
    ++g_textDepth;
    AppendValue(Buffer{cursor, start, capacity}, value);
    --g_textDepth;
}
