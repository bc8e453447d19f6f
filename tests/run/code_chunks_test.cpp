// The header, string, code, variable and function chunks: layouts by
// bytecode version and the patching of the reference chains.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "runner/gamefile/game_header.h"
#include "runner/world/room_table.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/objects/variable_names.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"

namespace code_chunks_test {

namespace {

using gamedata::CodeEntry;
using gamedata::GameDataBuilder;

// Copies through memcpy, so the bytecode needs no particular alignment. The index is not checked:
// it must stay below e.length / 4.
uint32_t Word(const CodeChunkEntry& e, uint32_t index)
{
    uint32_t w;
    std::memcpy(&w, e.bytecode + 4 * index, 4);
    return w;
}

CodeChunkEntry Entry(int index)
{
    CodeChunkEntry e{};
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
    // returning void. A failed lookup is therefore reported but the test goes on with this entry,
    // which is why it starts zeroed.
    EXPECT_TRUE(Code_GetEntry(index, &e));
    return e;
}

// Two code entries reading variables of several kinds.
GameDataBuilder VariableGame()
{
    GameDataBuilder b;
    CodeEntry first;
    first.name = "tesl_first";
    // Instructions stand at words 0, 2, 4 and 6, and the operands the loader patches at words 1, 3
    // and 5.
    first.words = {words::PushVar(-1), words::kVarOperand, words::PushVar(-5), words::kVarOperand, words::PushVar(-1),
                   words::kVarOperand, words::kExit};
    // The number in a reference is the word of the instruction, not of its operand: {2, "score"}
    // belongs to the push at word 2, and its id is later read from word 3.
    first.variables = {{0, "speed_x", gamedata::kVarInstance}, {2, "score", gamedata::kVarGlobal},
                       {4, "speed_x", gamedata::kVarInstance}};
    first.locals = 3;
    first.arguments = 2;
    CodeEntry second;
    second.name = "tesl_second";
    second.words = {words::PushVar(-1), words::kVarOperand, words::PushVar(-1), words::kVarOperand, words::kExit};
    // speed_x is used in both entries, so its references have to be patched across an entry
    // boundary. The name arguments is marked as a built-in here, yet it ends up with an instance
    // slot.
    second.variables = {{0, "speed_x", gamedata::kVarInstance}, {2, "arguments", gamedata::kVarBuiltin}};
    b.AddCode(first);
    b.AddCode(second);
    b.AddRoom("rm");
    return b;
}

TEST(HeaderChunk, FieldsLoadByVersion)
{
    GameDataBuilder b;
    // Must be a reference: with a copy the settings below would never reach the builder.
    auto& h = b.Header();
    h.gameName = "Orchard";
    h.configName = "Release";
    h.displayName = "Orchard Deluxe";
    h.gameId = 4242;
    h.lastInstanceId = 100123;
    h.width = 800;
    h.height = 600;
    h.infoFlags = kInfoNoExternalFunctions | kInfoKeepAspect;
    h.gameSpeed = 45.0f;
    h.featureMask = 0x4;
    ASSERT_TRUE(LoadGame(b));
    const auto& g = g_GameHeader;
    EXPECT_EQ(g.gameName, "Orchard");
    EXPECT_EQ(g.configName, "Release");
    EXPECT_EQ(g.displayName, "Orchard Deluxe");
    EXPECT_EQ(g.gameId, 4242);
    EXPECT_EQ(g.lastInstanceId, 100123);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_TRUE(g.externalFunctionsOff);
    // This flag, version15 and formatNumber are not set above. They follow from the version fields
    // the builder fills in by default.
    EXPECT_TRUE(g.newFormat);
    EXPECT_TRUE(g.version15);
    EXPECT_EQ(g.formatNumber, 800);
    EXPECT_EQ(g.featureMask, 0x4u);
    EXPECT_FLOAT_EQ(g.gameSpeed, 45.0f);
}

TEST(HeaderChunk, OldVersionsHaveEveryFeatureAndNoNewFormat)
{
    struct Case {
        int version;
        bool hasSize;
    };
    // Version 7 is the one case whose header carries no window size; the other cases lie on both
    // sides of version 12, where the feature mask begins.
    for (Case c : {Case{7, false}, Case{9, true}, Case{11, true}, Case{13, true}, Case{14, true}}) {
        SCOPED_TRACE(c.version);
        GameDataBuilder b;
        b.Header().bytecodeVersion = static_cast<uint8_t>(c.version);
        b.Header().major = 1;
        b.Header().featureMask = 0x1;
        b.Header().width = 320;
        b.AddRoom("a");
        b.AddRoom("b");
        // The order is the reverse of the order of adding, so a loader that ignored it would give
        // room 0 at position 0 and fail the last check.
        b.Header().roomOrder = {1, 0};
        ASSERT_TRUE(LoadGame(b));
        EXPECT_FALSE(g_GameHeader.newFormat);
        EXPECT_FALSE(g_GameHeader.version15);
        // Before version 12 the stored 0x1 is not used and all 64 bits are set, so versions 7, 9
        // and 11 expect every feature, while 13 and 14 expect 0x1.
        EXPECT_EQ(g_GameHeader.featureMask, c.version >= 12 ? 0x1u : ~0ull);
        EXPECT_EQ(g_GameHeader.width, c.hasSize ? 320 : 0);
        EXPECT_EQ(RoomOrder_Get(0), 1);
    }
}

TEST(HeaderChunk, OldHeaderTagsSetFormat700)
{
    auto bytes = VariableGame().Build();
    // Offset 8 lies behind the file's own four-byte tag and four-byte length, where the tag of the
    // first chunk stands. Only the tag changes; the chunk's contents stay as built.
    std::memcpy(bytes.data() + 8, "GEN7", 4);
    ASSERT_TRUE(LoadGameBytes(bytes));
    EXPECT_EQ(g_GameHeader.formatNumber, 700);
}

TEST(CodeChunk, EntriesCarryTheirCountsAndBytecode)
{
    auto b = VariableGame();
    ASSERT_TRUE(LoadGame(b));
    const CodeChunkEntry e = Entry(0);
    EXPECT_STREQ(e.name, "tesl_first");
    // The length counts bytes: seven words make 28.
    EXPECT_EQ(e.length, 7u * 4);
    EXPECT_EQ(e.locals, 3);
    EXPECT_EQ(e.arguments, 2);
    EXPECT_EQ(Word(e, 6), words::kExit);
    CodeChunkEntry none;
    // The game has two entries, so 2 is the first index past the end. After a failed lookup the
    // uninitialised entry must not be read.
    EXPECT_FALSE(Code_GetEntry(2, &none));
    EXPECT_FALSE(Code_GetEntry(-1, &none));
}

TEST(VariableChunk, ChainsArePatchedWithSlotIds)
{
    ConsoleCapture console;
    ASSERT_TRUE(LoadGame(VariableGame()));
    const CodeChunkEntry first = Entry(0), second = Entry(1);
    // speed_x is instance slot 0, score global slot 0: both id 100000; the
    // reference kind in the top bits stays.
    EXPECT_EQ(Word(first, 1), 0xA0000000u | 100000);
    // score gets the same id as speed_x because instance and global slots are numbered separately.
    // The id alone does not tell them apart; the pushes differ, with -5 for the global and -1 for
    // the instance variable.
    EXPECT_EQ(Word(first, 3), 0xA0000000u | 100000);
    EXPECT_EQ(Word(first, 5), 0xA0000000u | 100000);
    EXPECT_EQ(Word(second, 1), 0xA0000000u | 100000);
    EXPECT_EQ(Variable_FindInstanceSlot("speed_x"), 0);
    EXPECT_EQ(Variable_FindGlobalSlot("score"), 0);
}

TEST(VariableChunk, AnEmptyNameIsAVariableLikeAnyOther)
{
    // The empty text hashes to 0, the name tables' empty marker: the name must
    // still be stored, found and kept apart from its neighbours.
    GameDataBuilder b;
    CodeEntry code;
    code.name = "tesl_empty";
    code.words = {words::PushVar(-1), words::kVarOperand, words::PushVar(-5), words::kVarOperand,
                  words::PushVar(-1), words::kVarOperand, words::kExit};
    code.variables = {{0, "", gamedata::kVarInstance}, {2, "", gamedata::kVarGlobal},
                      {4, "speed_x", gamedata::kVarInstance}};
    b.AddCode(code);
    b.AddRoom("rm");
    ConsoleCapture console;
    ASSERT_TRUE(LoadGame(b));
    EXPECT_EQ(Variable_FindInstanceSlot(""), 0);
    EXPECT_EQ(Variable_FindGlobalSlot(""), 0);
    // Slot 1 rather than 0 shows that the empty name took up a slot of its own.
    EXPECT_EQ(Variable_FindInstanceSlot("speed_x"), 1);
    EXPECT_EQ(Word(Entry(0), 5), 0xA0000000u | 100001);
    // EXPECT_STREQ tells a null pointer from an empty text, so the lookup has to find the name and
    // not just come back with nothing.
    EXPECT_STREQ(Variable_GetName("code", -1, 100000), "");
}

TEST(VariableChunk, ArgumentsIsInstanceSlot10000000)
{
    // The name takes instance slot 10000000, so its references read the id
    // of that slot like every other instance variable: slot + 100000.
    ASSERT_TRUE(LoadGame(VariableGame()));
    // The sum is 10100000, which still fits below the top four bits that hold the reference kind.
    EXPECT_EQ(Word(Entry(1), 3), 0xA0000000u | (10000000 + 100000));
    EXPECT_EQ(Variable_FindInstanceSlot("arguments"), 10000000);
}

TEST(VariableChunkDeathTest, UnknownBuiltinVariableIsFatal)
{
    GameDataBuilder b;
    CodeEntry code;
    code.name = "tesl_x";
    code.words = {words::PushVar(-1), words::kVarOperand};
    code.variables = {{0, "no_such_builtin", gamedata::kVarBuiltin}};
    b.AddCode(code);
    const auto bytes = b.Build();
    // The load ends the process, so it runs in a child that must exit with code 1. The pattern is
    // matched against the child's stderr, which is why the sink sends the console text there.
    EXPECT_EXIT(
        {
            Console_SetSink([](const char* t, void*) { fputs(t, stderr); }, nullptr);
            LoadGameBytes(bytes);
        },
        testing::ExitedWithCode(1), "Unable to find variable no_such_builtin");
}

TEST(VariableChunk, OlderFilesKnowVariablesByName)
{
    auto b = VariableGame();
    b.Header().bytecodeVersion = 14;
    ASSERT_TRUE(LoadGame(b));
    const CodeChunkEntry first = Entry(0), second = Entry(1);
    // Names are numbered in order of their records: speed_x, score, arguments.
    EXPECT_EQ(Word(first, 1) & 0x0FFFFFFF, 100000u);
    // In version 14 instance and global names share one numbering, so score comes second with
    // 100001 instead of starting again at 100000.
    EXPECT_EQ(Word(first, 3) & 0x0FFFFFFF, 100001u);
    EXPECT_EQ(Word(second, 1) & 0x0FFFFFFF, 100000u);
    // Here arguments is simply the third name and does not get the special slot 10000000.
    EXPECT_EQ(Word(second, 3) & 0x0FFFFFFF, 100002u);
}

// Builds a game whose code entry 0 calls the callee twice, so its reference chain has two links,
// with operands at words 1 and 3. Entry 1 is the body of the only script, helper. Any other callee
// resolves only if a function of that name is registered.
GameDataBuilder CallGame(const char* callee)
{
    GameDataBuilder b;
    CodeEntry code;
    code.name = "tesl_caller";
    code.words = {words::Call(0), 0, words::Call(1), 0, words::kExit};
    code.functions = {{0, callee}, {2, callee}};
    b.AddCode(code);
    CodeEntry body;
    body.name = "tesl_Script_helper";
    body.words = {words::kExit};
    b.AddCode(body);
    b.AddScript("helper", 1);
    return b;
}

TEST(FunctionChunk, ScriptsResolveAbove100000)
{
    // The same calls must resolve in the newer and the older layout of the function records.
    for (int version : {17, 14}) {
        SCOPED_TRACE(version);
        auto b = CallGame("helper");
        b.Header().bytecodeVersion = static_cast<uint8_t>(version);
        ASSERT_TRUE(LoadGame(b));
        const CodeChunkEntry e = Entry(0);
        // helper is script 0, so its id is 0 + 100000, in both operands of the chain.
        EXPECT_EQ(Word(e, 1), 100000u);
        EXPECT_EQ(Word(e, 3), 100000u);
    }
}

TEST(FunctionChunk, CodeLocalsFollowTheRecords)
{
    auto b = CallGame("helper");
    b.AddCodeLocals("tesl_caller", {"i", "total"});
    ASSERT_TRUE(LoadGame(b));
    EXPECT_STREQ(Variable_GetLocalName("tesl_caller", 1), "total");
    // Two locals were named, so index 2 is the first without a name and gives null.
    EXPECT_EQ(Variable_GetLocalName("tesl_caller", 2), nullptr);
}

TEST(FunctionChunkDeathTest, UnknownFunctionIsFatal)
{
    const auto bytes = CallGame("no_such_function").Build();
    EXPECT_EXIT(
        {
            Console_SetSink([](const char* t, void*) { fputs(t, stderr); }, nullptr);
            LoadGameBytes(bytes);
        },
        testing::ExitedWithCode(1), "Error on load\nUnable to find function no_such_function\n");
}

// In a game started by a game change the load fails and the game ends
// (state -100); the process goes on.
TEST(FunctionChunk, UnknownFunctionEndsAGameStartedByAGameChange)
{
    const auto bytes = CallGame("no_such_function").Build();
    GameChangedFlag = true;
    GameStateCode = GAME_STATE_RUNNING;
    // EXPECT and not ASSERT: a fatal failure would leave the test before the two globals are put
    // back, and later tests in this process would start with them changed.
    EXPECT_FALSE(LoadGameBytes(bytes));
    EXPECT_EQ(GameStateCode, GAME_STATE_END);
    GameChangedFlag = false;
    GameStateCode = GAME_STATE_RUNNING;
}

TEST(CodeChunk, OldComparisonOpcodesBecomeSetWithTheirRelation)
{
    GameDataBuilder b;
    b.Header().bytecodeVersion = 14;
    CodeEntry code;
    code.name = "tesl_compare";
    // Old opcodes 17..22 with double operands, then an old push (opcode 0x40
    // with an operand of type 0: 12 bytes) whose operand words look like old
    // comparisons and must be left alone, then old opcode 1.
    for (uint32_t old = 17; old <= 22; ++old) code.words.push_back((old << 24) | 0x00000000u);
    code.words.push_back(0x40000000u);
    // Read as an instruction this word would be old opcode 17. A conversion that went word by
    // word, without skipping operands, would change it.
    code.words.push_back(0x11000000u);
    code.words.push_back(0x12000000u);
    code.words.push_back(0x01000000u);
    b.AddCode(code);
    ASSERT_TRUE(LoadGame(b));
    const CodeChunkEntry e = Entry(0);
    for (uint32_t i = 0; i < 6; ++i) {
        // The new opcode is the same for all six, and the relation moves to the second-lowest
        // byte: old opcode 17 gives 1 and 22 gives 6.
        EXPECT_EQ(Word(e, i) >> 24, 0x15u);
        EXPECT_EQ((Word(e, i) >> 8) & 0xFF, i + 1);
    }
    EXPECT_EQ(Word(e, 6), 0x40000000u);
    EXPECT_EQ(Word(e, 7), 0x11000000u);
    EXPECT_EQ(Word(e, 8), 0x12000000u);
    // Old opcode 1 becomes 5. That it is converted at all shows the walk resumed right after the
    // 12-byte push.
    EXPECT_EQ(Word(e, 9), 0x05000000u);
}

TEST(StringChunk, StringConstantsAreIndicesIntoTheTable)
{
    GameDataBuilder b;
    CodeEntry code;
    code.name = "tesl_text";
    code.words = {words::PushString(), 0, words::kExit};
    code.strings = {{0, "hello"}};
    b.AddCode(code);
    ASSERT_TRUE(LoadGame(b));
    // The index depends on which other texts the table holds, so the test looks the text up
    // instead of expecting a fixed number.
    EXPECT_STREQ(Code_GetString(static_cast<int32_t>(Word(Entry(0), 1))), "hello");
    EXPECT_EQ(Code_GetString(-1), nullptr);
    EXPECT_EQ(Code_GetString(100000), nullptr);
}

TEST(GlobalInitChunk, ListsCodeIndices)
{
    auto b = CallGame("helper");
    b.AddGlobalInit(1);
    ASSERT_TRUE(LoadGame(b));
    EXPECT_EQ(GlobalInit_Get(0), 1);
    // Past the end the answer is -1, since 0 would be a valid code index.
    EXPECT_EQ(GlobalInit_Get(1), -1);
}

} // namespace

namespace {

// Only registered, never run: loading resolves the names and calls nothing.
void NoOp(RValue&, CInstance*, CInstance*, int, RValue*) {}

TEST(FunctionChunk, BuiltinsResolveToTheirIndexAndScriptsWin)
{
    // Emptying the registry first makes the indices predictable: first_builtin is 0, helper 1 and
    // show_it 2.
    Code_Function_FreeAll();
    Code_Function_Add("first_builtin", NoOp, 0, false);
    Code_Function_Add("helper", NoOp, 0, false);  // a script of the game has this name too
    Code_Function_Add("show_it", NoOp, 1, false);
    auto b = CallGame("helper");
    CodeEntry code;
    code.name = "tesl_builtin_call";
    code.words = {words::Call(1), 0, words::kExit};
    code.functions = {{0, "show_it"}};
    b.AddCode(code);
    ASSERT_TRUE(LoadGame(b));
    // The script's id, not index 1 of the builtin with the same name.
    EXPECT_EQ(Word(Entry(0), 1), 100000u);
    // CallGame already added entries 0 and 1, so the code added here is entry 2. Its call gets the
    // plain registry index, without an offset.
    EXPECT_EQ(Word(Entry(2), 1), 2u);
}

} // namespace

} // namespace code_chunks_test
