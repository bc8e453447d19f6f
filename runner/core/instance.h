#pragma once
// Game instances and the instance lists that with-blocks and the instance
// commands walk.
//
// interim: replaced by the instances subsystem (fields, events, motion,
// bounding boxes), the object definitions and the room's instance lists;
// this holds only what walking the instances of a target needs.

#include <cstdint>

#include "runner/core/object_base.h"

// Instance ids start here; lower targets name objects and special targets.
constexpr int32_t kInstanceIdFirst = 100000;

class CInstance : public ZVObjectBase {
public:
    // A game instance of the object, with the id; an instance id is entered
    // in the instance-id table.
    CInstance(int32_t id, int32_t objectIndex);
    ~CInstance() override;

    int32_t i_id = 0;
    int32_t i_objectIndex = -1;
    bool i_marked = false;       // marked for destruction
    bool i_deactivated = false;
    CInstance* m_pNext = nullptr;  // the room's active list
    CInstance* m_pPrev = nullptr;
};

// A doubly linked list of instances, in list order.
struct CInstanceList {
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int32_t count = 0;
};

// interim: the current room's active list.
extern CInstanceList g_RoomActiveList;

// An object definition: only its list of the instances of it and all its
// descendants.
struct CObject {
    CInstance** m_instances = nullptr;
    int32_t m_instanceCount = 0;
    int32_t m_instanceCapacity = 0;
};

// The object definition of an index, or null.
CObject* Object_Lookup(int32_t index);
// The instance of an id, or null for a negative or unknown id.
CInstance* Instance_FindById(int32_t id);

// Instances whose object or activation changed in the current pass.
extern CInstance** g_ObjectChangeList;
extern int32_t g_ObjectChangeCount;
extern CInstance** g_ActivationChangeList;
extern int32_t g_ActivationChangeCount;

// interim: builds the least instance world (tests and the extension
// start-up's stand-in instance): object definitions up to an index, room
// membership and the change lists. Object_FreeAll empties everything.
CObject* Object_Add(int32_t index);
void Object_AddInstance(CObject* object, CInstance* instance);
void InstanceList_Append(CInstanceList* list, CInstance* instance);
void InstanceChange_Add(CInstance*** list, int32_t* count, CInstance* instance);
void Object_FreeAll();
