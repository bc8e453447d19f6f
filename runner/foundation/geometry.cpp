/*
 * Expresses the point, relative to the first corner, as u times one edge plus t2 times the other.
 */
#include "runner/foundation/geometry.h"

bool Point_InTriangle(float px, float py, const float* t)
{
    const float ex = t[4] - t[0], ey = t[5] - t[1];
    const float fx = t[2] - t[0], fy = t[3] - t[1];
    const float wx = px - t[0], wy = py - t[1];
    const float ff = fx * fx + fy * fy, ee = ex * ex + ey * ey, fe = fx * ex + fy * ey;
    const float we = wx * ex + wy * ey, wf = wx * fx + wy * fy;
    const float denominator = ff * ee - fe * fe;
    if (denominator == 0.0f) return false;  // degenerate
    const float d = 1.0f / denominator;
    const float u = (ff * we - wf * fe) * d;
    const float t2 = (wf * ee - we * fe) * d;
    // Both edges at the first corner count as inside; the edge opposite it does not.
    return u >= 0.0f && t2 >= 0.0f && u + t2 < 1.0f;
}
