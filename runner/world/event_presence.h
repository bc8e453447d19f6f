#pragma once
// Whether an object has an event of one type and subtype (its own or
// inherited), for a pass that offers that event to every instance of a room:
// most objects have none, and the answer per object is worked out once
// instead of once per instance. An answer holds only while no game code
// runs (an event may re-parent objects): the pass forgets every answer after
// each event it performs.

#include <cstdint>
#include <vector>

#include "runner/world/events.h"
#include "runner/objects/objects.h"

class EventPresence {
public:
    EventPresence(int32_t type, int32_t subtype) : m_type(type), m_subtype(subtype) {}

    // False only when the object's chain surely holds no such event; an
    // index outside the object table is always worth the plain lookup.
    bool MayHave(int32_t objectIndex)
    {
        if (objectIndex < 0 || objectIndex >= g_ObjectCount) return true;
        if (m_known.size() != static_cast<size_t>(g_ObjectCount)) m_known.assign(static_cast<size_t>(g_ObjectCount), 0);
        uint32_t& known = m_known[static_cast<size_t>(objectIndex)];
        if ((known >> 1) != m_generation) {
            int32_t holder = 0;
            const bool has = Event_Find(objectIndex, m_type, m_subtype, &holder) != nullptr;
            known = (m_generation << 1) | (has ? 1u : 0u);
        }
        return (known & 1u) != 0;
    }

    // False when no object of the table has the event of its own: then no
    // instance has it, its own or inherited, and a pass that only offers
    // that event may leave the room's instances unvisited. It holds, as the
    // answers above, only while no game code runs.
    static bool AnyObjectHas(int32_t type, int32_t subtype)
    {
        if (type < 0 || type >= EVENT_TYPE_COUNT || subtype < 0) return true;
        // Every object's index is below the count: asked by index, a game of
        // few objects is not charged the walk of the table's empty buckets
        // several times a frame.
        for (int32_t n = 0; n < g_ObjectCount; ++n) {
            const CObject* object = Object_Lookup(n);
            if (object == nullptr) continue;
            const CEventList& list = object->m_Events[type];
            if (subtype < list.count && list.events[subtype] != nullptr && list.events[subtype]->Present()) return true;
        }
        return false;
    }

    // After game code ran.
    void Forget()
    {
        if (++m_generation < (1u << 31)) return;
        m_generation = 1;
        m_known.assign(m_known.size(), 0);
    }

private:
    int32_t m_type;
    int32_t m_subtype;
    // Per object: the generation of the answer, then the answer's bit; 0 is
    // never a current generation.
    uint32_t m_generation = 1;
    std::vector<uint32_t> m_known;
};
