/*
 * Checks the tables that tie variable names to slots, and to the ids scripts carry, which are the
 * slot plus 100000. The tests register names by kind (-5 global, -1 instance), then look them up
 * both ways: name to slot, and scope with id back to name. The tables, the header flags, the
 * global object and the running frame are all program-wide state, so the order of set-up calls
 * decides what a lookup sees. For locals, a small game image and a chunk body that points into it
 * are built byte by byte and then loaded.
 */
#include "runner/objects/variable_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/object_base.h"
#include "runner/foundation/memory_manager.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/vm.h"
#include "runner/run/loader.h"

namespace variable_names_test {

namespace {

struct VariableNames : testing::Test {
    void SetUp() override
    {
        // Both header fields are set again for each test because some tests change them and end
        // without restoring them.
        g_GameHeader.version15 = true;
        g_GameHeader.infoFlags = 0;
        // The first number is the global count and the second the instance count, so slots 0 to 3
        // fit in either list at the start.
        Variable_InitNameTables(4, 4);
    }
};

TEST_F(VariableNames, RegisteredNamesMapToSlotPlus100000AndBack)
{
    EXPECT_EQ(Variable_RegisterName("score", -5, 3), 100003);
    EXPECT_EQ(Variable_RegisterName("hp", -1, 1), 100001);
    EXPECT_EQ(Variable_RegisterName("tmp", -7, 0), 100000) << "other kinds record nothing";

    EXPECT_EQ(Variable_FindGlobalSlot("score"), 3);
    EXPECT_EQ(Variable_FindInstanceSlot("hp"), 1);
    EXPECT_EQ(Variable_FindGlobalSlot("hp"), -1);
    EXPECT_EQ(Variable_FindInstanceSlot("score"), -1);
    EXPECT_EQ(Variable_FindInstanceSlot("tmp"), -1);

    EXPECT_STREQ(Variable_GetName("code", -5, 100003), "score");
    EXPECT_STREQ(Variable_GetName("code", -1, 100001), "hp");
    // A scope as large as 100005 reads the instance names, while the small scope 5 used in a later
    // test reads as unknown.
    EXPECT_STREQ(Variable_GetName("code", 100005, 100001), "hp") << "an instance id as scope";
    EXPECT_STREQ(Variable_GetAnyName("code", -1, 100001), "hp");

    // Kind -6 only looks names up: global, then instance.
    EXPECT_EQ(Variable_RegisterName("score", -6, 0), 100003);
    // The slot argument 0 plays no part for this kind: hp answers with the slot 1 it was given
    // under kind -1, hence 100001.
    EXPECT_EQ(Variable_RegisterName("hp", -6, 0), 100001);
    EXPECT_EQ(Variable_RegisterName("nothing", -6, 0), -1);
}

TEST_F(VariableNames, NamesAreCopies)
{
    // A writable array, so the caller's text can be overwritten in place; the replacement has the
    // same five letters and fits. A table that kept only the pointer would now know the name as
    // xxxxx.
    char name[] = "speed";
    Variable_RegisterName(name, -1, 2);
    std::strcpy(name, "xxxxx");
    EXPECT_EQ(Variable_FindInstanceSlot("speed"), 2);
    EXPECT_STREQ(Variable_GetName("code", -1, 100002), "speed");
}

// Name to slot and slot to name can disagree: both names lead to slot 1, but id 100001 reads back
// as the one registered last.
TEST_F(VariableNames, ASlotNamedTwiceKeepsBothNamesFindable)
{
    Variable_RegisterName("first", -1, 1);
    Variable_RegisterName("second", -1, 1);
    EXPECT_EQ(Variable_FindInstanceSlot("first"), 1);
    EXPECT_EQ(Variable_FindInstanceSlot("second"), 1);
    EXPECT_STREQ(Variable_GetName("code", -1, 100001), "second");
}

TEST_F(VariableNames, AnInstanceSlotBeyondTheListIsStillFound)
{
    EXPECT_EQ(Variable_RegisterName("far", -1, 50), 100050);
    EXPECT_EQ(Variable_FindInstanceSlot("far"), 50);
    EXPECT_STREQ(Variable_GetName("code", -1, 100050), "far") << "named through the map";
    // This sets a slot directly, without an id coming back. A list indexed by slot would need over
    // ten million entries to reach it.
    Variable_SetInstanceName("arguments", 10000000);
    EXPECT_EQ(Variable_FindInstanceSlot("arguments"), 10000000);
}

TEST_F(VariableNames, UnknownIdsAndScopesReadAsUnknown)
{
    // Slot 1 is named in both lists, so when id 100001 fails below under scopes -2 and 5, the
    // scope alone is the cause.
    Variable_RegisterName("hp", -1, 1);
    Variable_RegisterName("score", -5, 1);
    struct Case {
        int32_t scope, id;
    };
    // In order: two scopes that name no table, an id below 100000, a global slot without a name,
    // an instance slot past the list of four, and a local while no locals are loaded.
    for (const Case& c : {Case{-2, 100001}, Case{5, 100001}, Case{-1, 99999}, Case{-5, 100003}, Case{-1, 100009},
                          Case{-7, 100000}}) {
        EXPECT_STREQ(Variable_GetName("code", c.scope, c.id), "<unknown variable>") << c.scope << " " << c.id;
    }
    // Variable_GetAnyName takes ids below 100000 as built-in variables, so its fallback text
    // differs from the one Variable_GetName gives for 99999.
    EXPECT_STREQ(Variable_GetAnyName("code", -1, 5), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_GetAnyName("code", -1, -3), "<unknown built-in variable>");
}

TEST_F(VariableNames, NamesAddedAtRunTimeFillTheFirstEmptyEntry)
{
    ZVObjectBase* object = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
    // Naming slots 0 and 2 leaves a hole at 1. The names added next must take 1, then 3, then 4,
    // which is one past the four entries made by the fixture.
    Variable_RegisterName("a", -1, 0);
    Variable_RegisterName("c", -1, 2);
    EXPECT_EQ(Variable_FindOrAddSlot(object, "b"), 1) << "the gap below the used length";
    EXPECT_EQ(Variable_FindOrAddSlot(object, "d"), 3);
    EXPECT_EQ(Variable_FindOrAddSlot(object, "e"), 4) << "past the capacity: the list grows";
    EXPECT_EQ(Variable_FindOrAddSlot(object, "b"), 1) << "a known name keeps its slot";
    EXPECT_EQ(Variable_FindInstanceSlot("e"), 4);
    EXPECT_STREQ(Variable_GetName("code", -1, 100004), "e");
    ZVObjectBase::Free(object);
}

TEST_F(VariableNames, TheGlobalObjectUsesGlobalNamesOnlyWithoutScriptObjects)
{
    ZVObjectBase* global = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
    g_pGlobal = global;
    Variable_RegisterName("score", -5, 0);
    EXPECT_EQ(Variable_FindOrAddSlot(global, "score"), 0);
    EXPECT_EQ(Variable_FindOrAddSlot(global, "lives"), 1);
    EXPECT_EQ(Variable_FindGlobalSlot("lives"), 1);
    EXPECT_EQ(Variable_FindInstanceSlot("lives"), -1);

    // The flag takes effect on the next call, with no new tables. The name score was registered
    // while it was off and left no mark among the instance names, so coins gets instance slot 0
    // although global slot 0 is in use.
    g_GameHeader.infoFlags = kInfoScriptObjects;
    EXPECT_EQ(Variable_FindOrAddSlot(global, "coins"), 0);
    EXPECT_EQ(Variable_FindInstanceSlot("coins"), 0);
    EXPECT_EQ(Variable_FindGlobalSlot("coins"), -1);
    ZVObjectBase::Free(global);
}

// With the object system on, the global object is numbered by the instance
// names: a global's slot from the variable chunk names that slot there too,
// so a name added during play (a class the runtime puts on the global
// object) never takes it, and the global is found by its name.
TEST_F(VariableNames, WithScriptObjectsAGlobalNameAlsoNamesItsInstanceSlot)
{
    g_GameHeader.infoFlags = kInfoScriptObjects;
    // Eight globals but four instance entries: global slot 6 is within its own list yet lies past
    // the instance list.
    Variable_InitNameTables(8, 4);
    ZVObjectBase* global = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
    g_pGlobal = global;
    Variable_RegisterName("hp", -1, 0);
    Variable_RegisterName("score", -5, 2);
    // The same name at the same slot in both lists is no conflict, unlike slot 3 below, where two
    // different names meet.
    Variable_RegisterName("hp", -5, 0);
    Variable_RegisterName("far", -5, 6);
    Variable_RegisterName("taken", -1, 3);
    Variable_RegisterName("other", -5, 3);
    EXPECT_EQ(Variable_FindInstanceSlot("score"), 2);
    EXPECT_EQ(Variable_FindInstanceSlot("hp"), 0);
    EXPECT_EQ(Variable_FindInstanceSlot("far"), 6) << "beyond the instance count: the list grows";
    EXPECT_EQ(Variable_FindInstanceSlot("other"), -1) << "an instance name keeps its slot";
    EXPECT_STREQ(Variable_GetName("code", -1, 100003), "taken");
    EXPECT_STREQ(Variable_GetName("code", -5, 100002), "score");
    EXPECT_EQ(Variable_FindOrAddSlot(global, "score"), 2);
    // New names take the free slots only: 1, 4, 5, 7, never 2 or 6.
    std::vector<int32_t> added;
    // Taken by now are 0 (hp), 2 (score), 3 (taken) and 6 (far), so the fourth new name has to go
    // past far.
    for (const char* name : {"Math", "JSON", "undefined", "NaN"}) added.push_back(Variable_FindOrAddSlot(global, name));
    EXPECT_EQ(added, (std::vector<int32_t>{1, 4, 5, 7}));

    // Without the object system the two lists stay apart.
    g_GameHeader.infoFlags = 0;
    Variable_InitNameTables(4, 4);
    Variable_RegisterName("lives", -5, 1);
    EXPECT_EQ(Variable_FindInstanceSlot("lives"), -1);
    g_pGlobal = nullptr;
    ZVObjectBase::Free(global);
}

// A function chunk's locals part, with its texts in a game image.
class LocalsImage {
public:
    // Appends a length word, the characters, a zero and padding to a multiple of four, and returns
    // the offset of the first character, not of the length. In a new image the text scr_a has its
    // length at 8, its characters from 12, and the next text starts at 20.
    uint32_t Text(const std::string& text)
    {
        const uint32_t length = static_cast<uint32_t>(text.size());
        Put(length);
        const uint32_t offset = static_cast<uint32_t>(m_image.size());
        m_image.insert(m_image.end(), text.begin(), text.end());
        m_image.push_back(0);
        while (m_image.size() % 4 != 0) m_image.push_back(0);
        return offset;
    }
    // Entries of (code name, local names).
    std::vector<uint8_t> Locals(const std::vector<std::pair<std::string, std::vector<std::string>>>& entries)
    {
        // The body is a run of 32-bit words: the entry count, then for each entry its number of
        // locals, the offset of the code name, and a pair of index and name offset per local. The
        // damage test below pokes bytes by this layout.
        std::vector<uint8_t> body;
        auto word = [&](uint32_t v) {
            // Lowest byte first, so 0x01020304 is stored as 04 03 02 01.
            for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        word(static_cast<uint32_t>(entries.size()));
        for (const auto& [code, names] : entries) {
            word(static_cast<uint32_t>(names.size()));
            word(Text(code));
            for (size_t k = 0; k < names.size(); ++k) {
                word(static_cast<uint32_t>(k));
                word(Text(names[k]));
            }
        }
        // Done only after the last text is in, because appending changes the image's size and may
        // move its bytes. The offsets in the body count from the image's start, so they stay
        // right.
        GameFile_SetImageCopy(m_image.data(), m_image.size());
        // Handing over an image resets what the loader knew of the header.
        g_GameHeader.version15 = true;
        return body;
    }

private:
    void Put(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) m_image.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Starts with eight zero bytes, so the first text offset is 12 and none is ever zero.
    std::vector<uint8_t> m_image = std::vector<uint8_t>(8, 0);
};

// The result points into the vector, which must outlive it and not grow meanwhile. The non-const
// reference keeps a temporary from being passed.
ChunkBody BodyOf(std::vector<uint8_t>& bytes)
{
    ChunkBody body;
    body.data = bytes.data();
    body.length = static_cast<uint32_t>(bytes.size());
    return body;
}

TEST_F(VariableNames, CodeLocalsNameLocalSlotsAndServeTheDebugger)
{
    LocalsImage image;
    std::vector<uint8_t> bytes = image.Locals({{"scr_move", {"dx", "dy"}}, {"obj_step", {"i"}}});
    ASSERT_TRUE(Variable_LoadCodeLocals(BodyOf(bytes), 0));
    EXPECT_STREQ(Variable_GetLocalName("scr_move", 1), "dy");
    // The code has locals 0 and 1 only; past them this lookup gives null, not the unknown-variable
    // text.
    EXPECT_EQ(Variable_GetLocalName("scr_move", 2), nullptr);
    EXPECT_STREQ(Variable_GetName("scr_move", -7, 100000), "dx");
    // Scopes -7 and -12 both lead to locals, and here the first argument matters: it selects whose
    // locals are read.
    EXPECT_STREQ(Variable_GetName("obj_step", -12, 100000), "i");

    EXPECT_EQ(Variable_FindIdByName("dy", 2), -1) << "no running frame";
    // The debugger's lookup finds the locals through the current frame, its code object and that
    // object's name, so this makes scr_move the running code.
    CCode code(-1);
    code.i_pName = "scr_move";
    VMExec frame{};
    frame.codeObject = &code;
    VM_CurrentFrame = &frame;
    EXPECT_EQ(Variable_FindIdByName("dy", 2), 100001);
    EXPECT_EQ(Variable_FindIdByName("i", 2), -1) << "another code's local";

    Variable_RegisterName("hp", -1, 0);
    Variable_RegisterName("score", -5, 0);
    // The second argument selects the table: 0 for globals, 1 for instance names, 2 for the
    // running code's locals; 3 finds the local dx as well.
    EXPECT_EQ(Variable_FindIdByName("hp", 1), 100000);
    EXPECT_EQ(Variable_FindIdByName("hp", 0), -1);
    EXPECT_EQ(Variable_FindIdByName("score", 0), 100000);
    EXPECT_EQ(Variable_FindIdByName("dx", 3), 100000);
}

TEST_F(VariableNames, DamagedCodeLocalsAreRefusedAndKeepTheTable)
{
    LocalsImage image;
    std::vector<uint8_t> good = image.Locals({{"scr_a", {"x"}}});
    ASSERT_TRUE(Variable_LoadCodeLocals(BodyOf(good), 0));

    std::vector<uint8_t> bad = good;
    // Byte 4 is the low byte of the local count, which becomes 255. At 8 bytes a pair that asks
    // for 2040 bytes, while the whole body has 20.
    bad[4] = 0xFF;  // the local count of the first entry runs off the chunk
    EXPECT_FALSE(Variable_LoadCodeLocals(BodyOf(bad), 0));
    std::vector<uint8_t> badName = good;
    // Byte 16 is the low byte of the offset of x, changed from 24 to 127; the image is only 28
    // bytes long.
    badName[16] = 0x7F;  // the local's name points outside the image
    EXPECT_FALSE(Variable_LoadCodeLocals(BodyOf(badName), 0));
    std::vector<uint8_t> hugeCount = good;
    // Byte 3 is the top byte of the entry count, turning 1 into 0x10000001.
    hugeCount[3] = 0x10;
    EXPECT_FALSE(Variable_LoadCodeLocals(BodyOf(hugeCount), 0));
    // The bad name offset is the body's last word, met after the rest of the entry reads well, so
    // a refused load must not leave a half-read table in place of the old one.
    EXPECT_STREQ(Variable_GetLocalName("scr_a", 0), "x");
}

TEST_F(VariableNames, OlderGamesNumberNamesByPosition)
{
    // With version15 off, an id is 100000 plus the order in which the name was first added, and
    // adding it again gives the same id.
    g_GameHeader.version15 = false;
    EXPECT_EQ(Variable_FindOrAddName("x"), 100000);
    EXPECT_EQ(Variable_FindOrAddName("y"), 100001);
    EXPECT_EQ(Variable_FindOrAddName("x"), 100000);
    EXPECT_STREQ(Variable_GetName("code", -1, 100001), "y");
    EXPECT_STREQ(Variable_GetName("code", -1, 100002), "<unknown variable>");
}

TEST_F(VariableNames, ANewVariableChunkStartsEmptyTables)
{
    Variable_RegisterName("hp", -1, 0);
    Variable_RegisterName("score", -5, 0);
    Variable_InitNameTables(2, 2);
    EXPECT_EQ(Variable_FindInstanceSlot("hp"), -1);
    EXPECT_EQ(Variable_FindGlobalSlot("score"), -1);
}

// The unload leaves empty tables and a new instance-name map behind
// (Variable_InitNameTables(0, 0)); the record's reset frees all of it.
TEST_F(VariableNames, TheResetFreesEveryTableAndTheInstanceMap)
{
    LocalsImage image;
    std::vector<uint8_t> bytes = image.Locals({{"scr_move", {"dx", "dy"}}});
    // Frees the fixture's tables first, so that the block count taken next is a baseline with no
    // name tables in it.
    g_VariableNames.Reset();
    const int64_t blocks = MemoryManager::LiveBlocks();
    const int64_t epoch = Variable_NameTablesEpoch();

    // Puts something in each kind of table: both lists, the map, the locals and, with version15
    // off, the names numbered by position. A table the reset missed would then show in the block
    // count.
    Variable_InitNameTables(4, 4);
    Variable_RegisterName("hp", -1, 1);
    Variable_RegisterName("score", -5, 2);
    Variable_SetInstanceName("far", 40);  // beyond the list: only the map holds it
    ASSERT_TRUE(Variable_LoadCodeLocals(BodyOf(bytes), 0));
    g_GameHeader.version15 = false;
    Variable_FindOrAddName("old");
    const int64_t slotsTakenAt = Variable_NameTablesEpoch();
    Variable_InitNameTables(0, 0);
    EXPECT_GT(MemoryManager::LiveBlocks(), blocks) << "the new map";

    g_VariableNames.Reset();
    EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
    EXPECT_EQ(g_VariableNames.instanceMap, nullptr);
    EXPECT_EQ(Variable_FindInstanceSlot("hp"), -1);
    EXPECT_EQ(Variable_GetLocalName("scr_move", 0), nullptr);
    EXPECT_STREQ(Variable_GetName("code", -1, 100000), "<unknown variable>");
    EXPECT_GT(Variable_NameTablesEpoch(), slotsTakenAt) << "slot ids kept from before never match again";
    // Refilling the tables had already moved the epoch on from the first reading, so it rises
    // across both new tables and resets and does not start over.
    EXPECT_GT(slotsTakenAt, epoch);

    // Names are given and found again after it (the map made when needed).
    g_GameHeader.version15 = true;
    Variable_SetInstanceName("later", 3);
    EXPECT_EQ(Variable_FindInstanceSlot("later"), 3);
}

} // namespace

} // namespace variable_names_test
