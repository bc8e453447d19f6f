// Code objects: building from the code chunk, binding to compiled functions,
// the global list and code table, line positions, and the text buffers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/compiled_code_info.h"
#include "runner/gamefile/compiled_code.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/run/loader.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/game_file.h"

namespace code_test {

using namespace bc;

namespace {

// Three one-word instructions at byte offsets 0, 4 and 8. The line table in the debug information
// test relies on these offsets.
const uint32_t kReturnSeven[] = {PushI(7), Op(OP_CONV, VT_INT, VT_VARIABLE), Op(OP_RET, VT_VARIABLE)};

// What the game-code module describes when the runner binds it.
CompiledCodeInfo g_moduleInfo{};
// A plain function pointer cannot carry data, so the description to hand over travels through
// g_moduleInfo.
int32_t ModuleInit(CompiledCodeInfo* descriptor)
{
    *descriptor = g_moduleInfo;
    return 0;
}

// Binds a module that fills the runner's descriptor with `info`, as a game
// load does.
void BindModule(const CompiledCodeInfo& info)
{
    // Has to be set before the bind, during which ModuleInit copies it. The copy is shallow: a
    // code table or marker that info points to must stay alive for as long as the test adds and
    // runs code.
    g_moduleInfo = info;
    CompiledCode_SetModule(ModuleInit, nullptr);
    CompiledCode_Bind();
}

// Loads a game with two code entries before each test: index 0 returns 7 and index 1 exits at
// once. Tests that need other code unload this game first.
class CodeObjects : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        gamedata::GameDataBuilder builder;
        gamedata::CodeEntry seven;
        seven.name = "tesl_Script_seven";
        seven.words.assign(std::begin(kReturnSeven), std::end(kReturnSeven));
        seven.locals = 2;
        seven.arguments = 1;
        builder.AddCode(seven);
        gamedata::CodeEntry other;
        other.name = "tesl_Script_other";
        other.words = {Op(OP_EXIT, VT_INT)};
        builder.AddCode(other);
        ASSERT_TRUE(LoadGame(builder));
    }
    // Gives 99 where the bytecode of the same entry gives 7, so the result tells which of the two
    // ran.
    static void Compiled(CInstance*, CInstance*, CCode*, RValue* result) { *result = RValue_Real(99); }
};

} // namespace

TEST_F(CodeObjects, TableAndGlobalList)
{
    const int32_t before = g_TotalCodeBlocks;
    // The return value is the new position in the code table, which need not equal the chunk
    // index: index 5 ends up at position 2.
    EXPECT_EQ(Code_AddCode(0), 0);
    // Index -1 takes up a position but makes no code object. The position stays null, and the
    // block count below rises by 2 for three calls.
    EXPECT_EQ(Code_AddCode(-1), 1);
    EXPECT_EQ(Code_AddCode(5), 2);  // outside the chunk: no bytecode, no name
    EXPECT_EQ(g_TotalCodeBlocks, before + 2);
    EXPECT_EQ(g_ppCodeTable[1], nullptr);
    EXPECT_STREQ(g_ppCodeTable[0]->i_pName, "tesl_Script_seven");
    EXPECT_EQ(g_ppCodeTable[0]->i_locals, 2);
    EXPECT_EQ(g_ppCodeTable[2]->i_pVM, nullptr);
    EXPECT_STREQ(g_ppCodeTable[2]->i_pName, "");
    // New code objects go to the front of the global list.
    EXPECT_EQ(g_pFirstCode, g_ppCodeTable[2]);

    // An object made directly, not through Code_AddCode, with index -1 does not join the list or
    // the count.
    CCode unlisted(-1);
    EXPECT_EQ(g_TotalCodeBlocks, before + 2);
}

TEST_F(CodeObjects, RunsOnTheInterpreterWithoutACompiledFunction)
{
    // The shipped module's descriptor: no compiled game.
    BindModule(CompiledCodeInfo{});
    Code_AddCode(0);
    CCode* code = g_ppCodeTable[0];
    EXPECT_EQ(code->i_pFunc, nullptr);
    RValue result = RValue_Unset();
    Code_Execute(nullptr, nullptr, code, &result);
    EXPECT_EQ(result.val, 7.0);
}

