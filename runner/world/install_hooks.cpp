/*
 * Fills the graphics, asset, object and input hook records with functions from the world layer.
 * Slots whose answer is a field read or a member call get a small adapter with a plain function
 * signature; the others take an existing world function directly. Nothing here keeps state of its
 * own, so installing again just stores the same pointers.
 */
#include "runner/world/install_hooks.h"

#include <initializer_list>

#include "runner/assets/asset_hooks.h"
#include "runner/gamefile/run_state.h"
#include "runner/graphics/graphics_hooks.h"
#include "runner/input/input_hooks.h"
#include "runner/objects/collision_tree.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/object_hooks.h"
#include "runner/world/cameras.h"
#include "runner/world/events.h"
#include "runner/world/input_events.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"

namespace {

bool PerspectiveCamera()
{
    // With no current camera the answer is false, the same as for an orthographic one.
    const CCamera* camera = g_CameraManager.currentCamera;
    return camera != nullptr && !camera->orthographic;
}

CSkeletonInstance* InstanceSkeleton(CInstance* instance) { return instance->GetSkeletonInstance(); }

CSkeletonInstance* HeldSkeleton(const CInstance* instance) { return instance->m_pSkeleton; }

// A pose's events run while the game runs, and otherwise only for
// persistent instances or in a persistent room.
void SkeletonEvent(CInstance* instance, int32_t otherEvent)
{
    if (GameStateCode == GAME_STATE_RUNNING || instance->m_bPersistent || Run_RoomPersistent)
        PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_OTHER, otherEvent);
}

// The address of the room's own list is handed out, not a copy, so what the caller does to it
// happens to the room.
CInstanceList* ActiveList(CRoom* room) { return &room->m_active; }
CInstanceList* DeactivatedList(CRoom* room) { return &room->m_deactivated; }
int32_t RoomWidth(const CRoom* room) { return room->m_width; }
int32_t RoomHeight(const CRoom* room) { return room->m_height; }

} // namespace

void Sprite_MarkInstancesDirty(int32_t index)
{
    // Deactivated instances are included so that one activated later does not come back with a box
    // measured from the old sprite.
    for (CInstance* first : {Room_FirstActive(), Room_FirstDeactivated()}) {
        for (CInstance* i = first; i != nullptr; i = i->m_pNext) {
            if (i->m_SpriteIndex != index) continue;
            i->m_bBBoxDirty = true;
            // The dirty flag concerns the instance's own box; the collision index has to be told
            // separately, or it would go on searching with the old one.
            CollisionTree_MarkMoved(i);
        }
    }
}

void World_InstallHooks()
{
    g_GraphicsHooks.perspectiveCamera = PerspectiveCamera;
    AssetHooks& assets = g_AssetHooks;
    assets.spriteChanged = Sprite_MarkInstancesDirty;
    assets.instanceSkeleton = InstanceSkeleton;
    assets.heldSkeleton = HeldSkeleton;
    assets.skeletonEvent = SkeletonEvent;
    assets.frameRate = Room_FrameRate;
    ObjectHooks& objects = g_ObjectHooks;
    objects.activeList = ActiveList;
    objects.deactivatedList = DeactivatedList;
    objects.roomWidth = RoomWidth;
    objects.roomHeight = RoomHeight;
    objects.leaveLayer = Layer_RemoveInstance;
    objects.forgetDestroyed = Room_ForgetDestroyed;
    g_InputHooks.collectGestureInstances = Run_CollectGestureInstances;
    g_InputHooks.dispatchGestureEvents = Run_GestureEvents;
}
