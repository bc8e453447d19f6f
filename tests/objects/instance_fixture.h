#pragma once
// A room of instances for the list, command and collision tests: objects at
// known indices whose handlers record each call (and may run a test's hook),
// a square sprite, and instances made in the current room (a room state the
// runner owns: the reset between tests frees it, the instances, objects and
// sprite).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "runner/objects/collision_tree.h"
#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/world/room.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/interpreter/code.h"
#include "runner/assets/sprite.h"
#include "tests/support/object_table.h"
#include "tests/support/test_room.h"

struct EventCall {
    int32_t type, subtype, self, other;
    bool operator==(const EventCall&) const = default;
};

// The ids of the instances a plain query of the tree finds under box, in
// the order it finds them (the order of collision events rests on it).
inline std::vector<int32_t> TreeQueryIds(const CCollisionTree& tree, const CCollisionTree::Rect& box)
{
    std::vector<int32_t> ids;
    int found = 0;
    tree.QueryRect(
        tree.Root(), box, &found,
        [](CInstance* instance, void* context) {
            static_cast<std::vector<int32_t>*>(context)->push_back(instance->m_ID);
            return true;
        },
        &ids);
    return ids;
}

inline std::vector<EventCall> g_EventCalls;
inline std::function<void(CInstance* self, CInstance* other)> g_EventHook;

class RoomFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Object_InitTable();
        // A game ended by an earlier test leaves its game-state code behind.
        GameStateCode = -1;
        g_LastInstanceId = 100000;
        // Sprite 0: a 10x10 box with its origin at the top left.
        auto* sprite = new CSprite();
        sprite->m_BBoxRight = sprite->m_BBoxBottom = 9;
        sprite->m_Width = sprite->m_Height = 10;
        sprite->m_NumFrames = 1;
        Sprite_Set(0, sprite);
        room = EnterTestRoom();
        g_EventCalls.clear();
        g_EventHook = nullptr;
    }

    static void Record(CInstance* self, CInstance* other, CCode*, RValue*)
    {
        g_EventCalls.push_back({Event_CurrentType, Event_CurrentSubtype, self != nullptr ? self->m_ID : -1,
                                other != nullptr ? other->m_ID : -1});
        if (g_EventHook) g_EventHook(self, other);
    }

    // An object using sprite 0 (or none).
    int32_t AddObject(const char* name, int32_t parent = -1, bool sprite = true)
    {
        const int32_t index = AddTestObject(name, parent);
        Object_Lookup(index)->m_SpriteIndex = sprite ? 0 : -1;
        return index;
    }
    // Gives the object a recording handler of (type, subtype).
    void Handle(int32_t object, int32_t type, int32_t subtype)
    {
        CEvent* event = Object_Lookup(object)->MakeEvent(type, subtype);
        codes.push_back(std::make_unique<CCode>(-1));
        codes.back()->i_pFunc = &record;
        event->m_pCode = codes.back().get();
        event->m_pName = "handler";
        // As a game's events are read: the dispatch lists and the collision
        // flags follow.
        ObjectLists_Rebuild();
    }
    CInstance* Make(int32_t object, float x, float y) { return Room_CreateInstance(x, y, object); }
    static std::vector<int32_t> Ids(const std::vector<CInstance*>& instances)
    {
        std::vector<int32_t> ids;
        for (const CInstance* i : instances) ids.push_back(i != nullptr ? i->m_ID : -1);
        return ids;
    }
    static std::vector<int32_t> RoomOrder()
    {
        std::vector<int32_t> ids;
        for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext) ids.push_back(i->m_ID);
        return ids;
    }

    CRoom* room = nullptr;
    CompiledFunctionRecord record{"handler", &Record};
    std::vector<std::unique_ptr<CCode>> codes;
};
