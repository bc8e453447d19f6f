/*
 * Declares script-callable functions that create, measure, target, draw, save and copy surfaces,
 * and one plain C++ entry beside them. The script functions share one calling form: the caller
 * supplies a result slot, two instances and an argument array, and a function returns nothing
 * except through that slot. The form matches the function column of the BuiltinRow tables used for
 * registration, so a declaration that departs from it no longer fits such a table.
 */
#pragma once
// The surface builtins of the Graphic family, and the typed entry of
// surface_set_target for compiled game code.

#include <cstdint>

// Forward declarations are enough because both types appear below only by reference or pointer.
// Code that reads an argument or writes a result needs the full definition of RValue.
struct RValue;
class CInstance;

// Takes the surface as a plain integer and answers with a bool, so compiled code can call it
// without building an RValue array or a result slot.
bool ZVTESL_surface_set_target(int32_t surface);

// args points to the first of argc values, counted from 0. The instances are passed as pointers,
// while result is a reference and so must name a real slot.
void F_SurfaceCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceCreateSpecial(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceCreateExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceResize(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceFree(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceDepthDisable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetDepthDisable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceSetTarget(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceSetTargetExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceResetTarget(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurface(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfaceExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfacePart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfacePartExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfaceGeneral(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfaceStretched(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfaceStretchedExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfaceTiled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfaceTiledExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceSave(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceSavePart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetPixelExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceCopy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceCopyPart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ShaderEnableCornerId(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
