// The code, variable and function chunks: older bytecode is renumbered in
// place, and every variable and function reference is patched with its id by
// walking the occurrence chains that the file supplies. Every link of a
// chain is held to the code chunk before it is read or written.

#include <cstring>

#include "runner/run/chunk_readers.h"
#include "runner/gamefile/code_entries.h"
#include "runner/gamefile/compiled_code.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/foundation/console.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/collision_tree.h"
#include "runner/builtins/game/game_builtins.h"
#include "runner/objects/variable_names.h"


namespace {

// Tells PatchChain how an operand word holds its link: a signed 28-bit distance, a signed 29-bit
// distance, or the whole word.
enum class ChainKind { kVariable, kVariableLegacy, kFunction };

// Used both when the name "arguments" is entered and when a record refers to it, so that the two
// agree.
constexpr int32_t kArgumentsSlot = 10000000;
// The largest id that fits the 28 bits PatchChain writes for a variable; a larger one would lose
// its top bits in the mask.
constexpr int32_t kMaxVariableId = 0x0FFFFFFF;

// Returns false in every case, so that a loader can report and reject in one return statement.
bool Damaged(const char* chunk, const char* what)
{
    GameFile_Damaged(chunk, what);
    return false;
}

// Walks count occurrences from the instruction at image offset first and
// writes value into each one's operand word.
bool PatchChain(const char* chunk, uint32_t first, int32_t count, uint32_t value, ChainKind kind)
{
    GameFileState& g = g_GameFile;
    if (count < 0) return Damaged(chunk, "occurrence count");
    if (count == 0) return true;
    if (count > g.chainBudget) return Damaged(chunk, "more occurrences than the code holds");
    // All chains draw on the same budget, which bounds the total number of patches and not just
    // each chain's own count.
    g.chainBudget -= count;
    const ChunkBody& code = g.code;
    // Signed and 64 bits wide, so that a negative distance can carry it below the start of the
    // code without wrapping; the check at the top of the next turn then catches it.
    int64_t pos = first;
    for (int32_t i = 0; i < count; ++i) {
        // Eight bytes are the instruction word and its operand word. The lower bound is tested
        // first because the subtraction would otherwise go negative and turn into a large unsigned
        // offset.
        if (pos < code.fileOffset || !code.Has(static_cast<uint32_t>(pos - code.fileOffset), 8))
            return Damaged(chunk, "reference chain leaves the code");
        uint8_t* operand = code.data + (pos - code.fileOffset) + 4;
        uint32_t word;
        std::memcpy(&word, operand, 4);
        int32_t distance;
        uint32_t patched;
        // The distance must be taken out before the word is overwritten, since the id lands in the
        // same bits.
        switch (kind) {
        case ChainKind::kVariable:
            // The shift pair extends the sign of the low 28 bits. Word 0xA0000010 gives distance
            // 16 and, with id 5, becomes 0xA0000005; word 0xAFFFFFF0 gives -16.
            distance = static_cast<int32_t>(word << 4) >> 4;
            patched = (word & 0xF0000000u) | (value & 0x0FFFFFFFu);
            break;
        case ChainKind::kVariableLegacy:
            // Here the sign is bit 28, so 0x1FFFFFF0 gives -16.
            distance = static_cast<int32_t>(word << 3) >> 3;
            patched = (word & 0xF0000000u) | (value & 0x0FFFFFFFu);
            break;
        default:
            distance = static_cast<int32_t>(word);
            patched = value;
            break;
        }
        std::memcpy(operand, &patched, 4);
        // The last occurrence's distance is not followed, so it may hold anything, zero included.
        if (i + 1 < count) {
            // A link to itself would patch one word for ever.
            if (distance == 0) return Damaged(chunk, "reference chain loops");
            pos += distance;
        }
    }
    return true;
}

// Reads 12-byte records of name, occurrence count and first offset until fewer than 12 bytes are
// left.
bool VARI_LoadLegacy(const ChunkBody& body)
{
    for (uint32_t pos = 0; body.Has(pos, 12); pos += 12) {
        const char* name;
        int32_t occurrences;
        uint32_t first;
        if (!body.String(pos, &name) || name == nullptr) return Damaged("VARI", "variable name");
        // The loop condition has already shown that the whole record is in the body, so these two
        // reads need no test.
        body.I32(pos + 4, &occurrences);
        body.U32(pos + 8, &first);
        // A builtin variable takes precedence over a name of the game's own, and an unknown name
        // is added rather than refused.
        int32_t id = Variable_BuiltinFind(name);
        if (id < 0) id = Variable_FindOrAddName(name);
        if (id < 0) {
            GameFile_FatalLoadError(false, "Error on load\nUnable to find variable %s\n", name);
            return false;
        }
        if (id > kMaxVariableId) return Damaged("VARI", "variable id");
        if (!PatchChain("VARI", first, occurrences, static_cast<uint32_t>(id), ChainKind::kVariableLegacy)) return false;
    }
    return true;
}

// One function record: the name's id is written along its chain.
bool FunctionRecord(const ChunkBody& body, uint32_t pos)
{
    const char* name;
    int32_t occurrences;
    uint32_t first;
    if (!body.String(pos, &name)) return Damaged("FUNC", "function name");
    // Both callers have made sure that the 12 bytes of the record lie in the body.
    body.I32(pos + 4, &occurrences);
    body.U32(pos + 8, &first);
    int32_t id = -1;
    if (name != nullptr && name[0] != 0) Code_Function_Find(name, &id);
    if (id < 0) {
        GameFile_FatalLoadError(false, "Error on load\nUnable to find function %s\n", name);
        return false;
    }
    // Ids below Builtin_Count index Builtin_Table directly; others must not be looked up there.
    // One reference to a builtin that asks the collision index is enough to note it.
    if (id < Builtin_Count && GameFunctions_AsksCollisionIndex(Builtin_Table[id].Name())) CollisionIndex_NoteAskingCode();
    return PatchChain("FUNC", first, occurrences, static_cast<uint32_t>(id), ChainKind::kFunction);
}

bool FUNC_LoadLegacy(const ChunkBody& body)
{
    for (uint32_t pos = 0; body.Has(pos, 12); pos += 12) {
        if (!FunctionRecord(body, pos)) return false;
    }
    return true;
}

} // namespace

