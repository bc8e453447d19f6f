#pragma once
// A room of test instances whose handlers only record that they ran: which
// event (the current-event state while it ran) and on which instance. The
// room is a room state the runner owns: the reset between tests frees it
// with the instances and objects.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/interpreter/code.h"
#include "runner/assets/sprite.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/object_table.h"
#include "tests/support/test_room.h"

struct PerformedEvent {
    int32_t type, subtype, object, self;
    bool operator==(const PerformedEvent&) const = default;
};

inline std::vector<PerformedEvent> g_Performed;

inline void RecordPerformed(CInstance* self, CInstance*, CCode*, RValue*)
{
    g_Performed.push_back({Event_CurrentType, Event_CurrentSubtype, Event_CurrentObject, self != nullptr ? self->m_ID : -1});
}

class EventRoomTest : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        Object_InitTable();
        g_Performed.clear();
        m_record = std::make_unique<CompiledFunctionRecord>(CompiledFunctionRecord{"recorder", &RecordPerformed});
        m_code = std::make_unique<CCode>(-1);
        m_code->i_pName = "recorder";
        m_code->i_pFunc = m_record.get();
        EnterTestRoom();
    }

    // The object gets a recording handler for each (type, subtype).
    void Handle(int32_t object, std::initializer_list<std::pair<int32_t, int32_t>> events)
    {
        for (const auto& [type, subtype] : events) {
            CEvent* event = Object_Lookup(object)->MakeEvent(type, subtype);
            event->m_pName = "";
            event->m_pCode = m_code.get();
        }
        ObjectLists_Rebuild();
    }

    // An instance in the room and in the id map.
    static CInstance* Place(int32_t object, float x = 0, float y = 0)
    {
        const int32_t id = Instance_TakeNewId();
        auto* instance = new CInstance(x, y, id, object, true);
        Instance_AddId(id, instance);
        CurrentRoom->m_active.InsertSorted(instance);
        return instance;
    }

    // A solid 10x10 sprite with its origin at the top left, at index 0.
    static void AddBoxSprite()
    {
        auto* sprite = new CSprite();
        sprite->m_BBoxRight = sprite->m_BBoxBottom = 9;
        sprite->m_Width = sprite->m_Height = 10;
        sprite->m_NumFrames = 1;
        Sprite_Set(0, sprite);
    }

private:
    std::unique_ptr<CompiledFunctionRecord> m_record;
    std::unique_ptr<CCode> m_code;
};
