/*
 * Binds the running game's compiled-code descriptor: the installed init export fills a zeroed
 * record, and the call-stack head is then taken from it. Binding releases first, so a repeated
 * bind frees the earlier descriptor, and release clears both pointers together.
 */
#include "runner/gamefile/compiled_code.h"

#include "runner/foundation/memory_manager.h"

CompiledCodeModule g_CompiledCodeModule;
CompiledCodeState g_CompiledCode;

void CompiledCode_SetModule(InitLLVM_t init, SetLLVMVar_t setVar)
{
    g_CompiledCodeModule.init = init;
    g_CompiledCodeModule.setVar = setVar;
}

void CompiledCode_Bind()
{
    CompiledCode_Release();
    if (g_CompiledCodeModule.init == nullptr) return;
    g_pCompiledCodeInfo =
        static_cast<CompiledCodeInfo*>(MemoryManager::AllocCleared(sizeof(CompiledCodeInfo), true));
    if (g_pCompiledCodeInfo == nullptr) return;
    g_CompiledCodeModule.init(g_pCompiledCodeInfo);
    // Read only after init has run, since init is what fills the descriptor.
    CallStackHead = reinterpret_cast<CallStackRecord**>(g_pCompiledCodeInfo->callStackHead);
}

void CompiledCode_Release()
{
    MemoryManager::Free(g_pCompiledCodeInfo);
    g_pCompiledCodeInfo = nullptr;
    CallStackHead = nullptr;
}

void CompiledCode_SetVar(int32_t which, void* value)
{
    if (g_CompiledCodeModule.setVar != nullptr) g_CompiledCodeModule.setVar(which, value);
}

void CompiledCodeState::Reset()
{
    CompiledCode_Release();
}
