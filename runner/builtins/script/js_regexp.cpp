/*
 * Compiles script patterns with PCRE and runs searches with them. A RegExp object holds the
 * compiled code and study data in native fields, while its source, flags and lastIndex are
 * ordinary properties that are read again for each use. Construction turns its arguments into
 * source and flag texts, checks the flags, compiles and studies, and fills the object only if all
 * of that worked. exec and test share the preparation of the subject and start offset, then the
 * search itself, and their offsets count bytes. The prototype and the JIT stack live in the shared
 * runtime state, so JS_RegExp_Init has to run before the first construction.
 */
#include "runner/builtins/script/js_regexp.h"

#include <pcre.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/objects/js_conversions.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_array.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"

namespace {

// No attribute bits at all: properties added with this are not enumerable, writable or
// configurable.
constexpr uint32_t kHidden = 0;
constexpr uint32_t kMethodAttributes = RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;
// The study data's callout field (the runtime sets no callouts) marks a
// pattern with \G.
constexpr uintptr_t kRestartsAtEachStart = 1;

const RValue kUndefined = {.v64 = 0, .flags = 0, .kind = VALUE_UNDEFINED};

ZVObjectBase* AsObject(CInstance* self) { return reinterpret_cast<ZVObjectBase*>(self); }

// Tells a RegExp by its class name. RegExp.prototype carries that name too and passes, although
// JS_RegExp_Init compiles no pattern for it, so passing this test does not promise compiled code.
bool IsRegExp(const ZVObjectBase* object)
{
    return object != nullptr && object->m_className != nullptr && std::strcmp(object->m_className, "RegExp") == 0;
}

// Never gives null, so callers can measure the text at once. The pointer belongs to the value's
// string and ends with it.
const char* TextOf(const RValue* value)
{
    if (RValue_Kind(value) != VALUE_STRING || value->pRefString == nullptr) return "";
    const char* text = value->pRefString->Text();
    return text != nullptr ? text : "";
}

// Null does not count as missing: it goes on to the argument getters like other kinds.
bool Missing(const RValue* value)
{
    const uint32_t kind = RValue_Kind(value);
    return kind == VALUE_UNSET || kind == VALUE_UNDEFINED;
}

// A property read by the rules of a bool argument (other kinds reported);
// false when the object has none (RegExp.prototype).
bool BoolProperty(ZVObjectBase* object, const char* name)
{
    RValue value = RValue_Unset();
    JS_Get(object, &value, name);
    // The argument getters take an array and an index; a single value is passed as an array of
    // one, at index 0. Testing for a missing value first keeps them from seeing undefined.
    const bool b = !Missing(&value) && Arg_GetBool(&value, 0);
    RValue_Release(&value);
    return b;
}

int32_t IntProperty(ZVObjectBase* object, const char* name)
{
    RValue value = RValue_Unset();
    JS_Get(object, &value, name);
    const int32_t n = Missing(&value) ? 0 : Arg_GetInt32(&value, 0);
    RValue_Release(&value);
    return n;
}

void PutNumber(ZVObjectBase* object, const char* name, double n, bool throwFlag)
{
    const RValue value = RValue_Real(n);
    JS_Put(object, &value, name, throwFlag);
}

// Matching errors are written to the console and not raised in the script. JS_RegExp_Search then
// answers as if nothing had matched.
void LogError(int rc, JSRegExpErrorText unknownText)
{
    const char* text;
    switch (rc) {
    case PCRE_ERROR_NULL: text = "PCRE_ERROR_NULL error\n"; break;
    case PCRE_ERROR_BADOPTION: text = "PCRE_ERROR_BADOPTION error\n"; break;
    case PCRE_ERROR_BADMAGIC: text = "PCRE_ERROR_BADMAGIC error\n"; break;
    case PCRE_ERROR_UNKNOWN_NODE: text = "PCRE_ERROR_UNKNOWN_NODE error\n"; break;
    case PCRE_ERROR_NOMEMORY: text = "PCRE_ERROR_NOMEMORY error\n"; break;
    default: text = unknownText == kRegExpUnkown ? "unkown error\n" : "unknown error\n"; break;
    }
    DebugConsole->Output("%s", text);
}

// The bytes of S from a pair's start to its end; empty for a group that did
// not take part.
void PairText(RValue* out, const char* subject, const int* vector, int32_t pair)
{
    // Pair k occupies entries 2k and 2k + 1 of the vector. For pair 1 with offsets 4 and 7 in
    // "key=abc", the text runs from byte 4 up to but not including byte 7, which is "abc".
    const int start = vector[2 * pair];
    const int end = vector[2 * pair + 1];
    if (start < 0 || end < start) {
        ZVCreateString(out, "");
        return;
    }
    // The piece is copied into a string of its own because ZVCreateString is given a
    // NUL-terminated text and the match usually ends inside the subject.
    ZVCreateString(out, std::string(subject + start, static_cast<size_t>(end - start)).c_str());
}

// exec and test: the this check, the subject and the start offset; false
// when the routine must return (an error raised or unwinding).
bool PrepareSearch(CInstance* self, int argc, RValue* args, ZVObjectBase** rx, RValue* subject, int32_t* start)
{
    *rx = AsObject(self);
    if (!IsRegExp(*rx)) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    // On success the caller owns the subject and must release it. On failure it has been released
    // here, or was never filled, so the caller can return at once.
    const int32_t rc = F_JS_ToString(subject, argc > 0 ? &args[0] : &kUndefined);
    if (rc != JS_RESULT_OK) {
        RValue_Release(subject);
        // Only this code still needs an error raised; after an unwinding conversion one is already
        // on its way.
        if (rc == JS_RESULT_TYPE_ERROR)
            JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
        return false;
    }
    if (RValue_Kind(subject) != VALUE_STRING) ZVCreateString(subject, "");
    // lastIndex is read for every search but used only with the global flag. With lastIndex at 5,
    // a global RegExp starts at byte 5 and any other at 0.
    const int32_t lastIndex = IntProperty(*rx, "lastIndex");
    *start = BoolProperty(*rx, "global") ? lastIndex : 0;
    return true;
}

// The JIT's stack for every search (searches run on the runner thread, one
// at a time), made at the first JIT search; null when it cannot be, and the
// search then uses PCRE's own small stack.
pcre_jit_stack* JitStack(void*)
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    // A failed allocation leaves the field null, so the next JIT search tries again.
    if (r.regexpJitStack == nullptr) r.regexpJitStack = pcre_jit_stack_alloc(kRegExpJitStackStart, kRegExpJitStackBytes);
    return static_cast<pcre_jit_stack*>(r.regexpJitStack);
}

