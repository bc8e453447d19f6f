#pragma once
// A new-format game for the layer builtins: a tile set (16 x 16 tiles, 8 of
// them), an object, a first room with the layers a test gives and
// a second room with one layer; played as start-up plays it. The builtins
// are called by name through the registry, as the interpreter calls them,
// or from the object's create code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/core/instance.h"
#include "runner/core/run_state.h"
#include "runner/core/startup.h"
#include "runner/core/startup_settings.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/interpreter/builtin_variables.h"
#include "runner/rooms/current_room.h"
#include "runner/rooms/layers.h"
#include "runner/rooms/room.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/builder.h"

namespace layergame {

inline gamedata::RoomLayerInfo Layer(const char* name, int32_t id, int32_t type, int32_t depth)
{
    gamedata::RoomLayerInfo l;
    l.name = name;
    l.id = id;
    l.type = type;
    l.depth = depth;
    return l;
}

// An argument value; the call releases it.
inline RValue N(double d) { return RValue_Real(d); }
inline RValue T(const std::string& text)
{
    RValue v = RValue_Undefined();
    ZVCreateString(&v, text.c_str());
    return v;
}

// Assembly of a call whose result stays on the stack, arguments in call
// order, and of a line shown on the debug console.
inline std::string Num(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
inline std::string Txt(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
inline std::string Fn(const std::string& name, std::vector<std::string> args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
inline std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
inline std::string Do(const std::string& value) { return value + "popz.v\n"; }

class LayerGame : public ::testing::Test {
protected:
    // Errors are logged, not shown in a box that would end the game.
    void SetUp() override { HeadlessFlag = true; }

    // The tile set is background 0; object 0 runs
    // `create` (assembly) in its create event; room 0 holds the layers and
    // an instance per id (at depth 0), room 1 a layer "Far" of id 900, and
    // room 2 is an empty slot.
    // `builtins` names the built-in variables the create code reads or
    // writes.
    void Build(std::vector<gamedata::RoomLayerInfo> layers, std::vector<int32_t> instanceIds = {},
               const std::string& create = "", std::initializer_list<const char*> builtins = {})
    {
        b.Header().major = 2;
        gamedata::BackgroundInfo ts;
        ts.name = "ts";
        ts.tileSetFormat = 2;
        ts.tileWidth = ts.tileHeight = 16;
        ts.columns = 4;
        ts.framesPerTile = 1;
        ts.tileCount = 8;
        for (uint32_t i = 0; i < 8; ++i) ts.tileIds.push_back(i);
        b.AddBackground(ts);
        gamedata::ObjectInfo o;
        o.name = "o";
        if (!create.empty()) {
            const int code = b.AddCode(gamedata::AssembleCode("create", create + "exit.i\n", builtins));
            o.events.push_back({0, 0, code});
        }
        b.AddObject(o);
        gamedata::RoomInfo room;
        room.name = "r0";
        room.speed = 1000;
        room.layerLevel = 2;
        room.layers = std::move(layers);
        for (int32_t id : instanceIds) {
            gamedata::RoomInstanceInfo i;
            i.object = 0;
            i.id = id;
            room.instances.push_back(i);
        }
        b.AddRoom(room);
        gamedata::RoomInfo far;
        far.name = "r1";
        far.speed = 1000;
        far.layerLevel = 2;
        far.layers = {Layer("Far", 900, 2, 10)};
        b.AddRoom(far);
        b.AddRoom("");
        b.Header().roomOrder = {0, 1};
    }

    void Play()
    {
        const std::vector<uint8_t> bytes = b.Build();
        Runner_InitGlobals();
        Code_Function_FreeAll();
        ASSERT_TRUE(LoadGameBytes(bytes)) << console.Text();
        Variable_InitGlobalDeclared();
        ASSERT_TRUE(PrepareGame());
        Run_Start();
        ASSERT_NE(CurrentRoom, nullptr);
    }

    // The builtin's result; the caller releases it.
    static RValue Result(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue result = RValue_Real(-12345);
        CInstance* self = CurrentRoom != nullptr ? CurrentRoom->m_active.m_pFirst : nullptr;
        Builtin_Call(id, result, self, self, static_cast<int>(args.size()), args.data());
        for (RValue& v : args) RValue_Release(&v);
        return result;
    }
    static double Call(const char* name, std::vector<RValue> args = {})
    {
        RValue r = Result(name, std::move(args));
        const double d = r.val;
        EXPECT_TRUE(RValue_Kind(&r) == VALUE_REAL || RValue_Kind(&r) == VALUE_BOOL) << name;
        RValue_Release(&r);
        return d;
    }
    static std::vector<double> Array(const char* name, std::vector<RValue> args = {})
    {
        RValue r = Result(name, std::move(args));
        std::vector<double> out;
        EXPECT_EQ(RValue_Kind(&r), VALUE_ARRAY) << name;
        if (RValue_Kind(&r) == VALUE_ARRAY && r.pArray != nullptr && r.pArray->m_rowCount > 0) {
            const RValueArrayRow& row = r.pArray->m_rows[0];
            for (int32_t i = 0; i < row.m_length; ++i) out.push_back(row.m_values[i].val);
        }
        RValue_Release(&r);
        return out;
    }

    static std::vector<int32_t> ElementIds(const CLayer* layer)
    {
        std::vector<int32_t> ids;
        for (const CLayerElementBase* e = layer->m_elements.head; e != nullptr; e = e->m_next) ids.push_back(e->m_id);
        return ids;
    }

    bool Said(const std::string& text) const { return console.Text().find(text) != std::string::npos; }

    gamedata::GameDataBuilder b;
    ConsoleCapture console;
};

} // namespace layergame
