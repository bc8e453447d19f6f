#pragma once
// Plane geometry that the sprites' shapes and the Game family's point
// queries share.

// Whether (px, py) lies inside the triangle (x1, y1), (x2, y2), (x3, y3)
// given in t[0..5]; a degenerate triangle holds no point.
bool Point_InTriangle(float px, float py, const float* t);
