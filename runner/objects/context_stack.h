#pragma once
// The object context stack: objects that native code must keep alive while
// it runs (the interpreter owns it; see vm.cpp).

class ZVObjectBase;

void ContextStack_Push(ZVObjectBase* object);
// Lowers the depth when it is above 0.
void ContextStack_Pop();
extern "C" ZVObjectBase* GetContextStackTop();
