#pragma once
// The box an instance's sprite covers: left, top, right and bottom, the
// last two the last pixel in. ComputeBoundingBox works it out with these;
// they are apart so that the short way can be checked against the long one.

#include <cstdint>

class CInstance;
class CSprite;

// The box of the sprite's frame at (x, y), scaled and turned by angle
// degrees; nearest rounds edges to the nearest integer, else toward zero.
void InstanceBox_Compute(const CSprite* sprite, double x, double y, double xs, double ys, float angle,
                         bool nearest, int32_t box[4]);

// The same box in integers where the sprite is neither scaled nor turned (a
// scale of exactly 1, an angle of +0) and (x, y) is whole: every sum the
// long way makes is then a whole number a double holds exactly, which
// either rounding keeps, so the box does not depend on the rounding. False,
// with box untouched, elsewhere.
bool InstanceBox_Whole(const CSprite* sprite, float x, float y, float xs, float ys, float angle, int32_t box[4]);

// ComputeBoundingBox(true) with the sprite whose box it takes (the mask,
// else the instance's own sprite) already looked up, by a caller that
// needed it anyway.
bool InstanceBox_Update(CInstance* instance, const CSprite* sprite);

// The same box without telling the collision index, for the caller that
// keeps the index itself: the box (the sprite's, or the point the instance
// is at without one), its precise flag, and the box no longer dirty.
void InstanceBox_Set(CInstance* instance, const CSprite* sprite);
