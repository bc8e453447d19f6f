#include "runner/interpreter/scripts.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/core/chunk_readers.h"
#include "runner/core/game_data.h"

// interim: replaced by the script table of CScript records bound to their
// code objects.

namespace {

struct ScriptEntry {
    std::string name;
    int32_t codeId;
};
std::vector<std::optional<ScriptEntry>> g_scripts;

} // namespace

void Script_Reset() { g_scripts.clear(); }

bool Script_Load(const ChunkBody& body)
{
    Script_Reset();
    uint32_t count;
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) {
        GameFile_Damaged("SCPT", "script count");
        return false;
    }
    g_scripts.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset, nameRef, codeId;
        body.U32(4 + 4 * i, &offset);
        if (offset == 0) continue;
        const char* name;
        if (!GameFile_U32(offset, &nameRef) || !GameFile_U32(offset + 4ull, &codeId) ||
            !GameFile_String(nameRef, &name) || name == nullptr) {
            GameFile_Damaged("SCPT", "script record");
            return false;
        }
        g_scripts[i] = ScriptEntry{name, static_cast<int32_t>(codeId)};
    }
    return true;
}

int32_t Script_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = g_scripts.size(); i-- > 0;) {
        if (g_scripts[i] && g_scripts[i]->name == name) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t Script_Count() { return static_cast<int32_t>(g_scripts.size()); }

int32_t Script_GetCodeId(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_scripts.size() || !g_scripts[index]) return -1;
    return g_scripts[index]->codeId;
}