// The recursion limit from the stack that one level of PCRE's matcher takes
// (PCRE reports it for these arguments), kept between 1,000 and 100,000.
unsigned long MeasureRecursionLimit()
{
    const int frame = -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
    // An answer that gives no positive size is replaced by 1,024 bytes, which also keeps the
    // division below away from zero.
    const int64_t bytes = frame > 0 ? frame : 1024;
    int64_t limit = kRegExpStackBudget / bytes;
    // The bounds hold whatever frame size was measured: a quotient of 400 is raised to 1,000 and
    // one of 250,000 is lowered to 100,000.
    if (limit < 1000) limit = 1000;
    if (limit > 100000) limit = 100000;
    return static_cast<unsigned long>(limit);
}

} // namespace

unsigned long JS_RegExp_RecursionLimit()
{
    // Measured at each construction: PCRE answers without matching anything.
    return MeasureRecursionLimit();
}

bool JS_RegExp_IsGlobal(ZVObjectBase* rx)
{
    return BoolProperty(rx, "global");
}

bool JS_IsRegExpValue(const RValue* value)
{
    return RValue_Kind(value) == VALUE_OBJECT && IsRegExp(value->pObj);
}

// Counts the groups of the pattern, not those that took part in a match, and leaves out the whole
// match: (a)(b) gives 2. An object without compiled code gives 0.
int32_t JS_RegExp_CaptureCount(ZVObjectBase* rx)
{
    int count = 0;
    if (rx == nullptr || rx->m_regex == nullptr) return 0;
    if (pcre_fullinfo(static_cast<const pcre*>(rx->m_regex), static_cast<const pcre_extra*>(rx->m_regexStudy),
                      PCRE_INFO_CAPTURECOUNT, &count) != 0)
        return 0;
    return count;
}

