/*
 * Declares the builtins for paths, scripts, timelines, objects, rooms, asset lookup, texture
 * residency and sprite speed. They share one signature: arguments come in through args, the answer
 * goes out through result, and the return type is void. The path group is defined in
 * resource_path_builtins.cpp, and the room, asset, texture and speed groups in
 * resource_room_builtins.cpp. In those two files the index of the thing worked on is argument 0,
 * and most failures show as a special answer or a report, not as a return code.
 */
#pragma once
// The resource builtins of the "Resource.." family that look at and change
// paths, scripts, timelines, objects and rooms, find assets by name, make
// textures resident or release them, and set sprite playback speeds.

struct RValue;
class CInstance;

// The macro leaves out the closing semicolon, which each use supplies. It is undefined at the end
// of the header so that the short name cannot clash with a macro in a file that includes this one.
#define RESOURCE_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// Paths.
RESOURCE_BUILTIN(F_PathExists);
RESOURCE_BUILTIN(F_PathGetName);
RESOURCE_BUILTIN(F_PathGetLength);
RESOURCE_BUILTIN(F_PathGetTime);
RESOURCE_BUILTIN(F_PathGetKind);
RESOURCE_BUILTIN(F_PathGetClosed);
RESOURCE_BUILTIN(F_PathGetPrecision);
RESOURCE_BUILTIN(F_PathGetNumber);
RESOURCE_BUILTIN(F_PathGetPointX);
RESOURCE_BUILTIN(F_PathGetPointY);
RESOURCE_BUILTIN(F_PathGetPointSpeed);
RESOURCE_BUILTIN(F_PathGetX);
RESOURCE_BUILTIN(F_PathGetY);
RESOURCE_BUILTIN(F_PathGetSpeed);
// From here to the precision setter, and again from the point edits to the shift, the builtins
// never write result. The caller must therefore give result a usable value before the call.
RESOURCE_BUILTIN(F_PathSetKind);
RESOURCE_BUILTIN(F_PathSetClosed);
RESOURCE_BUILTIN(F_PathSetPrecision);
RESOURCE_BUILTIN(F_PathAdd);
RESOURCE_BUILTIN(F_PathDuplicate);
RESOURCE_BUILTIN(F_PathAssign);
RESOURCE_BUILTIN(F_PathAppend);
RESOURCE_BUILTIN(F_PathDelete);
RESOURCE_BUILTIN(F_PathAddPoint);
RESOURCE_BUILTIN(F_PathInsertPoint);
RESOURCE_BUILTIN(F_PathChangePoint);
RESOURCE_BUILTIN(F_PathDeletePoint);
RESOURCE_BUILTIN(F_PathClearPoints);
RESOURCE_BUILTIN(F_PathReverse);
RESOURCE_BUILTIN(F_PathMirror);
RESOURCE_BUILTIN(F_PathFlip);
RESOURCE_BUILTIN(F_PathRotate);
RESOURCE_BUILTIN(F_PathRescale);
RESOURCE_BUILTIN(F_PathShift);

// Scripts.
RESOURCE_BUILTIN(F_ScriptExists);
RESOURCE_BUILTIN(F_ScriptGetName);
RESOURCE_BUILTIN(F_ScriptGetText);
RESOURCE_BUILTIN(F_ScriptExecute);

// Timelines.
RESOURCE_BUILTIN(F_TimelineExists);
RESOURCE_BUILTIN(F_TimelineGetName);
RESOURCE_BUILTIN(F_TimelineAdd);
RESOURCE_BUILTIN(F_TimelineDelete);
RESOURCE_BUILTIN(F_TimelineMomentClear);
RESOURCE_BUILTIN(F_TimelineClear);
RESOURCE_BUILTIN(F_TimelineMomentAdd);
RESOURCE_BUILTIN(F_TimelineMomentAddScript);
RESOURCE_BUILTIN(F_TimelineSize);
RESOURCE_BUILTIN(F_TimelineMaxMoment);

