/*
 * Edits a path's point list while keeping its cached length in step, and owns the table that hands
 * out paths by index. Insertion and reversal both end in ComputeLinear, which leads to the length
 * sum.
 */
#include "runner/paths/path.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// interim: replaced by the path subsystem's path table.
std::vector<std::unique_ptr<CPath>> g_paths;

} // namespace

void CPath::Clear()
{
    m_points.clear();
    m_length = 0.0f;
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed)
{
    // With three points, index 9 becomes 3 and appends, while -2 becomes 0 and prepends.
    const int32_t at = std::clamp(index, 0, Count());
    m_points.insert(m_points.begin() + at, PathPoint{x, y, speed});
    ComputeLinear();
}

void CPath::Reverse()
{
    std::reverse(m_points.begin(), m_points.end());
    ComputeLinear();
}

void CPath::ComputeLinear() { ComputeLength(); }

void CPath::ComputeLength()
{
    double length = 0.0;
    for (size_t i = 1; i < m_points.size(); ++i)
        length += std::hypot(m_points[i].x - m_points[i - 1].x, m_points[i].y - m_points[i - 1].y);
    // The closing edge counts too: (0,0), (3,0), (3,4) measure 7 when open and 12 when closed.
    if (m_closed && m_points.size() > 1)
        length += std::hypot(m_points.front().x - m_points.back().x, m_points.front().y - m_points.back().y);
    m_length = static_cast<float>(length);
}

int32_t Path_Count() { return static_cast<int32_t>(g_paths.size()); }

CPath* Path_Get(int32_t index)
{
    if (index < 0 || index >= Path_Count()) return nullptr;
    return g_paths[static_cast<size_t>(index)].get();
}

int32_t Path_Add()
{
    g_paths.push_back(std::make_unique<CPath>());
    return Path_Count() - 1;
}

// Pointers handed out by Path_Get dangle after this, and indices restart at 0.
void Path_FreeAll() { g_paths.clear(); }
