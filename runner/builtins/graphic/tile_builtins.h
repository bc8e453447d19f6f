/*
 * Declares the native functions behind the tile operations, with no state and no code of its own.
 * They share one signature: a result to write, two instances, an argument count and an argument
 * array. The rows in iap_builtins.cpp hold functions of the same shape, which lets one table call
 * many of them through one pointer type. As they return void, a value can reach the caller only
 * through the result reference or through state outside the call.
 */
#pragma once
// The legacy tile builtins of the Graphic family.

struct RValue;
// Declaring the two types is enough here, because the prototypes use them only by reference and by
// pointer. Code that reads an argument or writes a result needs the full definition of RValue,
// which has to be included separately.
class CInstance;

// The argument array carries no length of its own, so argc is what bounds it: with argc 2, the
// entries to read are args[0] and args[1].
void F_TileGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetLeft(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetTop(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetXScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetYScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetBackground(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The setters keep the result parameter too, so that they have the same function type as the
// getters.
void F_TileSetPosition(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetBackground(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetRegion(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetId(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetIds(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetIdsAtDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerHide(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerShow(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerShift(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerFind(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerDeleteAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileLayerDepth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