// Returns what pcre_exec returns for a match, the highest group set plus one, or -1 for no match
// and for errors. Zero is a match too: the vector had too few pairs for the groups. Callers must
// therefore test for a negative number, not for zero.
int32_t JS_RegExp_Search(ZVObjectBase* rx, const char* subject, int32_t length, int32_t start, int* vector,
                         int32_t vectorSize, JSRegExpErrorText unknownText)
{
    const auto* code = static_cast<const pcre*>(rx->m_regex);
    const auto* extra = static_cast<const pcre_extra*>(rx->m_regexStudy);
    // \G matches only at the offset where a search starts, so PCRE's own advance through the
    // subject cannot satisfy it later. Marked patterns are tried again from each offset: \Gb on
    // "ab" fails from 0 and matches from 1.
    const bool restarts =
        extra != nullptr && reinterpret_cast<uintptr_t>(extra->callout_data) == kRestartsAtEachStart;
    // A start below zero or past the end skips the loop and is no match. A start equal to the
    // length is allowed, since a pattern can match the empty text at the end.
    for (int32_t i = start; i >= 0 && i <= length; ++i) {
        const int rc = pcre_exec(code, extra, subject, length, i, 0, vector, vectorSize);
        if (rc >= 0) return rc;
        if (rc != PCRE_ERROR_NOMATCH) {
            LogError(rc, unknownText);
            return -1;
        }
        // An unanchored search already tried every later start.
        if (!restarts) return -1;
    }
    return -1;
}

// --- the constructor -----------------------------------------------------------------------

void JS_RegExp_Construct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_Release(&result);
    JS_NewPlainObject(&result);
    ZVObjectBase* rx = result.pObj;
    // Converting the arguments can run script code, so the new object stays on the context stack
    // until the end. Errors set ok to false instead of returning, which keeps the single pop at
    // the bottom on every path.
    ContextStack_Push(rx);
    rx->m_className = "RegExp";
    rx->m_prototype = g_ScriptObjectRuntime.regexpPrototype;
    const RValue* pattern = argc > 0 ? &args[0] : &kUndefined;
    const RValue* flags = argc > 1 ? &args[1] : &kUndefined;
    std::string source, flagText;
    bool ok = true;
    // A RegExp argument is copied by its source and flags, and the pattern is compiled again, so
    // the two objects do not share compiled code. The flags are rebuilt as a text and go through
    // the same check as flags given by a script.
    if (JS_IsRegExpValue(pattern)) {
        if (RValue_Kind(flags) != VALUE_UNDEFINED) {
            JS_ThrowTypeError("flags is not undefined at RegExp construction");
            ok = false;
        } else {
            ZVObjectBase* from = pattern->pObj;
            RValue value = RValue_Unset();
            JS_Get(from, &value, "source");
            const char* text = Arg_GetString(&value, 0);
            source = text != nullptr ? text : "";
            RValue_Release(&value);
            if (BoolProperty(from, "global")) flagText += 'g';
            if (BoolProperty(from, "ignoreCase")) flagText += 'i';
            if (BoolProperty(from, "multiline")) flagText += 'm';
        }
    } else {
        const struct {
            const RValue* value;
            std::string* text;
            const char* message;
        } parts[] = {{pattern, &source, "Could not convert pattern argument to a string in new RegExp"},
                     {flags, &flagText, "Could not convert flags argument to a string in new RegExp"}};
        // The pattern is converted before the flags, and a failure there keeps the flags from
        // being converted. An undefined argument is not converted, so its text stays empty instead
        // of reading "undefined".
        for (const auto& part : parts) {
            if (!ok || RValue_Kind(part.value) == VALUE_UNDEFINED) continue;
            RValue text = RValue_Undefined();
            const int32_t rc = F_JS_ToString(&text, part.value);
            if (rc == JS_RESULT_OK) *part.text = TextOf(&text);
            RValue_Release(&text);
            if (rc == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("%s", part.message);
            ok = rc == JS_RESULT_OK;
        }
    }
    bool global = false, ignoreCase = false, multiline = false;
    // Accepts g, i and m in any order, each at most once. In "gig" the second g finds its flag
    // already set and raises the SyntaxError, just as an unknown letter does.
    for (size_t i = 0; ok && i < flagText.size(); ++i) {
        const char c = flagText[i];
        bool* flag = c == 'g' ? &global : c == 'i' ? &ignoreCase : c == 'm' ? &multiline : nullptr;
        if (flag == nullptr || *flag) {
            JS_ThrowSyntaxError("malformed flags in RegExp");
            ok = false;
        } else {
            *flag = true;
        }
    }
    if (ok) {
        // The global flag is no compile option: it only decides where a search starts, and
        // PrepareSearch reads it from the property.
        int options = PCRE_JAVASCRIPT_COMPAT;
        if (ignoreCase) options |= PCRE_CASELESS;
        if (multiline) options |= PCRE_MULTILINE;
        const char* error = nullptr;
        int errorOffset = 0;
        pcre* code = pcre_compile(source.c_str(), options, &error, &errorOffset, nullptr);
        if (code == nullptr) {
            // The message is passed as an argument to "%s", so a percent sign in it is not taken
            // for a format.
            JS_ThrowSyntaxError("%s", error != nullptr ? error : "NoMessage");
            ok = false;
        } else {
            const char* studyError = nullptr;
            // PCRE_STUDY_EXTRA_NEEDED asks for the extra block even when studying finds nothing
            // useful. Without the block there would be nowhere to put the limits and the \G mark
            // set below.
            pcre_extra* extra = pcre_study(code, PCRE_STUDY_EXTRA_NEEDED | PCRE_STUDY_JIT_COMPILE, &studyError);
            if (extra != nullptr) {
                pcre_assign_jit_stack(extra, JitStack, nullptr);
                // PCRE ignores the two limit fields unless these bits are set. A search that runs
                // into a limit ends with an error code, which JS_RegExp_Search logs and reports as
                // no match, so a costly pattern cannot backtrack without end.
                extra->flags |= PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
                extra->match_limit = kRegExpMatchLimit;
                extra->match_limit_recursion = JS_RegExp_RecursionLimit();
                if (source.find("\\G") != std::string::npos)
                    extra->callout_data = reinterpret_cast<void*>(kRestartsAtEachStart);
            }
            // Filled only after a successful compile. After an error the result is still an object
            // of class RegExp, but without these fields and properties.
            rx->m_regex = code;
            rx->m_regexStudy = extra;
            rx->AddString("source", source.c_str(), kHidden);
            rx->AddBool("global", global);
            rx->AddBool("ignoreCase", ignoreCase);
            rx->AddBool("multiline", multiline);
            const RValue zero = RValue_Real(0);
            // Writable, unlike the source, because exec stores the end of each match here and a
            // script may set its own start.
            rx->AddValue("lastIndex", &zero, RVALUE_ATTR_WRITABLE);
        }
    }
    ContextStack_Pop();
}

