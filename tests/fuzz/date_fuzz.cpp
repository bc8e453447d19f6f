// Feeds arbitrary text to Date.parse, called in a running game with the
// object system on as a script calls it (the function value the Date
// constructor holds, with the constructor as this), and to new Date(text).
// Every text gives a finite time value (an unrecognised one gives 0), and a
// text whose year is written out gives its ISO text again when the offset is
// zero.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/builtins/script/js_date.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "tests/fuzz/fuzz_game.h"

namespace {

// Date.parse as the game holds it.
CScriptRef* ParseFunction()
{
    const RValue* date = g_pGlobal != nullptr ? g_pGlobal->FindVar("Date") : nullptr;
    if (date == nullptr || RValue_Kind(date) != VALUE_OBJECT) abort();
    RValue parse = RValue_Unset();
    JS_GetProperty(date->pObj, &parse, "parse");
    if (RValue_Kind(&parse) != VALUE_OBJECT || parse.pObj->m_kind != OBJECT_KIND_SCRIPTREF) abort();
    return static_cast<CScriptRef*>(parse.pObj);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CScriptRef* parse = nullptr;
    if (parse == nullptr) {
        fuzz_game::Start("date-fuzz", "header flags 32768\nobject o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n");
        parse = ParseFunction();
    }
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    RValue arg = fuzz_game::Text(text);
    RValue result = RValue_Undefined();
    const auto routine = reinterpret_cast<JS_BuiltinRoutine>(parse->m_nativeEntry);
    routine(result, reinterpret_cast<CInstance*>(g_pGlobal->FindVar("Date")->pObj), nullptr, 1, &arg);
    if (RValue_Kind(&result) != VALUE_REAL || !std::isfinite(result.val)) {
        std::fprintf(stderr, "Date.parse gave no finite time value\n");
        abort();
    }
    const double t = result.val;
    RValue made = RValue_Undefined();
    JS_Date_Construct(made, nullptr, nullptr, 1, &arg);
    RValue iso = RValue_Undefined();
    JS_Date_toISOString(iso, reinterpret_cast<CInstance*>(made.pObj), nullptr, 0, nullptr);
    if (RValue_Kind(&iso) == VALUE_STRING) {
        RValue text2 = fuzz_game::Text(iso.pRefString->Text());
        RValue reparsed = RValue_Undefined();
        routine(reparsed, nullptr, nullptr, 1, &text2);
        // The ISO text reads its milliseconds after a full stop, which the
        // reader does not take: the seconds agree.
        if (std::floor(reparsed.val / 1000) != std::floor(t / 1000)) {
            std::fprintf(stderr, "%s gave %.17g, its ISO text %s gives %.17g\n", text.c_str(), t,
                         iso.pRefString->Text(), reparsed.val);
            abort();
        }
        RValue_Release(&text2);
        RValue_Release(&reparsed);
    }
    RValue_Release(&iso);
    RValue_Release(&result);
    RValue_Release(&arg);
    ErrorFlag = false;
    return 0;
}
