/*
 * Holds the global table of scripts and runs them. Script_Load fills the table from the script
 * chunk, Script_SetTable from arrays handed in, and both empty it first. Script_Prepare must
 * follow a load: until it has given a script its code object, Script_Perform finds nothing to run
 * for it and Script_FindEnclosing answers null. Changes to the entries or their code end in
 * Script_CallSitesChanged, so that call sites give up callees they resolved earlier.
 */
#include "runner/interpreter/scripts.h"

#include <cstring>

#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/object_base.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/vm.h"
#include "runner/probes/debugger_link.h"

// The same index in scripts and names describes one entry, and the table owns both the object and
// the name copy.
ScriptTable g_ScriptTable;

namespace {


bool InTable(int32_t index)
{
    // Null entries fail too, so callers may dereference the script once this holds.
    return index >= 0 && index < g_ScriptTable.count && g_ScriptTable.scripts[index] != nullptr;
}

void Resize(int32_t n)
{
    // Releases no entry, so the table has to be emptied before a call. The byte sizes are computed
    // in 64 bits and cannot overflow for a large n.
    ScriptTable& table = g_ScriptTable;
    table.scripts = static_cast<CScript**>(
        MemoryManager::ReAlloc(table.scripts, sizeof(CScript*) * static_cast<uint64_t>(n)));
    table.names = static_cast<char**>(MemoryManager::ReAlloc(table.names, sizeof(char*) * static_cast<uint64_t>(n)));
    g_ScriptTable.count = g_ScriptTable.capacity = n;
}

// The global object stands as self and other for code that runs outside any
// instance.
CInstance* GlobalSelf()
{
    return reinterpret_cast<CInstance*>(g_pGlobal);
}

} // namespace

CScript::~CScript()
{
    // The script owns its code and source text. The name is borrowed from the table's copy or the
    // game file, so it is not freed here.
    delete m_pCode;
    m_pCode = nullptr;
    MemoryManager::Free(m_pSourceText);
    m_pSourceText = nullptr;
}

char* CScript::GetText(const CScript* script)
{
    return ZVStrDup(script != nullptr && script->m_pSourceText != nullptr ? script->m_pSourceText : "");
}

void Script_Reset()
{
    for (int32_t i = 0; i < g_ScriptTable.count; ++i) {
        delete g_ScriptTable.scripts[i];
        MemoryManager::Free(g_ScriptTable.names[i]);
    }
    MemoryManager::Free(g_ScriptTable.scripts);
    MemoryManager::Free(g_ScriptTable.names);
    g_ScriptTable.scripts = nullptr;
    g_ScriptTable.names = nullptr;
    g_ScriptTable.count = g_ScriptTable.capacity = 0;
    Script_CallSitesChanged();
}

void Script_FreeAll()
{
    Script_Reset();
}

void Script_SetTable(CScript** scripts, const char* const* names, int32_t count)
{
    // The reset destroys the scripts held so far, so the incoming array must not contain any of
    // them.
    Script_Reset();
    if (count <= 0) return;
    Resize(count);
    for (int32_t i = 0; i < count; ++i) {
        g_ScriptTable.scripts[i] = scripts[i];
        g_ScriptTable.names[i] = scripts[i] != nullptr ? ZVStrDup(names[i]) : nullptr;
        // The script borrows the table's copy of its name, which lives until the next reset.
        if (scripts[i] != nullptr) scripts[i]->m_pName = g_ScriptTable.names[i];
    }
    Script_CallSitesChanged();
}

bool Script_Load(const ChunkBody& body)
{
    Script_Reset();
    uint32_t count;
    // The count must fit the offsets that follow it: a body of 20 bytes has room for (20 - 4) / 4
    // = 4, so a count of 5 is refused. The subtraction is reached only after the first word was
    // read.
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) {
        GameFile_Damaged("SCPT", "script count");
        return false;
    }
    if (count == 0) return true;
    Resize(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        // The result needs no check, because the count test above keeps each offset inside the
        // body.
        body.U32(4 + 4 * i, &offset);
        // A zero offset makes no script but still uses up its index, so later scripts keep their
        // numbers.
        if (offset == 0) continue;
        uint32_t nameRef, codeId;
        const char* name;
        // The ull suffix makes the sum 64 bits wide: an offset of 0xFFFFFFFC gives 0x100000000
        // instead of wrapping to 0.
        if (!GameFile_U32(offset, &nameRef) || !GameFile_U32(offset + 4ull, &codeId) ||
            !GameFile_String(nameRef, &name) || name == nullptr) {
            GameFile_Damaged("SCPT", "script record");
            return false;
        }
        auto* script = new CScript();
        script->m_pName = name;
        script->m_codeId = static_cast<int32_t>(codeId);
        // Without a code chunk (and without compiled code) the second word
        // names the script's source text.
        if (!g_GameFile.codeChunkPresent) {
            const char* source = nullptr;
            if (GameFile_String(codeId, &source) && source != nullptr) script->m_pSourceText = ZVStrDup(source);
        }
        g_ScriptTable.scripts[i] = script;
        g_ScriptTable.names[i] = ZVStrDup(name);
    }
    Script_CallSitesChanged();
    return true;
}

