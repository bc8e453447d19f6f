#pragma once
// The object context stack: objects that native code must keep alive while
// it runs.
//
// interim: replaced by the interpreter's own context stack.

class ZVObjectBase;

void ContextStack_Push(ZVObjectBase* object);
// Lowers the depth when it is above 0.
void ContextStack_Pop();
extern "C" ZVObjectBase* GetContextStackTop();
