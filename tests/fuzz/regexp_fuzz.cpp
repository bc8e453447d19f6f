// Feeds a pattern and a subject to the RegExp class and the string pattern
// methods in a running game with the object system on: new RegExp, then
// exec, test, replace (global or not, with "$" patterns) and split. Input:
// one byte of flags (bit 0 "g", bit 1 "i", bit 2 "m"), the pattern up to
// the first line feed, the subject after it. Patterns PCRE does not compile
// are left out (their SyntaxError is a script exception, which needs a
// running script to catch it). Every call must answer with its kind of
// value, and a search must end within PCRE's limits.

#include <pcre.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/builtins/script/js_regexp.h"
#include "runner/builtins/script/js_string.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_array.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "tests/fuzz/fuzz_game.h"

namespace {

void Expect(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "%s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started) {
        fuzz_game::Start("regexp-fuzz",
                         "header flags 32768\nobject o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n");
        started = true;
    }
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t flagBits = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t cut = rest.find('\n');
    std::string pattern = rest.substr(0, cut);
    std::string subject = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    // Texts end at their first zero byte.
    pattern.resize(std::strlen(pattern.c_str()));
    subject.resize(std::strlen(subject.c_str()));

    int options = PCRE_JAVASCRIPT_COMPAT;
    if (flagBits & 2) options |= PCRE_CASELESS;
    if (flagBits & 4) options |= PCRE_MULTILINE;
    const char* error = nullptr;
    int offset = 0;
    pcre* probe = pcre_compile(pattern.c_str(), options, &error, &offset, nullptr);
    if (probe == nullptr) return 0;
    pcre_free(probe);

    std::string flags;
    if (flagBits & 1) flags += 'g';
    if (flagBits & 2) flags += 'i';
    if (flagBits & 4) flags += 'm';
    RValue args[2] = {fuzz_game::Text(pattern), fuzz_game::Text(flags)};
    RValue rx = RValue_Undefined();
    JS_RegExp_Construct(rx, nullptr, nullptr, 2, args);
    Expect(JS_IsRegExpValue(&rx) && rx.pObj->m_regex != nullptr, "the pattern compiled but no RegExp was made");
    ContextStack_Push(rx.pObj);
    auto* self = reinterpret_cast<CInstance*>(rx.pObj);

    RValue text = fuzz_game::Text(subject);
    RValue result = RValue_Undefined();
    JS_RegExp_exec(result, self, nullptr, 1, &text);
    Expect(RValue_Kind(&result) == VALUE_NULL || JS_IsArrayValue(&result), "exec gave neither null nor an Array");
    RValue_Release(&result);
    JS_RegExp_test(result, self, nullptr, 1, &text);
    Expect(RValue_Kind(&result) == VALUE_BOOL, "test gave no bool");
    RValue_Release(&result);

    RValue stringObject = RValue_Undefined();
    JS_String_Construct(stringObject, nullptr, nullptr, 1, &text);
    ContextStack_Push(stringObject.pObj);
    auto* receiver = reinterpret_cast<CInstance*>(stringObject.pObj);
    RValue replaceArgs[2] = {RValue_Undefined(), fuzz_game::Text("<$&|$1|$`|$'|$$|$12>")};
    RValue_Copy(&replaceArgs[0], &rx);
    JS_String_replace(result, receiver, nullptr, 2, replaceArgs);
    Expect(RValue_Kind(&result) == VALUE_STRING, "replace gave no text");
    RValue_Release(&result);
    JS_String_split(result, receiver, nullptr, 1, replaceArgs);
    Expect(JS_IsArrayValue(&result), "split gave no Array");
    RValue_Release(&result);
    JS_String_match(result, receiver, nullptr, 1, replaceArgs);
    Expect(RValue_Kind(&result) == VALUE_NULL || JS_IsArrayValue(&result), "match gave neither null nor an Array");
    RValue_Release(&result);

    for (RValue& a : replaceArgs) RValue_Release(&a);
    ContextStack_Pop();
    ContextStack_Pop();
    RValue_Release(&stringObject);
    RValue_Release(&text);
    RValue_Release(&rx);
    for (RValue& a : args) RValue_Release(&a);
    ErrorFlag = false;
    return 0;
}
