#pragma once
// The script table: named pieces of game code that other code calls by index
// (function id index + 100000) or by name.

#include <cstdint>

class CInstance;
struct CCode;
struct CompiledFunctionRecord;
struct ChunkBody;
struct RValue;

struct CScript {
    CScript() = default;
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;
    virtual ~CScript();

    CCode* m_pCode = nullptr;
    CompiledFunctionRecord* m_pFunc = nullptr;
    // The script's code index in the code chunk.
    int32_t m_codeId = -1;
    // In a game without a code chunk: a copy of the script's source text.
    char* m_pSourceText = nullptr;
    const char* m_pName = "";

    // The script's text: the source text kept by a game without a code
    // chunk, else a new empty text. The caller frees it (MemoryManager).
    static char* GetText(const CScript* script);
};

// Destroys every script and empties the table.
void Script_Reset();
// Reads the script chunk; false (after reporting the damage) for a damaged
// chunk.
bool Script_Load(const ChunkBody& body);
// Binds every script to its code, runs the global initialisation code and,
// with script objects on, the top-level code of every script.
void Script_Prepare();
// How deeply script runs started by builtins (script_execute and the like)
// may nest; deeper, the run ends with an error. Interpreted scripts meet the
// interpreter's own nesting bound (as deep) first; this one holds for every
// kind of script code.
constexpr int32_t kScriptPerformMaxDepth = 256;
struct ScriptPerformState {
    int32_t depth = 0;  // Script_Perform runs under way
    void Reset() { *this = ScriptPerformState{}; }
};
extern ScriptPerformState g_ScriptPerform;

// Runs a script for self and other with n arguments, which it releases.
// False for an index outside the table, an empty entry, or a run nested too
// deeply (reported).
bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                    RValue* arguments);
// The table itself: every script call looks its script up here.
struct ScriptTable {
    CScript** scripts = nullptr;
    char** names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // Moves on with every change that may make a call site's resolved
    // callee wrong (VMCallSite); it only grows, a reset included, so that no
    // site resolved before matches again.
    uint64_t generation = 1;
};
extern ScriptTable g_ScriptTable;
// The script at an index, or null outside the table or for an empty entry.
// Makes every call site resolve its callee again before its next call.
inline void Script_CallSitesChanged()
{
    ++g_ScriptTable.generation;
}
inline CScript* Script_Data(int32_t index)
{
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(g_ScriptTable.count) ? g_ScriptTable.scripts[index]
                                                                                      : nullptr;
}
int32_t Script_Count();
// The highest index whose name matches exactly, or -1.
int32_t Script_FindByName(const char* name);
// The name copy, or "<undefined>".
const char* Script_GetName(int32_t index);
// The top-level script whose code holds the named script's code, or null.
CScript* Script_FindEnclosing(const char* name);
// The code id of a script; -1 for an empty entry or a bad index.
int32_t Script_GetCodeId(int32_t index);
// Destroys every script at game end.
void Script_FreeAll();

// Tests stand a table of their own in for a loaded chunk: the scripts are
// adopted (the table destroys them), null entries stay empty.
void Script_SetTable(CScript** scripts, const char* const* names, int32_t count);