// Renumbers one instruction in place and returns the position of the next. The low five bits of
// the top byte are the opcode and the upper three are kept. Old opcode 18 in word 0x12000000
// becomes 0x15 with relation 2, giving 0x15000200.
uint32_t Code_RemapInstruction(uint8_t* bytecode, uint32_t position)
{
    uint32_t word;
    std::memcpy(&word, bytecode + position, 4);
    const uint32_t top = word >> 24;
    const uint32_t old = top & 0x1F;
    uint32_t opcode;
    if (old == 0) opcode = 0x00;
    else if (old <= 16) opcode = old + 4;
    else if (old <= 22) opcode = 0x15;
    else if (old <= 30) opcode = old - 1;
    else opcode = 0x1F;
    word = (word & 0x00FFFFFFu) | (((top & 0xE0u) | opcode) << 24);
    // The six old comparison opcodes become the one comparison instruction
    // with its relation 1 to 6.
    if (opcode == 0x15) word = (word & 0xFFFF00FFu) | (((old - 16) & 0xFFu) << 8);
    std::memcpy(bytecode + position, &word, 4);

    // Bit 30 is among the kept bits and marks an instruction with operand data. Bits 16 to 19 then
    // give its size: eight bytes for 0 and 3, four for 1, 2 and 4 to 6, none for the rest. A wrong
    // size would make the caller renumber operand data as instructions.
    if ((word & 0x40000000u) == 0) return position + 4;
    switch ((word >> 16) & 0xF) {
    case 0:
    case 3: return position + 12;
    case 1:
    case 2:
    case 4:
    case 5:
    case 6: return position + 8;
    default: return position + 4;
    }
}

// Must run just once over the same code: old opcode 5 becomes 9, and a second pass would turn that
// into 13.
bool Code_RemapOldOpcodes(const ChunkBody&)
{
    if (g_GameHeader.version15) return true;
    for (uint32_t i = 0; i < g_GameFile.codeCount; ++i) {
        CodeChunkEntry entry;
        if (!Code_GetEntry(static_cast<int32_t>(i), &entry)) return Damaged("CODE", "code entry");
        // An operand can carry pos past the end of the entry, so pos is compared with the length
        // before the unsigned subtraction, which would otherwise wrap.
        for (uint32_t pos = 0; pos < entry.length && entry.length - pos >= 4;)
            pos = Code_RemapInstruction(entry.bytecode, pos);
    }
    return true;
}

