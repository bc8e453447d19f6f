// The builder's description format and assembled code, loaded through the
// real loader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/objects.h"
#include "runner/world/room_table.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/variable_names.h"
#include "runner/world/room.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/assets/sprite.h"
#include "runner/graphics/texture_page.h"
#include "tests/support/game_file.h"
#include "tests/support/played_game.h"
#include "tools/gamedata/assembler.h"
#include "tools/debugger/debugger_client.h"
#include "tools/gamedata/side_files.h"

namespace builder_description_test {

namespace {

TEST(BuilderDescription, DescribedGameLoads)
{
    const char* text = R"(# a two-room game
header name Orchard
header size 320 240
room rm_start
room rm_end
roomorder 1 0
option constant Difficulty 3
code tesl_Script_greet arguments 1
    push.s "hi"
    pop.v.s self.greeting
    push.g.v global.count
    popz.v
    exit.i
end
code tesl_main
    call.i greet, 0
    popz.v
    exit.i
end
script greet tesl_Script_greet
globalinit tesl_main
)";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(text, &bytes, &error)) << error;
    ASSERT_TRUE(LoadGameBytes(bytes));
    EXPECT_EQ(g_GameHeader.gameName, "Orchard");
    EXPECT_EQ(g_GameHeader.width, 320);
    EXPECT_EQ(RoomOrder_Get(0), 1);
    EXPECT_EQ(GlobalInit_Get(0), 1);
    EXPECT_EQ(Variable_FindInstanceSlot("greeting"), 0);
    EXPECT_EQ(Variable_FindGlobalSlot("count"), 0);

    CodeChunkEntry script{}, main{};
    ASSERT_TRUE(Code_GetEntry(0, &script));
    ASSERT_TRUE(Code_GetEntry(1, &main));
    EXPECT_EQ(script.arguments, 1);
    uint32_t w[2];
    std::memcpy(w, script.bytecode, 8);
    EXPECT_STREQ(Code_GetString(static_cast<int32_t>(w[1])), "hi");
    std::memcpy(w, script.bytecode + 8, 8);
    EXPECT_EQ(w[1] & 0x0FFFFFFF, 100000u);  // greeting, instance slot 0
    std::memcpy(w, main.bytecode, 8);
    EXPECT_EQ(w[1], 100000u);  // script 0
}

// A built-in is listed once: its writes are bound to the built-in as its
// reads through push.b are, as the data files of a compiler list them.
TEST(BuilderDescription, WrittenBuiltinsAndRoomFlagsLoad)
{
    const char* text = R"(room r0 views colour 0x102030
roomorder 0
code tesl_main
    push.d 5
    pop.v.d self.room_width
    push.b.v self.room_width
    popz.v
    exit.i
end
globalinit tesl_main
)";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(text, &bytes, &error)) << error;
    Variable_InitBuiltIns();
    ASSERT_TRUE(LoadGameBytes(bytes));
    const CRoom* room = Room_Get(0);
    ASSERT_NE(room, nullptr);
    EXPECT_TRUE(room->m_viewsEnabled);
    EXPECT_EQ(room->m_colour, 0x102030u);
    CodeChunkEntry main{};
    ASSERT_TRUE(Code_GetEntry(0, &main));
    const int32_t id = Variable_BuiltinFind("room_width");
    ASSERT_GE(id, 0);
    uint32_t w[2];
    std::memcpy(w, main.bytecode + 12, 8);  // the pop
    EXPECT_EQ(static_cast<int32_t>(w[1] & 0x0FFFFFFF), id);
    std::memcpy(w, main.bytecode + 20, 8);  // the push.b
    EXPECT_EQ(static_cast<int32_t>(w[1] & 0x0FFFFFFF), id);
    EXPECT_EQ(Variable_FindInstanceSlot("room_width"), -1);
}

