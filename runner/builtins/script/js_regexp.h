#pragma once
// The RegExp class of the script object runtime: RegExp objects hold a
// pattern compiled by PCRE 8 (8-bit, JavaScript compatibility mode, without
// UTF-8 mode: every offset is a byte offset of the UTF-8 subject) and its
// study data, in ZVObjectBase::m_regex and m_regexStudy.
//
// Patterns are compiled to machine code by PCRE's JIT where it can; a JIT
// search keeps its backtracking on a stack of its own (one for the runner
// thread, reserved up to kRegExpJitStackBytes and grown as searches need
// it), so a long subject matches where the runner thread's stack would
// end the search: /(a|b)*c/ takes about 64 bytes of it per subject byte, a
// 1 MiB subject 64 MiB. A pattern the JIT cannot take runs on PCRE's
// matcher, whose recursion runs on the runner thread's stack.
//
// Limits: every search runs with a match limit (kRegExpMatchLimit steps of
// PCRE's matcher per pcre_exec call); the JIT's stack is bounded by its
// size, the matcher's recursion by a limit sized so that it uses at most
// kRegExpStackBudget bytes of the thread's stack. A search that meets a
// limit, or any other PCRE error, writes one console line and ends as no
// match.

#include <cstdint>

class CInstance;
class ZVObjectBase;
struct RValue;

constexpr unsigned long kRegExpMatchLimit = 1000000;
constexpr int64_t kRegExpStackBudget = 2 * 1024 * 1024;
constexpr int kRegExpJitStackBytes = 64 * 1024 * 1024;
constexpr int kRegExpJitStackStart = 32 * 1024;

void JS_RegExp_Init();
void JS_RegExp_Construct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_RegExp_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_RegExp_exec(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_RegExp_test(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_RegExp_toString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// True for an object value whose object's class is exactly "RegExp".
bool JS_IsRegExpValue(const RValue* value);
// "global" read by the rules of a bool argument; false when missing.
bool JS_RegExp_IsGlobal(ZVObjectBase* rx);
// The pattern's number of capture groups (0 for an object without one).
int32_t JS_RegExp_CaptureCount(ZVObjectBase* rx);
// The recursion limit the searches run with.
unsigned long JS_RegExp_RecursionLimit();

// The console texts of an unknown error code.
enum JSRegExpErrorText { kRegExpUnkown, kRegExpUnknown };
// The first match at or after start (0 <= start <= length): PCRE's count of
// pairs set (0 or more), or -1 when there is none. An error other than no
// match writes its console line and answers -1. The search from a later
// start is only tried again for a pattern with \G, the one kind of pattern
// whose matches depend on where the search starts.
int32_t JS_RegExp_Search(ZVObjectBase* rx, const char* subject, int32_t length, int32_t start, int* vector,
                         int32_t vectorSize, JSRegExpErrorText unknownText = kRegExpUnkown);
