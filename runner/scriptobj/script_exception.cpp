#include "runner/scriptobj/script_exception.h"

// interim: replaced by the script object runtime.
ScriptExceptionState g_ScriptException;
