// Feeds arbitrary text to JSON.parse in a running game with the object
// system on, as a script calls it (the function value the JSON object holds,
// with JSON as this), then JSON.stringify of what it gave. A text that
// parses gives a value whose JSON text parses again (unless it holds a
// number out of range); a text that does not
// raises a SyntaxError and leaves nothing behind.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/builtins/script/js_json.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "tests/fuzz/fuzz_game.h"

namespace {

// JSON's function of that name, as the game holds it.
JS_BuiltinRoutine Routine(const char* name)
{
    const RValue* json = g_pGlobal != nullptr ? g_pGlobal->FindVar("JSON") : nullptr;
    if (json == nullptr || RValue_Kind(json) != VALUE_OBJECT) abort();
    RValue function = RValue_Unset();
    JS_GetProperty(json->pObj, &function, name);
    if (RValue_Kind(&function) != VALUE_OBJECT || function.pObj->m_kind != OBJECT_KIND_SCRIPTREF) abort();
    return reinterpret_cast<JS_BuiltinRoutine>(static_cast<CScriptRef*>(function.pObj)->m_nativeEntry);
}

// Calls the routine with one argument: false when it raised an exception.
bool Call(JS_BuiltinRoutine routine, const RValue* arg, RValue* result)
{
    CInstance* self = reinterpret_cast<CInstance*>(g_pGlobal->FindVar("JSON")->pObj);
    routine(*result, self, nullptr, 1, const_cast<RValue*>(arg));
    const bool raised = ErrorFlag || g_ScriptException.uncaught;
    ErrorFlag = false;
    g_ScriptException.Reset();
    return !raised;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static JS_BuiltinRoutine parse = nullptr;
    static JS_BuiltinRoutine stringify = nullptr;
    if (parse == nullptr) {
        fuzz_game::Start("json-script-fuzz", "header flags 32768\nobject o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n");
        parse = Routine("parse");
        stringify = Routine("stringify");
    }
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    RValue arg = fuzz_game::Text(text);
    RValue value = RValue_Undefined();
    if (Call(parse, &arg, &value)) {
        RValue written = RValue_Undefined();
        if (!Call(stringify, &value, &written) || RValue_Kind(&written) != VALUE_STRING) {
            std::fprintf(stderr, "JSON.stringify failed on what JSON.parse gave\n");
            abort();
        }
        // Numbers out of a double's range parse as infinities, which "%lf"
        // writes as "inf": only such texts may fail to parse again.
        const std::string out = written.pRefString->Text();
        const bool nonFinite = out.find("inf") != std::string::npos || out.find("nan") != std::string::npos;
        RValue again = RValue_Undefined();
        if (!Call(parse, &written, &again) && !nonFinite) {
            std::fprintf(stderr, "the text JSON.stringify wrote does not parse: %s\n", written.pRefString->Text());
            abort();
        }
        RValue_Release(&again);
        RValue_Release(&written);
    }
    RValue_Release(&value);
    RValue_Release(&arg);
    return 0;
}
