#pragma once
// The object context stack: objects that native code must keep alive while
// it runs (the interpreter owns it; see vm.cpp).

#include <cstdint>

class ZVObjectBase;

// The object context stack of running code: grows by doubling and never
// shrinks while the game runs. Every push has its pop, so between runs of
// code it is empty.
struct ContextStackState {
    ZVObjectBase** stack = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    // Frees the stack's storage.
    void Reset();
};
// Hidden: only the program itself names it, so its code reaches it at a
// fixed distance instead of through the table of exported addresses.
extern ContextStackState g_ContextStack __attribute__((visibility("hidden")));

void ContextStack_Push(ZVObjectBase* object);
// Lowers the depth when it is above 0.
void ContextStack_Pop();
extern "C" ZVObjectBase* GetContextStackTop();
