#pragma once
// What saved games read and write of the run loop's state and of the room
// states.
//
// interim: replaced by the run loop's run state (current room index, step
// counter, automatic-draw flag), the built-in variables' show-score-set flag
// and the room states of room switching with CRoom::SaveState and
// CRoom::LoadState. Until those exist, a room state is held here as the
// typed items of its saved fields (caption to layers) and, for a room that
// is not the current one, the records of the instances kept inside it; the
// current room's instances are the live ones.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/foundation/rvalue.h"

// One typed item of a saved room's fields.
struct SavedItem {
    char type;         // 'i' s32, 'u' u32, 'f' f32, 'b' flag, 't' text
    double number;
    std::string text;
};

// One instance as a saved game holds it.
struct SavedInstance {
    SavedInstance() = default;
    SavedInstance(const SavedInstance&) = delete;
    SavedInstance& operator=(const SavedInstance&) = delete;
    SavedInstance(SavedInstance&& other) noexcept;
    SavedInstance& operator=(SavedInstance&&) = delete;
    ~SavedInstance();

    int32_t id = 0;
    bool deactivated = false;
    int32_t objectIndex = 0, spriteIndex = -1;
    float imageIndex = 0, imageSpeed = 1, xScale = 1, yScale = 1, angle = 0, alpha = 1;
    uint32_t blend = 0xFFFFFF;
    int32_t maskIndex = -1;
    float depth = 0;
    bool precise = false;
    float x = 0, y = 0, xStart = 0, yStart = 0, xPrevious = 0, yPrevious = 0, direction = 0, speed = 0,
          friction = 0, gravityDirection = 270, gravity = 0, hSpeed = 0, vSpeed = 0;
    int32_t bboxLeft = 0, bboxRight = 0, bboxTop = 0, bboxBottom = 0;
    bool visible = true, solid = false, persistent = false;
    int32_t alarms[12] = {};
    bool marked = false;
    int32_t pathIndex = -1;
    float pathPosition = 0, pathPositionPrevious = 0, pathSpeed = 0, pathScale = 1, pathOrientation = 0;
    int32_t pathEndAction = 0;
    float pathXStart = 0, pathYStart = 0;
    int32_t timelineIndex = -1;
    float timelinePositionPrevious = 0, timelinePosition = 0, timelineSpeed = 1;
    bool timelineRunning = false, timelineLoop = false, outside = false;
    int32_t layerId = -1;
    std::vector<RValue> variables;  // owned values, slot 0 first
};

struct SavedRoomState {
    std::vector<SavedItem> fields;
    std::vector<SavedInstance> active, deactivated;  // rooms other than the current one
};

struct SaveRunValues {
    int32_t currentRoom = 0;
    int32_t stepCount = 0;
    bool automaticDraw = true;
    bool showScoreSet = false;
    int32_t lastTileId = 0;
};

extern SaveRunValues g_SaveRunValues;
// Room-state slots by room index; empty slots are null.
extern std::vector<std::unique_ptr<SavedRoomState>> g_SavedRoomStates;

// The fields of a room state made at run time: no caption, size 0, speed 30,
// nothing shown, no tiles and no layers.
std::vector<SavedItem> SavedRoom_DefaultFields();
