#include "runner/core/compiled_code.h"

// interim: replaced by start-up's compiled-code descriptor.
CallStackRecord** CallStackHead = nullptr;
CompiledCodeInfo* g_pCompiledCodeInfo = nullptr;