// RegExp(p) without new behaves exactly like new RegExp(p): it makes a new object even when p is
// already a RegExp.
void JS_RegExp_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    JS_RegExp_Construct(result, self, other, argc, args);
}

// --- RegExp.prototype ---------------------------------------------------------------------

void JS_RegExp_exec(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* rx = nullptr;
    RValue subject = RValue_Undefined();
    int32_t start = 0;
    if (!PrepareSearch(self, argc, args, &rx, &subject, &start)) return;
    // This points into the subject's string, so the subject is released only after the last group
    // text has been cut from it.
    const char* s = TextOf(&subject);
    const int32_t length = static_cast<int32_t>(std::strlen(s));
    // PCRE returns offsets in the first two thirds of the vector, in whole triples: of 100 entries
    // it uses 99, which gives room for 33 pairs, the whole match and 32 groups.
    int vector[100];
    const int rc = JS_RegExp_Search(rx, s, length, start, vector, 100);
    if (rc < 0) {
        RValue_Release(&subject);
        // A failed search sends lastIndex back to the start, so the next search with a global
        // RegExp begins at 0 again.
        PutNumber(rx, "lastIndex", 0, false);
        RValue_Release(&result);
        result = RValue{.v64 = 0, .flags = 0, .kind = VALUE_NULL};
        return;
    }
    // Stores the end of the match, from which a global RegExp goes on. For a on "banana" the first
    // match covers bytes 1 to 2, so the next call starts at 2 and finds the one at 3.
    PutNumber(rx, "lastIndex", vector[1], true);
    const int32_t groups = JS_RegExp_CaptureCount(rx);
    RValue array = RValue_Undefined();
    if (!JS_NewArray(&array, 0)) {
        RValue_Release(&subject);
        return;
    }
    ZVObjectBase* match = array.pObj;
    ContextStack_Push(match);
    const RValue index = RValue_Real(vector[0]);
    match->AddValue("index", &index, JS_ATTRIBUTES);
    match->AddValue("input", &subject, JS_ATTRIBUTES);
    // The length comes from the pattern, not from the match, so it is the same for each match of
    // one RegExp, including those where the last groups took no part.
    PutNumber(match, "length", groups + 1, false);
    // Groups past the last one set stay undefined: (a)(b)? on "a" returns 2 with 2 groups, so
    // element 2 is undefined. A skipped group before a set one gets the empty text from PairText:
    // in (x)?(a) on "a", element 1 is empty.
    for (int32_t k = 0; k <= groups; ++k) {
        RValue element = RValue_Undefined();
        if (k < rc) PairText(&element, s, vector, k);
        const RValue key = RValue_Real(k);
        JS_PutPropertyByKey(&array, &key, &element);
        RValue_Release(&element);
    }
    ContextStack_Pop();
    RValue_Release(&subject);
    RValue_Release(&result);
    result = array;
}