bool VARI_Load(const ChunkBody& body)
{
    // 32 bytes are the 12-byte head and one 20-byte record; a shorter chunk is accepted and
    // changes nothing.
    if (body.length < 32) return true;
    if (!g_GameHeader.version15) return VARI_LoadLegacy(body);

    uint32_t globals, instances, locals;
    body.U32(0, &globals);
    body.U32(4, &instances);
    body.U32(8, &locals);
    if (instances == 0) instances = 2;
    // The name lists are sized by these counts: hold them to what a file of
    // this size could name.
    const uint32_t limit = g_GameFile.size / 4;
    if (globals > limit || instances > limit) return Damaged("VARI", "variable counts");
    // Every frame gets a locals object of this many slots.
    if (locals > limit) return Damaged("VARI", "local variable count");
    g_VariableLocalsCount = static_cast<int32_t>(locals);
    g_VariableGlobalCount = static_cast<int32_t>(globals);
    g_VariableInstanceCount = static_cast<int32_t>(instances);
    Variable_InitNameTables(globals, instances);
    LoadLogConsole->Output("got %d global variables\n", static_cast<int>(globals));
    LoadLogConsole->Output("got %d instance variables\n", static_cast<int>(instances));
    LoadLogConsole->Output("got %d local variables\n", static_cast<int>(locals));
    Variable_SetInstanceName("arguments", kArgumentsSlot);

    for (uint32_t pos = 12; body.Has(pos, 20); pos += 20) {
        uint32_t nameRef;
        body.U32(pos, &nameRef);
        // A zero reference ends the list, so whatever follows the last record is not read as a
        // variable.
        if (nameRef == 0) break;
        const char* name;
        int32_t kind, slot, occurrences;
        uint32_t first;
        if (!GameFile_String(nameRef, &name)) return Damaged("VARI", "variable name");
        body.I32(pos + 4, &kind);
        body.I32(pos + 8, &slot);
        body.I32(pos + 12, &occurrences);
        body.U32(pos + 16, &first);
        // -6 is the one negative slot let through: "arguments" gets its reserved slot and any
        // other name gets kind -6. For ordinary slots the upper bound stays 100000 below the
        // largest id.
        if (slot == -6) {
            if (std::strcmp(name, "arguments") == 0) {
                kind = -1;
                slot = kArgumentsSlot;
            } else {
                kind = -6;
            }
        } else if (slot < 0 || slot > kMaxVariableId - 100000) {
            return Damaged("VARI", "variable slot");
        }
        const int32_t id = Variable_RegisterName(name, kind, slot);
        if (id < 0) {
            GameFile_FatalLoadError(true, "Error on load\nUnable to find variable %s\n", name);
            return false;
        }
        // The id comes from the registration and not from the file, so the slot check above does
        // not cover it.
        if (id > kMaxVariableId) return Damaged("VARI", "variable id");
        if (!PatchChain("VARI", first, occurrences, static_cast<uint32_t>(id), ChainKind::kVariable)) return false;
    }
    return true;
}

bool FUNC_Load(const ChunkBody& body)
{
    // Compiled code calls builtins without naming them here.
    if (g_pCompiledCodeInfo != nullptr && g_pCompiledCodeInfo->compiledGame != nullptr) CollisionIndex_NoteAskingCode();
    if (!g_GameHeader.version15) return FUNC_LoadLegacy(body);
    uint32_t count;
    // A failed read ends the test at once, so the body has at least four bytes when 4 is
    // subtracted. A body of 40 bytes admits (40 - 4) / 12 = 3 records.
    if (!body.U32(0, &count) || count > (body.length - 4) / 12) return Damaged("FUNC", "function count");
    for (uint32_t i = 0; i < count; ++i) {
        if (!FunctionRecord(body, 4 + 12 * i)) return false;
    }
    const uint32_t locals = 4 + 12 * count;
    // Bytes after the last record hold the code locals; a chunk that ends exactly there has none
    // and still loads.
    if (locals < body.length && !Variable_LoadCodeLocals(body, locals)) return Damaged("FUNC", "code locals");
    return true;
}