void Script_Prepare()
{
    for (int32_t i = 0; i < g_ScriptTable.count; ++i) {
        CScript* script = g_ScriptTable.scripts[i];
        if (script == nullptr || script->m_codeId < 0) continue;
        // A code id without a code chunk binds only to a compiled function.
        delete script->m_pCode;
        // On a repeated call this replaces the code deleted above, and m_pFunc is taken again from
        // the new object.
        script->m_pCode = new CCode(script->m_codeId);
        script->m_pFunc = script->m_pCode->i_pFunc;
    }
    Script_CallSitesChanged();

    // A game that waits for its debugger takes its breakpoints before any of
    // its code runs.
    if (g_DebuggerLink.waitForDebugger) Debug_AwaitBreakpoints();

    // This runs after the binding loop because initialisation code may call scripts. Each piece
    // gets a temporary code object and its result is dropped.
    for (int32_t i = 0; i < static_cast<int32_t>(g_GameFile.globalInitCount); ++i) {
        const int32_t codeId = GlobalInit_Get(i);
        if (codeId < 0) continue;
        CCode code(codeId);
        RValue result = RValue_Unset();
        Code_Execute(GlobalSelf(), GlobalSelf(), &code, &result);
        RValue_Release(&result);
    }

    if (!(g_GameHeader.infoFlags & kInfoScriptObjects)) return;
    for (int32_t i = 0; i < g_ScriptTable.count; ++i) {
        CScript* script = g_ScriptTable.scripts[i];
        // Code at a non-zero offset lies inside another script's buffer, so only code that starts
        // its buffer is run as top-level code.
        if (script == nullptr || script->m_pCode == nullptr || script->m_pCode->i_offset != 0) continue;
        RValue result = RValue_Unset();
        Script_Perform(i, GlobalSelf(), GlobalSelf(), 0, &result, nullptr);
        RValue_Release(&result);
    }
}

ScriptPerformState g_ScriptPerform;

bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                    RValue* arguments)
{
    // Nested runs overwrite these two globals, so the caller's values are kept here and put back
    // after the call.
    const int32_t savedCount = g_ArgumentCount;
    RValue* const savedArgs = g_Arguments;
    if (!InTable(index)) return false;
    CScript* script = g_ScriptTable.scripts[index];
    // Builtins that run a script chosen at run time nest on the native stack:
    // a script that runs itself through them without end meets this error
    // before the stack ends. The arguments are still the callee's to free.
    if (g_ScriptPerform.depth >= kScriptPerformMaxDepth) {
        // At a depth of 255 one more run may start; at 256 it is refused, before the depth or the
        // argument globals have changed.
        for (int32_t i = 0; i < argc; ++i) RValue_Release(&arguments[i]);
        VMError(VM_CurrentFrame, "Script_Perform :: scripts nested more than %d deep in %s", kScriptPerformMaxDepth,
                g_ScriptTable.names[index] != nullptr ? g_ScriptTable.names[index] : "<undefined>");
        return false;
    }
    CCode* code = script->m_pCode;
    if (code != nullptr && code->i_pVM != nullptr && code->i_pVM->m_size == 0) return true;

    g_ArgumentCount = argc;
    g_Arguments = arguments;
    ++g_ScriptPerform.depth;
    // Code with a VM buffer goes to the interpreter, other code to Code_ExecuteOrError. A script
    // without a code object runs nothing, leaves the result untouched and still counts as success.
    if (code != nullptr && code->i_pVM != nullptr) {
        VM::Exec(code, self, other, result, nullptr, argc, arguments, nullptr);
    } else if (code != nullptr) {
        Code_ExecuteOrError(self, other, code, result);
    }
    --g_ScriptPerform.depth;
    // The arguments are released only now, because the script reads them through g_Arguments while
    // it runs.
    for (int32_t i = 0; i < argc; ++i) RValue_Release(&arguments[i]);
    g_ArgumentCount = savedCount;
    g_Arguments = savedArgs;
    return true;
}

int32_t Script_Count()
{
    return g_ScriptTable.count;
}

int32_t Script_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    // Searching from the end lets the last duplicate win: with the names a, b, a, looking for a
    // gives 2.
    for (int32_t i = g_ScriptTable.count - 1; i >= 0; --i)
        if (g_ScriptTable.names[i] != nullptr && strcmp(g_ScriptTable.names[i], name) == 0) return i;
    return -1;
}

const char* Script_GetName(int32_t index)
{
    return InTable(index) ? g_ScriptTable.names[index] : "<undefined>";
}

CScript* Script_FindEnclosing(const char* name)
{
    // An unknown name gives -1, which Script_Data turns into a huge unsigned index and answers
    // with null.
    CScript* inner = Script_Data(Script_FindByName(name));
    if (inner == nullptr || inner->m_pCode == nullptr) return nullptr;
    const VMBuffer* buffer = inner->m_pCode->i_pVM;
    // Scripts compiled into one piece share a bytecode buffer, so the encloser is the one with the
    // same m_pBuffer and offset 0. A top-level script can therefore find itself, and code without
    // a VM buffer matches nothing.
    for (int32_t i = g_ScriptTable.count - 1; i >= 0; --i) {
        const CScript* s = g_ScriptTable.scripts[i];
        if (s != nullptr && s->m_pCode != nullptr && s->m_pCode->i_offset == 0 && buffer != nullptr &&
            s->m_pCode->i_pVM != nullptr && s->m_pCode->i_pVM->m_pBuffer == buffer->m_pBuffer)
            return g_ScriptTable.scripts[i];
    }
    return nullptr;
}

int32_t Script_GetCodeId(int32_t index)
{
    return InTable(index) ? g_ScriptTable.scripts[index]->m_codeId : -1;
}
