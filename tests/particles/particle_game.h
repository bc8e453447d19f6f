#pragma once
// A game for the particle tests, made by the game-data builder and played
// as start-up plays it: one object with one instance in each of two rooms
// (640 x 480, speed 1000 unless a test sets another), legacy or with room
// layers. Builtins (the particle family, the particle actions,
// random_set_seed, room changes) are called by name through the registry as
// the interpreter calls them.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runner/core/action_builtins.h"
#include "runner/core/instance.h"
#include "runner/core/run_state.h"
#include "runner/core/startup.h"
#include "runner/core/startup_settings.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/builtin_variables.h"
#include "runner/particles/particles.h"
#include "runner/rooms/current_room.h"
#include "runner/rooms/layers.h"
#include "runner/rooms/room.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/builder.h"

namespace particlegame {

// Argument values for CallWith.
inline RValue N(double d) { return RValue_Real(d); }
inline RValue T(const std::string& text)
{
    RValue v = RValue_Undefined();
    ZVCreateString(&v, text.c_str());
    return v;
}

inline gamedata::RoomLayerInfo Layer(const char* name, int32_t id, int32_t depth)
{
    gamedata::RoomLayerInfo l;
    l.name = name;
    l.id = id;
    l.type = 2;
    l.depth = depth;
    return l;
}

class ParticleGame : public ::testing::Test {
protected:
    // Reports are logged, not shown in a box.
    void SetUp() override { HeadlessFlag = true; }

    // Rooms r0 and r1 in that order; with layers given (for either room),
    // the game has room layers (header major version 2). Each room holds an
    // instance of object 0, on the first room's first instance layer when
    // there is one.
    void Build(std::vector<gamedata::RoomLayerInfo> first = {}, std::vector<gamedata::RoomLayerInfo> second = {},
               bool layered = false)
    {
        layered = layered || !first.empty() || !second.empty();
        b.Header().major = layered ? 2 : 1;
        gamedata::ObjectInfo o;
        o.name = "o";
        b.AddObject(o);
        int32_t id = 100001;
        for (auto* layers : {&first, &second}) {
            gamedata::RoomInfo r;
            r.name = layers == &first ? "r0" : "r1";
            r.speed = roomSpeed;
            r.showColour = false;
            gamedata::RoomInstanceInfo i;
            i.id = id++;
            r.instances.push_back(i);
            if (layered) {
                r.layerLevel = 2;
                if (layers->empty()) layers->push_back(Layer("Instances", 1000 + id, 0));
                (*layers)[0].instances = {i.id};
                r.layers = *layers;
            }
            b.AddRoom(r);
        }
        b.Header().roomOrder = {0, 1};
    }

    // Loads and starts the game as start-up does, the shape textures made
    // as its "Part Create Textures" step makes them.
    void Play()
    {
        const std::vector<uint8_t> bytes = b.Build();
        Runner_InitGlobals();
        Code_Function_FreeAll();
        Particle_CreateShapeTextures();
        ASSERT_TRUE(LoadGameBytes(bytes)) << console.Text();
        Variable_InitGlobalDeclared();
        ASSERT_TRUE(PrepareGame());
        Run_Start();
        ASSERT_NE(CurrentRoom, nullptr);
    }

    // A builtin by name with number arguments; its number result.
    static double Call(const char* name, std::vector<double> numbers = {})
    {
        std::vector<RValue> args;
        for (double d : numbers) args.push_back(RValue_Real(d));
        return CallWith(name, std::move(args));
    }
    // The same with any values (N, T), which the call releases.
    static double CallWith(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue result = RValue_Real(0);
        CInstance* self = CurrentRoom != nullptr ? CurrentRoom->m_active.m_pFirst : nullptr;
        if (id >= 0) Builtin_Call(id, result, self, self, static_cast<int>(args.size()), args.data());
        for (RValue& v : args) RValue_Release(&v);
        const double value = result.val;
        RValue_Release(&result);
        return value;
    }

    // The next room, as a frame switches to it.
    static void NextRoom()
    {
        Call("room_goto_next");
        Run_Frame();
    }

    static CParticleSystem& System(int32_t index)
    {
        CParticleSystem* s = ParticleSystem_Data(index);
        EXPECT_NE(s, nullptr) << "system " << index;
        static CParticleSystem none{};
        return s != nullptr ? *s : none;
    }
    static CParticleType& Type(int32_t index)
    {
        CParticleType* t = ParticleType_Data(index);
        EXPECT_NE(t, nullptr) << "type " << index;
        static CParticleType none{};
        return t != nullptr ? *t : none;
    }

    // The layer of the running room that holds the element, or null.
    static CLayer* LayerHolding(int32_t elementId)
    {
        if (CurrentRoom == nullptr || elementId < 0) return nullptr;
        CLayerElementBase* e = CurrentRoom->FindElementById(elementId);
        return e != nullptr ? e->m_layer : nullptr;
    }

    size_t Said(const std::string& text) const
    {
        const std::string all = console.Text();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
        return n;
    }

    gamedata::GameDataBuilder b;
    // Both rooms' speed (each room 640 x 480).
    int32_t roomSpeed = 1000;
    ConsoleCapture console;
};

} // namespace particlegame