void JS_RegExp_test(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZVObjectBase* rx = nullptr;
    RValue subject = RValue_Undefined();
    int32_t start = 0;
    if (!PrepareSearch(self, argc, args, &rx, &subject, &start)) return;
    const char* s = TextOf(&subject);
    // Only the sign of the answer is used, so 30 entries are enough. A pattern with more groups
    // than the 10 pairs can hold still returns 0, which counts as a match.
    int vector[30];
    const int rc = JS_RegExp_Search(rx, s, static_cast<int32_t>(std::strlen(s)), start, vector, 30);
    RValue_Release(&subject);
    RValue_Release(&result);
    result = RValue_Bool(rc >= 0);
}

void JS_RegExp_toString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZVObjectBase* rx = AsObject(self);
    if (!IsRegExp(rx)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue source = RValue_Unset();
    JS_Get(rx, &source, "source");
    // RegExp.prototype has no pattern of its own: it reads as the pattern
    // that matches the empty text.
    const char* text = Missing(&source) ? "(?:)" : Arg_GetString(&source, 0);
    // The text may point into the source value, so the output string is built before that value is
    // released.
    std::string out = std::string("/") + (text != nullptr ? text : "") + "/";
    RValue_Release(&source);
    // The flags come out in the order g, i, m, whatever order the script used: a RegExp made from
    // "ab" with "mg" reads /ab/gm.
    if (BoolProperty(rx, "global")) out += 'g';
    if (BoolProperty(rx, "ignoreCase")) out += 'i';
    if (BoolProperty(rx, "multiline")) out += 'm';
    ZVCreateString(&result, out.c_str());
}

void JS_RegExp_Init()
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    RValue value = RValue_Undefined();
    JS_NewPlainObject(&value);
    ZVObjectBase* prototype = value.pObj;
    // The prototype and, further down, the constructor stay on the context stack while more
    // objects are made; the two pops at the end match these two pushes.
    ContextStack_Push(prototype);
    r.regexpPrototype = prototype;
    prototype->m_className = "RegExp";
    prototype->AddObject("toString", JS_NewBuiltinFunction(JS_RegExp_toString, 0), kMethodAttributes);
    prototype->AddObject("exec", JS_NewBuiltinFunction(JS_RegExp_exec, 1), kMethodAttributes);
    prototype->AddObject("test", JS_NewBuiltinFunction(JS_RegExp_test, 1), kMethodAttributes);
    CScriptRef* constructor = JS_NewBuiltinFunction(JS_RegExp_Call, 2);
    ContextStack_Push(constructor);
    // Calls and new go to separate hooks, though JS_RegExp_Call only passes its arguments on to
    // the construct routine.
    constructor->m_constructHook = JS_RegExp_Construct;
    prototype->AddObject("constructor", constructor, kHidden);
    // Slot 0 of a constructor holds its prototype, as JS_Object_Init also sets it. What the slot
    // held before is released first because the fields are then overwritten one by one.
    RValue* slot = constructor->GetVarSlot(0);
    RValue_Release(slot);
    slot->pObj = prototype;
    slot->flags = kMethodAttributes;
    slot->kind = VALUE_OBJECT;
    if (g_pGlobal != nullptr) g_pGlobal->AddObject("RegExp", constructor, kHidden);
    ContextStack_Pop();
    ContextStack_Pop();
}
