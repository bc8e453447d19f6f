#pragma once
// A game instance: a ZVObjectBase of kind 1 whose built-in variables are
// fixed fields and whose user variables are slots.
//
// interim: replaced by the instances subsystem (object assignment, sprite and
// mask, motion coupling, paths, physics body, saving); this holds the fields
// with their defaults, the list links and the instance-id map.

#include <cstdint>

#include "runner/core/object_base.h"

struct CObject;

// Instance ids start here; lower targets name objects and special targets.
constexpr int32_t kInstanceIdFirst = 100000;

class CInstance : public ZVObjectBase {
public:
    // With addToLists the instance joins its object's instance lists.
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToLists);
    ~CInstance() override;

    // Sets the object and, with addToLists, joins its lists.
    void SetObjectIndex(int32_t objectIndex, bool addToLists);

    uint8_t m_bboxDirty = 1;
    uint8_t m_visible = 1;
    uint8_t m_solid = 0;
    uint8_t m_persistent = 0;
    uint8_t m_marked = 0;
    uint8_t m_deactivated = 0;
    int64_t m_creationStamp = 0;
    int32_t m_id = 0;
    int32_t m_objectIndex = 0;
    CObject* m_pObject = nullptr;
    void* m_physicsBody = nullptr;
    int32_t m_spriteIndex = -1;
    float m_imageIndex = 0.0f;
    float m_imageSpeed = 1.0f;
    float m_imageXScale = 1.0f;
    float m_imageYScale = 1.0f;
    float m_imageAngle = 0.0f;
    float m_imageAlpha = 1.0f;
    uint32_t m_imageBlend = 0xFFFFFF;
    int32_t m_maskIndex = -1;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_xStart = 0.0f;
    float m_yStart = 0.0f;
    float m_xPrevious = 0.0f;
    float m_yPrevious = 0.0f;
    float m_direction = 0.0f;
    float m_speed = 0.0f;
    float m_friction = 0.0f;
    float m_gravityDirection = 270.0f;
    float m_gravity = 0.0f;
    float m_hspeed = 0.0f;
    float m_vspeed = 0.0f;
    int32_t m_bboxLeft = 0;
    int32_t m_bboxTop = 0;
    int32_t m_bboxRight = 0;
    int32_t m_bboxBottom = 0;
    int32_t m_alarms[12];
    int32_t m_pathIndex = -1;
    float m_pathPosition = 0.0f;
    float m_pathPositionPrevious = 0.0f;
    float m_pathSpeed = 0.0f;
    float m_pathScale = 1.0f;
    float m_pathOrientation = 0.0f;
    int32_t m_pathEndAction = 0;
    int32_t m_timelineIndex = -1;
    float m_timelinePosition = 0.0f;
    float m_timelineSpeed = 1.0f;
    uint8_t m_timelineRunning = 0;
    uint8_t m_timelineLoop = 0;
    int32_t m_layerId = -1;
    CInstance* m_pNext = nullptr;
    CInstance* m_pPrev = nullptr;
    float m_depth = 0.0f;
};

// The instance of an id through the instance-id map; null for negative or
// unknown ids.
CInstance* Instance_FindById(int32_t id);
void Instance_AddId(int32_t id, CInstance* instance);
bool Instance_RemoveId(int32_t id);
// Empties the map without deleting the instances.
void InstanceIdMap_Forget();