TEST(BuilderDescription, DescribedSpritesLoad)
{
    const char* text = R"(sprite spr_box size 16 8 origin 8 4 frames 3 precise
sprite spr_dot
object obj sprite 0
room r
roomorder 0
)";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(text, &bytes, &error)) << error;
    ASSERT_TRUE(LoadGameBytes(bytes));
    const CSprite* box = Sprite_Data(Sprite_FindByName("spr_box"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->m_NumFrames, 3);
    EXPECT_EQ(box->m_Width, 16);
    EXPECT_EQ(box->m_YOrigin, 4);
    EXPECT_EQ(box->m_BBoxRight, 15);
    EXPECT_EQ(box->m_Precise, 1);
    EXPECT_EQ(box->m_ppEntries[2]->cropHeight, 8);
    const CSprite* dot = Sprite_Data(1);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->m_NumFrames, 1);
    EXPECT_EQ(dot->m_Precise, 0);
}

TEST(BuilderDescription, DescribedVectorSpritesLoad)
{
    const char* text = R"(sprite spr_shape size 6 4 frames 2 vector 0xFF00FF00 precise
room r
roomorder 0
)";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(text, &bytes, &error)) << error;
    ASSERT_TRUE(LoadGameBytes(bytes));
    const CSprite* shape = Sprite_Data(0);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->m_Kind, SPRITE_KIND_VECTOR);
    EXPECT_EQ(shape->m_NumFrames, 2);
    EXPECT_EQ(shape->m_Width, 6);
    EXPECT_EQ(shape->m_Height, 4);
    EXPECT_EQ(shape->m_BBoxRight, 6);
    EXPECT_EQ(shape->m_NumVectorShapes, 1);
}

TEST(BuilderDescription, DescribedPhysicsObjectsAndEntriesLoad)
{
    const char* text = R"(object plain
object body physics sensor shape 2 density 0.5 restitution 0.25 group -3 damping 0.125 0.75 friction 0.375 asleep kinematic
shapepoint 1 2
shapepoint -3.5 4
event 4 1 -
room r physics 0 10 0.1
instance 1 10 20 xscale -2 yscale 0.5 rotation 90
roomorder 0
)";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(text, &bytes, &error)) << error;
    ASSERT_TRUE(LoadGameBytes(bytes));
    const CObject* plain = Object_Lookup(0);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->m_UsesPhysics);
    const CObject* body = Object_Lookup(1);
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->m_UsesPhysics);
    EXPECT_TRUE(body->m_Sensor);
    EXPECT_EQ(body->m_ShapeKind, 2);
    EXPECT_EQ(body->m_Density, 0.5f);
    EXPECT_EQ(body->m_Restitution, 0.25f);
    EXPECT_EQ(body->m_CollisionGroup, -3);
    EXPECT_EQ(body->m_LinearDamping, 0.125f);
    EXPECT_EQ(body->m_AngularDamping, 0.75f);
    EXPECT_EQ(body->m_Friction, 0.375f);
    EXPECT_FALSE(body->m_Awake);
    EXPECT_TRUE(body->m_Kinematic);
    ASSERT_EQ(body->m_ShapePointCount, 2);
    EXPECT_EQ(body->m_pShapePoints[1].x, -3.5f);
    EXPECT_EQ(body->m_pShapePoints[1].y, 4.0f);
    // "-" writes the event without an action.
    const CEvent* collision = body->GetEvent(EVENT_COLLISION, 1);
    ASSERT_NE(collision, nullptr);
    EXPECT_EQ(collision->m_pCode, nullptr);
    const CRoom* room = Room_Get(0);
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(room->m_instanceRecords->size(), 1u);
    const RoomInstanceRecord& entry = room->m_instanceRecords->front();
    EXPECT_EQ(entry.xScale, -2.0f);
    EXPECT_EQ(entry.yScale, 0.5f);
    EXPECT_EQ(entry.rotation, 90.0f);
}

