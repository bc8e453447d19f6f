#pragma once
// Paths as the motion planners build them: a list of points (x, y, speed),
// straight or smooth, open or closed, with its length.
//
// interim: the least of the path subsystem, for the motion-planning
// builtins; replaced by the path subsystem (its loader, curved paths,
// positions along the path, drawing and builtins).

#include <cstddef>
#include <cstdint>
#include <vector>

struct PathPoint {
    float x, y, speed;
};

class CPath {
public:
    void Clear();
    // Inserts a point before index (clamped to 0..count); the builtins append
    // by passing the point count.
    void InsertPoint(int32_t index, float x, float y, float speed);
    void Reverse();
    // The computed points of a straight path are its own points.
    void ComputeLinear();
    // The sum of the distances between the computed points.
    void ComputeLength();

    int32_t Count() const { return static_cast<int32_t>(m_points.size()); }
    const PathPoint& Point(int32_t i) const { return m_points[static_cast<size_t>(i)]; }
    float Length() const { return m_length; }

    int32_t m_kind = 0;  // 0 straight, 1 smooth
    bool m_closed = false;

private:
    std::vector<PathPoint> m_points;
    float m_length = 0.0f;
};

// The path table: a count and an array of paths (a slot may be empty).
int32_t Path_Count();
// The path in a slot, or null for a bad index or an empty slot.
CPath* Path_Get(int32_t index);
// interim: replaced by the path builtins' path_add; a new empty path in a
// new slot, its index returned.
int32_t Path_Add();
// Deletes every path.
void Path_FreeAll();
