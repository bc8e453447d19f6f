#pragma once
// The for-in loops of the script object runtime: the support builtins that
// compiled code calls for them, and the live iterators.
//
// For-in iterators live on the heap, carried by kind-14 values that own
// nothing; the runtime keeps every live one in a list so that those an
// exception unwinds past (and those left at the end of a game) are freed.

#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;
class CPropertyIterator;
struct RValue;

// @@ForInIterator@@ (value): an iterator over the enumerable names of the
// object and its prototypes, or undefined for undefined and null.
void F_JS_ForInIterator(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// @@ForInIteratorGetNext@@ (iterator): the next name, or undefined at the
// end.
void F_JS_ForInIteratorGetNext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// @@ForInIteratorDelete@@ (iterator or undefined).
void F_JS_ForInIteratorDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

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