// Instances and legacy tiles without an id are numbered on past the ids
// other lines give, in any room: a shared id would make one instance of two
// (the room's start skips an id already in use).
TEST(BuilderDescription, EntriesWithoutAnIdSkipTheIdsOthersGive)
{
    const char* text = R"(object o
room r0 speed 1000
instance 0 0 0
instance 0 10 0 id 100001
instance 0 20 0
tile 0 0 0
tile 0 0 0 id 10000001
room r1
instance 0 0 0 id 100003
instance 0 0 0
tile 0 0 0 id 10000002
tile 0 0 0
roomorder 0 1
)";
    PlayDescribedGame(text);
    auto ids = [](int32_t room) {
        std::vector<int32_t> instances, tiles;
        for (const RoomInstanceRecord& r : *Room_Get(room)->m_instanceRecords) instances.push_back(r.id);
        for (const RoomTileRecord& t : Room_Get(room)->m_tileRecords) tiles.push_back(t.id);
        return std::pair{instances, tiles};
    };
    EXPECT_EQ(ids(0).first, (std::vector<int32_t>{100002, 100001, 100004}));
    EXPECT_EQ(ids(1).first, (std::vector<int32_t>{100003, 100005}));
    EXPECT_EQ(ids(0).second, (std::vector<int32_t>{10000003, 10000001}));
    EXPECT_EQ(ids(1).second, (std::vector<int32_t>{10000002, 10000004}));
    // Every line of the first room makes its instance.
    EXPECT_EQ(Room_ActiveCount(), 3);
    for (int32_t id : {100001, 100002, 100004}) EXPECT_NE(Instance_FindById(id), nullptr) << id;
}

