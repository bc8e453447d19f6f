#pragma once
// The commands that the instance, collision, motion and room builtins call:
// creating, changing and destroying instances, the queries over a target,
// the motion commands that test free space, room change requests and
// saving the screen. A query given a list appends every hit to it and
// returns none; without a list it returns the first hit.

#include <cstdint>

class CInstance;
struct CInstancePtrList;

CInstance* Command_InstanceCreate(int32_t objectIndex, float x, float y);
CInstance* Command_InstanceCreateDepth(int32_t objectIndex, float x, float y, float depth);
// On the layer of that id (none made, with a console line, when the room has
// no such layer), or of that name, ignoring case (a missing one is a fatal
// error); the instance takes the layer's depth.
CInstance* Command_InstanceCreateLayer(int32_t objectIndex, float x, float y, int32_t layerId);
CInstance* Command_InstanceCreateLayerByName(int32_t objectIndex, float x, float y, const char* layerName);
CInstance* Command_InstanceChange(CInstance* instance, int32_t objectIndex, bool performEvents);
void Command_PositionDestroy(float x, float y);
void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents);
CInstance* Command_SetSprite(CInstance* instance, int32_t spriteIndex);
// Destroys the instance with its Destroy and Clean Up events (nothing when
// its destruction has already begun) and marks it for removal: the kill
// action, instance_destroy and the commands that destroy share it.
void Action_KillObject(CInstance* instance);

CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                  CInstancePtrList* list);
CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notMe, CInstancePtrList* list);
CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, CInstancePtrList* list);
CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe, CInstancePtrList* list);
CInstance* Command_InstancePosition(float x, float y, int32_t target, CInstancePtrList* list);
CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target, CInstancePtrList* list);
bool Command_IsEmpty(CInstance* self, float x, float y);
bool Command_IsFree(CInstance* self, float x, float y);
int Command_InstanceNumber(int32_t target);
CInstance* Command_InstanceNearest(float x, float y, int32_t target);
CInstance* Command_InstanceFurthest(float x, float y, int32_t target);

void Command_MoveSnap(CInstance* self, float hsnap, float vsnap);
void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical, float roomWidth, float roomHeight);
void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
void Command_MoveContact(CInstance* self, float direction, float maxDistance, bool all);
bool Command_MoveOutside(CInstance* self, float direction, float maxDistance, bool all);
void Command_MoveBounce(CInstance* self, bool advanced, bool all);

void Command_RoomGoto(int32_t room);
void Command_RoomGotoPrevious();
void Command_RoomGotoNext();

// Saves the back buffer at its size as a PNG file in the save area; an
// empty or missing name is the non-fatal "Trying to save screen to empty
// image file name." and saves nothing.
void Command_SaveScreen(const char* name);

