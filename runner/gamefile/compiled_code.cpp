#include "runner/gamefile/compiled_code.h"

#include "runner/foundation/memory_manager.h"

CompiledCodeInfo* g_pCompiledCodeInfo = nullptr;
CallStackRecord** CallStackHead = nullptr;

namespace {
InitLLVM_t g_initModule = nullptr;
SetLLVMVar_t g_setModuleVar = nullptr;
} // namespace

void CompiledCode_SetModule(InitLLVM_t init, SetLLVMVar_t setVar)
{
    g_initModule = init;
    g_setModuleVar = setVar;
}

void CompiledCode_Bind()
{
    CompiledCode_Release();
    if (g_initModule == nullptr) return;
    g_pCompiledCodeInfo =
        static_cast<CompiledCodeInfo*>(MemoryManager::AllocCleared(sizeof(CompiledCodeInfo), true));
    if (g_pCompiledCodeInfo == nullptr) return;
    g_initModule(g_pCompiledCodeInfo);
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
    if (g_setModuleVar != nullptr) g_setModuleVar(which, value);
}