TEST_F(CodeObjects, BindsToACompiledFunctionWhenTheModuleSuppliesOne)
{
    // The second record has a name but no function. The name must then be ignored too, as the last
    // check shows.
    CompiledFunctionRecord records[2] = {{"compiled_seven", &Compiled}, {"none", nullptr}};
    int marker = 0;
    CompiledCodeInfo info{};
    // A non-null pointer tells the runner that there is a compiled game; what it points to does
    // not matter here.
    info.compiledGame = &marker;
    info.codeEntryCount = 2;
    info.codeTable = records;
    // Binding comes before Code_AddCode because a code object gets its compiled function when it
    // is added.
    BindModule(info);
    Code_AddCode(0);
    Code_AddCode(1);
    EXPECT_STREQ(g_ppCodeTable[0]->i_pName, "compiled_seven");
    RValue result = RValue_Unset();
    Code_Execute(nullptr, nullptr, g_ppCodeTable[0], &result);
    EXPECT_EQ(result.val, 99.0);
    // Index 1 has no function in the module: its bytecode entry is used.
    EXPECT_EQ(g_ppCodeTable[1]->i_pFunc, nullptr);
    EXPECT_STREQ(g_ppCodeTable[1]->i_pName, "tesl_Script_other");
}

TEST_F(CodeObjects, DebugInformationGivesSourceAndLineTable)
{
    gamedata::DebugCode first;
    first.source = "return 7;\n";
    // Pairs of bytecode offset and source position: the return at byte 8 belongs to position 7,
    // the digit in the text. Two pairs of 4-byte numbers make the 16 bytes checked below.
    first.lines = {{0, 0}, {8, 7}};
    const auto bytes = gamedata::BuildDebugInfo({first, gamedata::DebugCode{}});
    auto image = std::make_unique<uint8_t[]>(bytes.size());
    memcpy(image.get(), bytes.data(), bytes.size());
    // The image is handed over and must stay loaded while code objects exist, since their line
    // tables point into it.
    DebugInfo_Load(std::move(image), bytes.size());
    Code_AddCode(0);
    Code_AddCode(1);
    const CCode* code = g_ppCodeTable[0];
    EXPECT_STREQ(code->i_pSource, "return 7;\n");
    ASSERT_NE(code->i_pVMDebugInfo, nullptr);
    EXPECT_EQ(code->i_pVMDebugInfo->m_size, 16);
    EXPECT_EQ(Code_FindLineEntry(code->i_pVMDebugInfo, 8)->sourcePosition, 7);
    // The words stay in the debug-information image: not freed with the code.
    EXPECT_TRUE(GameData_Holds(code->i_pVMDebugInfo->m_pBuffer));
    EXPECT_TRUE(GameData_Holds(code->i_pVM->m_pBuffer));
    EXPECT_EQ(g_ppCodeTable[1]->i_pVMDebugInfo, nullptr);
    EXPECT_STREQ(g_ppCodeTable[1]->i_pSource, "");
}

