#pragma once
// Paths: a list of control points (x, y, speed), straight or smooth, open or
// closed, and the computed points an instance actually travels, with their
// length and the time a follower of speed 100 takes; the path table with its
// names, filled from the game data's PATH chunk (path_chunk.cpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PathPoint {
    float x, y, speed;
};

// The most control points a script's edits give a path: a point added or
// inserted into a full path, or an append that would take it past this, is
// refused (appending a path to itself doubles it each time). Paths of the
// game data and of motion planning are not bound by it.
constexpr int32_t kPathMaxPoints = 100000;

// A computed point with its distance along the path from the first one.
struct PathComputedPoint {
    float x, y, speed, distance;
};

class CPath {
public:
    // No control points and no computed points.
    void Clear();
    // Inserts a point before index; nothing when index is below 0 or above
    // the point count (appending passes the point count), or when the path
    // holds kPathMaxPoints already.
    void InsertPoint(int32_t index, float x, float y, float speed);
    // Nothing for an index outside the points.
    void DeletePoint(int32_t index);
    void ChangePoint(int32_t index, float x, float y, float speed);
    // The points in the opposite order (fewer than 2: unchanged).
    void Reverse();
    // The transforms work about the centre of the points' bounding box.
    void GetCentre(float* cx, float* cy) const;
    void Shift(float dx, float dy);
    void Mirror();
    void Flip();
    // Degrees; with y growing downwards a positive angle turns the path
    // counter-clockwise on the screen.
    void Rotate(float angle);
    void Scale(float xs, float ys);
    // Appends copies of the other path's points (nothing for none, or when
    // the path would hold more than kPathMaxPoints).
    void Append(const CPath* other);
    // Takes kind, closed flag, precision and points of the other path.
    void Assign(const CPath& other);
    // Takes a path entry of the game data (kind 1 smooth, any other value
    // straight).
    void LoadFromData(int32_t kind, bool closed, int32_t precision, std::vector<PathPoint> points);

    // The control points or the settings below changed (every change above
    // says so itself): the computed points, the length and the time are
    // rebuilt from them when next read, once for any number of changes (a
    // smooth path of many points built a point at a time would otherwise
    // be computed again at every point).
    void Changed() { m_stale = true; }
    // x, y and speed at a fraction of the length.
    void GetPosition(float fraction, float* x, float* y, float* speed) const;
    // A line strip in the drawing colour, one vertex about every 4 pixels of
    // the length (one more when closed): at the path's own place moved by
    // (x, y) when absolute, else moved so that it starts at (x, y). A path
    // whose length is not finite (a point that is not a number, or too far
    // out) draws nothing.
    void Draw(float x, float y, bool absolute) const;

    int32_t Count() const { return static_cast<int32_t>(m_points.size()); }
    const PathPoint& Point(int32_t i) const { return m_points[static_cast<size_t>(i)]; }
    int32_t ComputedCount() const { return static_cast<int32_t>(ComputedPoints().size()); }
    const PathComputedPoint& Computed(int32_t i) const { return ComputedPoints()[static_cast<size_t>(i)]; }
    float Length() const
    {
        ComputedPoints();
        return m_length;
    }
    float Time() const
    {
        ComputedPoints();
        return m_time;
    }

    // Writing one of these is a change (Changed).
    int32_t m_kind = 0;  // 0 straight, 1 smooth
    bool m_closed = true;
    int32_t m_precision = 4;

private:
    // The computed points, rebuilt first when a change left them stale.
    const std::vector<PathComputedPoint>& ComputedPoints() const;
    void ComputeLinear() const;
    void ComputeCurved() const;
    void ComputeLength() const;
    // GetPosition, with the search for the segment starting at *segment
    // (at most where the fraction's segment lies), which it then names.
    void PositionAt(float fraction, int32_t* segment, float* x, float* y, float* speed) const;
    void AddComputedPoint(float x, float y, float speed) const;
    void Subdivide(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c) const;
    // Applies f to every point's offset from the centre.
    template <typename F>
    void TransformAboutCentre(F f);

    std::vector<PathPoint> m_points;
    // What the points and settings give, kept until the next change.
    mutable std::vector<PathComputedPoint> m_computed;
    mutable float m_length = 0.0f;
    mutable float m_time = 0.0f;
    mutable bool m_stale = false;
};

// The path table: a count, an array of paths (a slot may be empty) and their
// names, one name per slot; an empty slot has no path and no name.
struct PathTableState {
    std::vector<std::unique_ptr<CPath>> paths;
    std::vector<std::string> names;

    // Deletes every path and name.
    void Reset()
    {
        paths.clear();
        names.clear();
    }
};
extern PathTableState g_PathTable;

int32_t Path_Count();
// The path in a slot, or null for a bad index or an empty slot.
CPath* Path_Get(int32_t index);
// The name of an existing path, else null.
const char* Path_GetName(int32_t index);
// Appends a slot named "__newpath<index>" holding a new path (straight,
// closed, precision 4); its index.
int32_t Path_Add();
// Appends a copy of a path under a new name; -1 when the index names none.
int32_t Path_Duplicate(int32_t index);
// Copies source over target (a new path in an empty target slot, whose
// name stays); false for a missing source or a bad target, and, with a
// report, for a path assigned to itself.
bool Path_Assign(int32_t target, int32_t source);
// Deletes the path and its name; the slot stays empty. False when the index
// names no path.
bool Path_Delete(int32_t index);
// Deletes every path.
void Path_FreeAll();
// The game data's paths take the table's place: one slot per path entry (an
// empty slot holds null), each with its name.
void Path_SetTable(std::vector<std::unique_ptr<CPath>> paths, std::vector<std::string> names);