TEST(BuilderDescription, BadDescriptionsNameTheirLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"room a\nbogus thing\n", "line 2: unknown directive bogus"},
        {"code x\n  push.i.e 1\n", "line 1: code without its end"},
        // An assembly error names the description's line of the instruction.
        {"code x\n  push.i.e 1\n  frobnicate\n  frob\nend\n",
         "line 3: code x: unknown mnemonic \"frobnicate\" (and at line 4)"},
        {"script s missing_code\n", "line 1: no code named missing_code"},
        {"header size 1\n", "line 1: too few words"},
        {"sprite s shade 3\n", "line 1: unknown sprite field shade"},
        {"sprite s colour 16777216\n", "line 1: sprite colour out of range"},
        {"sprite s frames -1\n", "line 1: sprite frame count out of range"},
        {"point 1 2\n", "line 1: point before any path"},
        {"path p\npoint 1 x\n", "line 2: not a number: x"},
        {"path p curved\n", "line 1: unknown path field curved"},
        {"view 0 0 10 10\n", "line 1: view before any room"},
        {"room r\nview 0 0 10\n", "line 2: too few words"},
        {"room r\nview 0 0 10 10 port 1 2\n", "line 2: view field without a value"},
        {"room r\ntile 0 1 2 tilt 3\n", "line 2: unknown tile field tilt"},
        {"room r\nroombackground 0 blurred\n", "line 2: unknown roombackground field blurred"},
        {"room r physics 1 2\n", "line 1: unknown room field physics"},
        {"shapepoint 1 2\n", "line 1: shapepoint before any object"},
        {"object o damping 1\n", "line 1: unknown object field damping"},
        {"object o density x\n", "line 1: not a number: x"},
        // A second code of one name, which would take the first's place
        // unseen; an amplitude beyond full scale, whose samples would wrap
        // round into noise; a word where a number belongs.
        {"code c\nexit.i\nend\nroom r\ncode c\nexit.i\nend\n", "line 5: a second code named c (the first is at line 1)"},
        {"header flags 32768\ncode c js {\n}\ncode c\nexit.i\nend\n",
         "line 4: a second code named c (the first is at line 2)"},
        {"audiofile wav 48000 1 16 4800 880 16000\n", "line 1: amplitude 16000 out of range (0 to 1, of full scale)"},
        {"groupfile 1 wav 48000 1 16 4800 880 -0.5\n", "line 1: amplitude -0.5 out of range (0 to 1, of full scale)"},
        {"audiofile wav 48000 1 16 4800 880 nan\n", "line 1: amplitude nan out of range (0 to 1, of full scale)"},
        {"header speed fast\n", "line 1: not a number: fast"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(gamedata::BuildFromDescription(c.text, &bytes, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// Every sprite, object and room a line names must exist (-1, and -100 for a
// parent, name none), and code in the script language needs the script
// object system; otherwise the description is refused, naming the line and
// the reference, rather than the game failing when it runs.
// A call of a name that neither the runner's builtins (for a game of the
// header's major version and flags) nor the game's scripts hold is named
// with its line as a warning: the game is built, and the runner refuses it
// as it loads.
TEST(BuilderDescription, CallsTheRunnerWillNotFindAreWarnedOfWithTheirLine)
{
    const std::string game = "object o\nevent 0 0 c\nroom r\ninstance 0 0 0\nroomorder 0\n";
    struct Case {
        std::string description;
        std::vector<std::string> warnings;
    };
    const std::string unknown = ", which is neither a builtin of the runner nor a script of the game: Orvane stops "
                                "at load with \"Unable to find function ";
    const std::string elsewhere = ", which is neither a builtin of games of this header nor a script of the game: "
                                  "Orvane stops at load with \"Unable to find function ";
    const Case cases[] = {
        {"header flags 32768\n" + game + "code c js {\n    show_debug_message(1);\n    instance_create(0, 0, 0);\n"
                                          "    nowhere(); nowhere();\n}\n",
         {"line 9: warning: code c calls instance_create" + elsewhere +
              "instance_create\" (instance_create is a builtin only of games before major version 2: header major 1)",
          "line 10: warning: code c calls nowhere" + unknown + "nowhere\""}},
        {"header major 1\nheader flags 32768\n" + game + "code c js {\n    instance_create(0, 0, 0);\n}\n", {}},
        {"header flags 36864\n" + game + "code c js {\n    external_call(0);\n}\n",
         {"line 8: warning: code c calls external_call" + elsewhere +
          "external_call\" (external_call is a builtin only of games without header flag 4096)"}},
        // The online family's names are builtins of every game Orvane
        // plays (video_open only with the services on); a name no start-up
        // registers is still warned of.
        {"header flags 32768\n" + game +
             "code c js {\n    xboxone_get_user(0); xboxone_stats_setup(0, 0);\n"
             "    xboxlive_user_is_signed_in(0); video_open(\"v\");\n    xboxone_get_users();\n}\n",
         {"line 10: warning: code c calls xboxone_get_users" + unknown + "xboxone_get_users\""}},
        // Scripts and the functions a script declares are called by name.
        {"header flags 32768\n" + game + "script s s\ncode c js {\n    s(); f();\n}\ncode s js {\n    function f() {}\n}\n",
         {}},
        {game + "code c\n  call.i show_debug_message, 0\n  popz.v\n  call.i gone, 0\n  popz.v\nexit.i\nend\n",
         {"line 9: warning: code c calls gone" + unknown + "gone\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        std::vector<uint8_t> bytes;
        std::string error;
        std::vector<std::string> warnings;
        EXPECT_TRUE(gamedata::BuildFromDescription(c.description, &bytes, nullptr, nullptr, &error, &warnings)) << error;
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_FALSE(bytes.empty());
    }
}

TEST(BuilderDescription, BadReferencesAndScriptCodeWithoutTheObjectSystemAreRefused)
{
    struct Case {
        const char* text;
        const char* message;  // empty: the description builds
    };
    const Case cases[] = {
        {"object o sprite 0\n", "line 1: object o sprite: no sprite 0 (the game has 0, numbered from 0)"},
        {"sprite s\nobject o mask 1\n", "line 2: object o mask: no sprite 1 (the game has 1, numbered from 0)"},
        {"object o parent 1\n", "line 1: object o parent: no object 1 (the game has 1, numbered from 0)"},
        {"object o parent -2\n", "line 1: object o parent: no object -2 (the game has 1, numbered from 0)"},
        {"room r\ninstance 2 0 0\nobject a\nobject b\n", "line 2: instance: no object 2 (the game has 2, numbered from 0)"},
        {"room r\nroomorder 0 1\n", "line 2: roomorder: no room 1 (the game has 1, numbered from 0)"},
        {"object o\nevent 4 3 -\n", "line 2: collision event of o: no object 3 (the game has 1, numbered from 0)"},
        {"header name g\ncode c js {\n  show_debug_message(1);\n}\n",
         "line 2: code c is JavaScript, which runs only with the script object system: add \"header flags 32768\""},
        // References to what comes later in the text, and the names of none.
        {"room r\ninstance 1 0 0\nroomorder 0\nobject a sprite -1 mask -1 parent -100\nobject b sprite 0 parent 0\n"
         "event 4 0 -\nsprite s\n",
         ""},
        // A sprite word with the marker bit is written as given.
        {"object o sprite -2147483648\n", ""},
        {"code c js {\n  show_debug_message(1);\n}\nheader flags 32768\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        const bool built = gamedata::BuildFromDescription(c.text, &bytes, &error);
        EXPECT_EQ(built, c.message[0] == '\0') << c.text << error;
        if (!built) {
            EXPECT_EQ(error, c.message) << c.text;
        }
    }
}

// Group files come beside the data file, one per group named, with the
// embedded files in order; the data file itself is the same without them.
// The debug information a description gives: each code's text and, per
// line that has instructions, the offset of its first; instruction code by
// its own lines (labels and comments have none), js code by the script's
// statements, a function inside it sharing its code's; local names in the
// function chunk come back by their code and slot.
TEST(BuilderDescription, DebugInformationNamesEachLinesFirstInstruction)
{
    const std::string instructions = "loop:\n  push.i.e 5\n; a comment\n  conv.i.v\n  pop.v.v local.count\n"
                                     "  push.l.v local.count\n  exit.i\n";
    const std::string description = "header flags 32768\ncode plain locals 1\n" + instructions +
                                    "end\ncode script js {var a = 1;\n\nvar f = function () {\n  a = 2;\n};\nf();\n}\n";
    std::vector<uint8_t> bytes, debugInfo;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(description, &bytes, nullptr, &debugInfo, &error)) << error;
    debugger::DebugInfo info;
    ASSERT_TRUE(info.Load(debugInfo));
    ASSERT_GE(info.sources.size(), 3u);
    EXPECT_EQ(info.sources[0], instructions);
    // Line 1 is the label's, line 3 the comment's: no instruction.
    const std::pair<int, int> plain[] = {{1, -1}, {2, 0}, {3, -1}, {4, 4}, {5, 8}, {6, 16}, {7, 24}};
    for (const auto& [line, offset] : plain) EXPECT_EQ(info.OffsetOfLine(0, line), offset) << "line " << line;
    // The script: its lines 1, 3, 4 and 6 have code, 2 and 5 none; the
    // function (code 2) runs from the script's bytecode and shares its lines.
    EXPECT_EQ(info.sources[1].rfind("var a = 1;\n", 0), 0u);
    EXPECT_EQ(info.OffsetOfLine(1, 1), 0);
    for (int line : {3, 4, 6}) EXPECT_GT(info.OffsetOfLine(1, line), 0) << "line " << line;
    for (int line : {2, 5}) EXPECT_EQ(info.OffsetOfLine(1, line), -1) << "line " << line;
    EXPECT_GT(info.OffsetOfLine(1, 4), info.OffsetOfLine(1, 6)) << "the function's code follows the script's";
    EXPECT_EQ(info.lines[2], info.lines[1]);

    ASSERT_TRUE(LoadGameBytes(bytes));
    EXPECT_STREQ(Variable_GetLocalName("plain", 0), "count");
    EXPECT_STREQ(Variable_GetLocalName("script", 1), "a");
    EXPECT_STREQ(Variable_GetLocalName("script", 2), "f");
}

// The debug information names the arguments of each function by position:
// the parameters it reads as arguments; a parameter that a function made
// inside it reaches is a local of its name instead. Code without parameters
// names none. A count of names beyond the file reads the names it holds.
TEST(BuilderDescription, DebugInformationNamesTheArgumentsOfFunctions)
{
    const std::string description = "header flags 32768\nscript weapons weapons\ncode weapons js {\n"
                                    "function fire(a, b, c) { var b2 = a + b; return b2 * c; }\n"
                                    "function keep(p, q) { return function () { return p; }; }\n}\n"
                                    "code plain js {var x = 1;\n}\n";
    std::vector<uint8_t> bytes, debugInfo;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(description, &bytes, nullptr, &debugInfo, &error)) << error;
    // Codes: weapons, weapons.fire, weapons.keep, the function in keep, plain.
    debugger::DebugInfo info;
    ASSERT_TRUE(info.Load(debugInfo));
    ASSERT_EQ(info.arguments.size(), 5u);
    EXPECT_EQ(info.arguments[1], (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(info.arguments[2], (std::vector<std::string>{"", "q"}));
    for (size_t code : {0u, 3u, 4u}) EXPECT_TRUE(info.arguments[code].empty()) << code;
    ASSERT_TRUE(LoadGameBytes(bytes));
    EXPECT_STREQ(Variable_GetLocalName("weapons.fire", 1), "b2");
    EXPECT_STREQ(Variable_GetLocalName("weapons.keep", 1), "p");

    // fire's count of names runs past the file's end.
    const std::string tag = "ARGS";
    const auto chunk = std::search(debugInfo.begin(), debugInfo.end(), tag.begin(), tag.end());
    ASSERT_NE(chunk, debugInfo.end());
    uint32_t record = 0;
    std::memcpy(&record, &*(chunk + 8 + 4 + 4 * 1), 4);
    ASSERT_LT(record + 4, debugInfo.size());
    const uint32_t huge = 0xFFFFFFFFu;
    std::memcpy(debugInfo.data() + record, &huge, 4);
    ASSERT_TRUE(info.Load(debugInfo));
    ASSERT_GE(info.arguments[1].size(), 3u);
    EXPECT_LT(info.arguments[1].size(), debugInfo.size() - record);
    EXPECT_EQ(std::vector<std::string>(info.arguments[1].begin(), info.arguments[1].begin() + 3),
              (std::vector<std::string>{"a", "b", "c"}));
}

TEST(BuilderDescription, GroupFilesAreGivenBesideTheDataFile)
{
    const std::string game = "room r0\nroomorder 0\naudiogroup audiogroup_default\naudiogroup music\n";
    std::vector<uint8_t> plain, bytes;
    gamedata::SideFiles files;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(game, &plain, &error)) << error;
    ASSERT_TRUE(gamedata::BuildFromDescription(game + "groupfile 3 none\ngroupfile 1 wav 8000 1 8 4 440\n"
                                               "groupfile 1 none\ngroupfile 3 wav 8000 2 16 2 440 1\n",
                                               &bytes, &files, &error))
        << error;
    EXPECT_EQ(bytes, plain);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].first, "audiogroup1.dat");
    EXPECT_EQ(files[0].second, gamedata::GameDataBuilder::AudioGroupFile(
                                   {gamedata::GameDataBuilder::WavTone(8000, 1, 8, 4, 440), {}}));
    EXPECT_EQ(files[1].first, "audiogroup3.dat");
    EXPECT_EQ(files[1].second, gamedata::GameDataBuilder::AudioGroupFile(
                                   {{}, gamedata::GameDataBuilder::WavTone(8000, 2, 16, 2, 440, 1)}));
    // The group file's head: a frame, then the audio-data chunk.
    EXPECT_EQ(std::memcmp(files[0].second.data() + 8, "AUDO", 4), 0);
    for (const char* bad : {"groupfile 0 none\n", "groupfile 1 ogg\n", "groupfile 1\n"})
        EXPECT_FALSE(gamedata::BuildFromDescription(game + bad, &bytes, &files, &error)) << bad;
}

} // namespace

} // namespace builder_description_test