TEST_F(CodeObjects, DamagedDebugInformationGivesNoSourceOrTable)
{
    // Index 0: a line table whose count runs past the image and a text
    // offset beyond it; index 1: a line table that is not word aligned.
    std::vector<uint8_t> dbgi(20, 0), scpt(12, 0);
    // A count of 2 and two offsets from the start of the image. The chunk's data begin at byte 16,
    // so 28 is the word at dbgi + 12, filled with the runaway count below; 31 is not a multiple of
    // 4.
    const uint32_t dbgiWords[] = {2, 28, 31};
    memcpy(dbgi.data(), dbgiWords, sizeof dbgiWords);
    const uint32_t runaway = 1000;
    memcpy(dbgi.data() + 12, &runaway, 4);
    // Two texts: 5000 lies beyond the small image. The later request for source 7 fails for
    // another reason, an index past the count.
    const uint32_t scptWords[] = {2, 5000, 0};
    memcpy(scpt.data(), scptWords, sizeof scptWords);
    const auto bytes = gamedata::BuildFrame({{"DBGI", dbgi}, {"SCPT", scpt}});
    auto image = std::make_unique<uint8_t[]>(bytes.size());
    memcpy(image.get(), bytes.data(), bytes.size());
    DebugInfo_Load(std::move(image), bytes.size());
    // Starts at 99 so that the 0 expected below proves that a failed lookup writes the count.
    uint32_t count = 99;
    EXPECT_EQ(DebugInfo_GetLineTable(0, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DebugInfo_GetLineTable(1, &count), nullptr);
    EXPECT_EQ(DebugInfo_GetLineTable(-1, &count), nullptr);
    EXPECT_EQ(DebugInfo_GetSource(0), nullptr);
    EXPECT_EQ(DebugInfo_GetSource(7), nullptr);
}

TEST_F(CodeObjects, AssembledCodeFromTheFileRunsOnTheInterpreter)
{
    // The code table goes before the game file, because the code objects' bytecode lies inside the
    // loaded file.
    Code_FreeTable();
    Runner_FreeGameFile();
    gamedata::GameDataBuilder builder;
    builder.AddCode(gamedata::AssembleCode("tesl_Script_product", R"(
        push.i 4242
        conv.i.v
        ret.v
    )"));
    ASSERT_TRUE(LoadGame(builder));
    ASSERT_EQ(CodeChunk_Count(), 1);
    Code_AddCode(0);
    RValue result = RValue_Unset();
    Code_Execute(nullptr, nullptr, g_ppCodeTable[0], &result);
    // conv.i.v turns an int32 into a value of kind real, so no integer kind is seen here.
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(REAL_RValue_Ex(&result), 4242.0);
}

TEST_F(CodeObjects, StringConstantsComeFromTheGamesStringTable)
{
    Code_FreeTable();
    Runner_FreeGameFile();
    gamedata::GameDataBuilder builder;
    // Each execution makes a record of its own: the concatenation releases
    // both and the result holds a third.
    builder.AddCode(gamedata::AssembleCode("tesl_Script_greeting", R"(
        push.s "hello, "
        push.s "world"
        add.s.s
        conv.s.v
        ret.v
    )"));
    ASSERT_TRUE(LoadGame(builder));
    Code_AddCode(0);
    // The second run shows that the first did not use up the string constants.
    for (int run = 0; run < 2; ++run) {
        RValue result = RValue_Unset();
        Code_Execute(nullptr, nullptr, g_ppCodeTable[0], &result);
        ASSERT_EQ(result.kind, VALUE_STRING);
        EXPECT_STREQ(result.pRefString->Text(), "hello, world");
        RValue_Release(&result);
    }
}

TEST_F(CodeObjects, OldExecSwitchesCodeOff)
{
    CCode code(-1);
    code.i_kind = 3;
    code.i_value = RValue_Real(2.5);
    // A start value other than 2.5, the code's constant, makes it visible whether the result was
    // written.
    RValue result = RValue_Real(1.0);
    g_Startup.codeEnabled = false;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &code, &result));
    // The switch is global, so it is put back before anything else can run with code turned off.
    // The check above is a non-fatal one, so this line is reached even if it fails.
    g_Startup.codeEnabled = true;
    EXPECT_EQ(result.val, 1.0) << "nothing ran";
}

TEST_F(CodeObjects, ConstantCodeGivesItsValue)
{
    // Kind 3 is constant code: it needs no bytecode, and executing it hands out i_value.
    CCode code(-1);
    code.i_kind = 3;
    code.i_value = RValue_Real(2.5);
    RValue result = RValue_Unset();
    Code_Execute(nullptr, nullptr, &code, &result);
    EXPECT_EQ(result.val, 2.5);
}

TEST(LineNumbers, CountsNewlinesOrFollowsTheLineMarker)
{
    const std::string text = "a\nb\nc\n#line tesl_Object_Ball_Step_3 5\nx\ny = z;\n";
    struct Case {
        int32_t position;
        int32_t line;
        const char* section;  // null: none
    };
    const Case cases[] = {
        {0, 1, nullptr},
        {static_cast<int32_t>(text.find('c')), 3, nullptr},
        {static_cast<int32_t>(text.find('x')), 5, "tesl_Object_Ball_Step_3"},
        {static_cast<int32_t>(text.find('y')), 6, "tesl_Object_Ball_Step_3"},
        {100000, 7, "tesl_Object_Ball_Step_3"},  // beyond the text: from its last byte, the final newline
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The bytecode offset is 0 in every case; the source position alone decides the line.
        VMLineEntry entry{0, c.position};
        char* name = nullptr;
        EXPECT_EQ(Code_GetLineNumber(&entry, text.c_str(), &name), c.line);
        if (c.section == nullptr) EXPECT_EQ(name, nullptr);
        else EXPECT_STREQ(name, c.section);
        // The name is a heap copy that belongs to the caller. Where there is no marker it is still
        // null, which free accepts.
        free(name);
    }
    EXPECT_EQ(Code_GetLineNumber(nullptr, text.c_str(), nullptr), -1);
}

TEST(LineNumbers, SourceLineIsCutAfter255Bytes)
{
    // Position 3 is the c of the short text. In the long lines it falls in the middle, and the
    // result must still begin at the start of the line.
    VMLineEntry entry{0, 3};
    EXPECT_STREQ(Code_GetSourceLine(&entry, "ab\ncd\nef"), "cd");
    EXPECT_STREQ(Code_GetSourceLine(nullptr, "x"), "<unknown source line>");
    const std::string longLine = std::string(300, 'q');
    EXPECT_EQ(std::string(Code_GetSourceLine(&entry, longLine.c_str())), std::string(255, 'q'));
    // A two-byte character that reaches byte 255 is kept whole.
    const std::string wide = std::string(254, 'q') + "\xC3\xA9" + "zz";
    // 254 bytes and a two-byte character make 256: the limit falls between its two bytes, so the
    // result runs one byte over instead of ending in half a character.
    EXPECT_EQ(std::string(Code_GetSourceLine(&entry, wide.c_str())), std::string(254, 'q') + "\xC3\xA9");
}

TEST(LineNumbers, LineEntryIsTheLastAtOrBeforeTheOffset)
{
    // Pairs of offset and position, sorted by offset. Offset 12 lies between 8 and 16 and takes
    // the entry for 8, position 20; offset 16 matches exactly and gives 30.
    const int32_t table[] = {0, 10, 8, 20, 16, 30};
    VMBuffer lines;
    lines.m_size = sizeof table;
    lines.m_pBuffer = static_cast<uint8_t*>(MemoryManager::AllocCleared(sizeof table, true));
    memcpy(lines.m_pBuffer, table, sizeof table);
    EXPECT_EQ(Code_FindLineEntry(&lines, 12)->sourcePosition, 20);
    EXPECT_EQ(Code_FindLineEntry(&lines, 16)->sourcePosition, 30);
    EXPECT_EQ(Code_FindLineEntry(nullptr, 0), nullptr);
}

class ErrorPosition : public BytecodeTest {};

TEST_F(ErrorPosition, InterpreterErrorNamesTheCodeAndItsLine)
{
    const std::string source = "a\n#line tesl_Script_test 5\nx\ny = arr[40000]\n";
    // The push takes two words, so the break that checks the index starts at byte 8. The line
    // table below maps that offset to the y in the source.
    auto code = MakeCode(Concat({{Op(OP_PUSH, VT_INT), 40000, Op(OP_BREAK, VT_IMMEDIATE, 0, -1)}, ReturnInt()}));
    const int32_t table[] = {0, 0, 8, static_cast<int32_t>(source.find('y'))};
    code->i_pVMDebugInfo = new VMBuffer();
    code->i_pVMDebugInfo->m_size = sizeof table;
    code->i_pVMDebugInfo->m_pBuffer = static_cast<uint8_t*>(MemoryManager::AllocCleared(sizeof table, true));
    memcpy(code->i_pVMDebugInfo->m_pBuffer, table, sizeof table);
    // The code object borrows this text. source is declared before code and so is destroyed after
    // it.
    code->i_pSource = source.c_str();
    RValue result = RValue_Unset();
    VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    EXPECT_TRUE(Reported("Array index must be < 32000"));
    EXPECT_TRUE(Reported(" at tesl_Script_test (line 6) - y = arr[40000]\n"));
}

TEST(TextBuffers, PrintfAppendsAndReserveGrows)
{
    CCharBuffer chars;
    chars.Printf("%s=%d", "a", 1);
    chars.Printf(";%s", "bc");
    EXPECT_STREQ(chars.m_pData, "a=1;bc");
    EXPECT_EQ(chars.m_length, 6);
    // Capacity must exceed the length to leave room for the terminating zero.
    EXPECT_GT(chars.m_capacity, chars.m_length);

    CStrBuffer strs;
    // Reserve gives the place to write at but does not change the length; the caller sets m_length
    // once the bytes are in.
    char* at = strs.Reserve(10);
    // Copies 11 bytes, the ten digits and their zero: Reserve(10) includes room for the
    // terminator.
    memcpy(at, "0123456789", 11);
    strs.m_length = 10;
    // Growing may move the data, so the old pointer is replaced by the new one, which again points
    // just past the 10 bytes in use.
    at = strs.Reserve(20);
    EXPECT_EQ(at, strs.m_pData + 10);
    // 10 bytes in use, 20 reserved and 1 for the terminator.
    EXPECT_GE(strs.m_capacity, 31);
    EXPECT_EQ(std::string(strs.m_pData, 10), "0123456789");
}

} // namespace code_test