// Objects.
RESOURCE_BUILTIN(F_ObjectExists);
RESOURCE_BUILTIN(F_ObjectGetName);
RESOURCE_BUILTIN(F_ObjectGetSprite);
RESOURCE_BUILTIN(F_ObjectGetSolid);
RESOURCE_BUILTIN(F_ObjectGetVisible);
RESOURCE_BUILTIN(F_ObjectGetDepth);
RESOURCE_BUILTIN(F_ObjectSetDepth);
RESOURCE_BUILTIN(F_ObjectGetPersistent);
RESOURCE_BUILTIN(F_ObjectGetMask);
RESOURCE_BUILTIN(F_ObjectGetParent);
RESOURCE_BUILTIN(F_ObjectGetPhysics);
RESOURCE_BUILTIN(F_ObjectIsAncestor);
RESOURCE_BUILTIN(F_ObjectSetSprite);
RESOURCE_BUILTIN(F_ObjectSetSolid);
RESOURCE_BUILTIN(F_ObjectSetVisible);
RESOURCE_BUILTIN(F_ObjectSetPersistent);
RESOURCE_BUILTIN(F_ObjectSetMask);
RESOURCE_BUILTIN(F_ObjectSetParent);
RESOURCE_BUILTIN(F_ObjectSetCollisions);
RESOURCE_BUILTIN(F_ObjectAdd);
RESOURCE_BUILTIN(F_ObjectDelete);
RESOURCE_BUILTIN(F_ObjectEventClear);
RESOURCE_BUILTIN(F_ObjectEventAdd);

// Rooms.
RESOURCE_BUILTIN(F_RoomExists);
RESOURCE_BUILTIN(F_RoomGetName);
// The room setters change the stored room definition and leave result unwritten. With a missing
// room they do nothing and report nothing.
RESOURCE_BUILTIN(F_RoomSetWidth);
RESOURCE_BUILTIN(F_RoomSetHeight);
RESOURCE_BUILTIN(F_RoomSetCaption);
RESOURCE_BUILTIN(F_RoomSetPersistent);
RESOURCE_BUILTIN(F_RoomSetCode);
RESOURCE_BUILTIN(F_RoomSetBackgroundColour);
RESOURCE_BUILTIN(F_RoomSetBackground);
RESOURCE_BUILTIN(F_RoomSetView);
RESOURCE_BUILTIN(F_RoomSetViewport);
RESOURCE_BUILTIN(F_RoomGetViewport);
RESOURCE_BUILTIN(F_RoomSetViewEnabled);
RESOURCE_BUILTIN(F_RoomAdd);
RESOURCE_BUILTIN(F_RoomDuplicate);
RESOURCE_BUILTIN(F_RoomAssign);
RESOURCE_BUILTIN(F_RoomInstanceAdd);
RESOURCE_BUILTIN(F_RoomTileAdd);
RESOURCE_BUILTIN(F_RoomTileAddExt);
RESOURCE_BUILTIN(F_RoomTileClear);
RESOURCE_BUILTIN(F_RoomGetCamera);
RESOURCE_BUILTIN(F_RoomSetCamera);

// Assets, textures and sprite speed.
RESOURCE_BUILTIN(F_AssetGetIndex);
RESOURCE_BUILTIN(F_AssetGetType);
// The single forms take one index in argument 0, the Multi forms an array of indices in the same
// place. Each pair of prefetch and flush runs through one helper that differs only by a flag.
RESOURCE_BUILTIN(F_SpritePrefetch);
RESOURCE_BUILTIN(F_SpritePrefetchMulti);
RESOURCE_BUILTIN(F_SpriteFlush);
RESOURCE_BUILTIN(F_SpriteFlushMulti);
RESOURCE_BUILTIN(F_BackgroundPrefetch);
RESOURCE_BUILTIN(F_BackgroundPrefetchMulti);
RESOURCE_BUILTIN(F_BackgroundFlush);
RESOURCE_BUILTIN(F_BackgroundFlushMulti);
RESOURCE_BUILTIN(F_SpriteSetSpeed);
RESOURCE_BUILTIN(F_SpriteGetSpeed);
RESOURCE_BUILTIN(F_SpriteGetSpeedType);

#undef RESOURCE_BUILTIN
