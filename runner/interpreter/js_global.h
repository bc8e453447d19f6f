#pragma once
// The global object of the script object runtime (its value properties and
// global functions, and the ql object behind it in the global scope, which
// shows the builtin functions, the global variables and the global built-in
// variables as properties), and the small support builtins that compiled
// code calls for this, other, the global scope, null, for-in loops and the
// test hooks.
//
// For-in iterators live on the heap, carried by kind-14 values that own
// nothing; the runtime keeps every live one in a list so that those an
// exception unwinds past (and those left at the end of a game) are freed.

#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;
class CPropertyIterator;
struct CStrBuffer;
struct RValue;

// Sets up the global object and the ql object (the second step of the
// object system's start, after Function and before Object).
void JS_GlobalObject_Init();

// The global functions.
void JS_Global_isNaN(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_isFinite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_parseInt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_parseFloat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The support builtins: self, null, other and the head of the global scope
// as values.
void F_JS_This(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Null(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Other(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_GlobalScope(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// @@ForInIterator@@ (value): an iterator over the enumerable names of the
// object and its prototypes, or undefined for undefined and null.
void F_JS_ForInIterator(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// @@ForInIteratorGetNext@@ (iterator): the next name, or undefined at the
// end.
void F_JS_ForInIteratorGetNext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// @@ForInIteratorDelete@@ (iterator or undefined).
void F_JS_ForInIteratorDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// $PRINT (text): the text on the debug console.
void F_JS_Print(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// $FAIL, $ERROR, ERROR and testFailed (text): the text as a fatal error.
void F_JS_Fail(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Appends the value's text to the builder; returns the builder.
CStrBuffer* JS_TextBuilder_AppendValue(CStrBuffer* builder, const RValue* value);

// The live for-in iterators in the order they were made, each with its
// serial number.
struct ForInIteratorState {
    struct Live {
        CPropertyIterator* iterator;
        uint64_t serial;
    };
    std::vector<Live> live;
    uint64_t nextSerial = 0;

    ForInIteratorState() = default;
    ForInIteratorState(const ForInIteratorState&) = delete;
    ForInIteratorState& operator=(const ForInIteratorState&) = delete;
    ~ForInIteratorState() { Reset(); }
    // Deletes every live iterator.
    void Reset();
};
extern ForInIteratorState g_ForInIterators;

// The serial number the next iterator gets: a try statement keeps it, and
// when an exception resumes at its handler every iterator made since then
// (inside the try block or in the calls it made) is freed.
uint64_t JS_ForIn_Mark();
void JS_ForIn_FreeSince(uint64_t mark);
// The number of live iterators.
size_t JS_ForIn_LiveCount();
