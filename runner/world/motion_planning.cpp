#include "runner/world/motion_planning.h"

#include <cmath>
#include <utility>
#include <vector>

#include "runner/assets/path.h"
#include "runner/objects/instance.h"
#include "runner/world/instance_commands.h"

MPPotentialSettings g_MPPotential;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Whether the instance may stand at (x, y): no instance of obj there, or for
// obj -3 no instance at all (checkAll) or no solid one.
bool PlaceFree(CInstance* self, double x, double y, int32_t obj, bool checkAll)
{
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (obj == -3) return checkAll ? Command_IsEmpty(self, fx, fy) : Command_IsFree(self, fx, fy);
    return Command_InstancePlace(self, fx, fy, obj, nullptr) == nullptr;
}

// Degrees into [0, 360); NaN and infinities stay as they are.
double Reduce(double a)
{
    if (!std::isfinite(a)) return a;
    a = std::fmod(a, 360.0);
    if (a < 0.0) a += 360.0;
    return a >= 360.0 ? 0.0 : a;
}

// Turns the instance to face (x, y) and puts it there.
void MoveTo(CInstance* self, float x, float y)
{
    self->SetDirection(static_cast<float>(Reduce(Motion_PointDirection(self->m_X, self->m_Y, x, y))));
    self->SetPosition(x, y);
}

// The instance's position and direction, put back when a path form ends.
class KeptPlace {
public:
    explicit KeptPlace(CInstance* self) : m_self(self), m_x(self->m_X), m_y(self->m_Y), m_dir(self->m_Direction) {}
    ~KeptPlace()
    {
        m_self->SetPosition(m_x, m_y);
        m_self->SetDirection(m_dir);
    }
    KeptPlace(const KeptPlace&) = delete;
    KeptPlace& operator=(const KeptPlace&) = delete;

private:
    CInstance* m_self;
    float m_x, m_y, m_dir;
};

// The points a path form records, at most kMotionPathMaxPoints, with the
// length of the straight, open path through them as the path computes it.
class RecordedPath {
public:
    // False when the path is full.
    bool Add(float x, float y)
    {
        if (m_points.size() >= static_cast<size_t>(kMotionPathMaxPoints)) return false;
        if (!m_points.empty()) {
            const PathPoint& q = m_points.back();
            m_length += std::sqrt((x - q.x) * (x - q.x) + (y - q.y) * (y - q.y));
        }
        m_points.push_back({x, y, 100.0f});
        return true;
    }
    float Length() const { return m_length; }
    // The path is rebuilt once from the points: a point at a time would
    // recompute it at every step.
    void WriteTo(CPath* path) { path->LoadFromData(0, false, path->m_precision, std::move(m_points)); }

private:
    std::vector<PathPoint> m_points;
    float m_length = 0.0f;
};

} // namespace

double Motion_PointDirection(double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1, dy = y2 - y1;
    if (dx != 0.0) {
        const double a = std::atan2(dy, dx) * 180.0 / kPi;
        // 0.0 - a, not -a: straight right is 0, never -0.
        return a <= 0.0 ? 0.0 - a : 360.0 - a;
    }
    if (dy > 0.0) return 270.0;
    if (dy < 0.0) return 90.0;
    return 0.0;
}

bool Motion_LinearStep(CInstance* self, float x, float y, float stepSize, int32_t obj, bool checkAll)
{
    if (self->m_X == x && self->m_Y == y) return true;
    const double dx = static_cast<double>(x) - self->m_X, dy = static_cast<double>(y) - self->m_Y;
    const double d = std::sqrt(dx * dx + dy * dy);
    float tx = x, ty = y;
    const bool reaches = stepSize >= d;
    if (!reaches) {
        tx = static_cast<float>(self->m_X + dx * stepSize / d);
        ty = static_cast<float>(self->m_Y + dy * stepSize / d);
    }
    // A goal in reach but taken counts as reached all the same.
    if (PlaceFree(self, tx, ty, obj, checkAll)) MoveTo(self, tx, ty);
    return reaches;
}

bool Motion_PotentialTryDirection(CInstance* self, double a, float stepSize, int32_t obj, bool checkAll)
{
    a = Reduce(a);
    double turn = std::fabs(a - Reduce(self->m_Direction));
    if (turn > 180.0) turn = 360.0 - turn;
    // Written so that a turn that is not a number fails too.
    if (!(turn <= MP_PotentialMaxRot)) return false;
    const double r = a * kPi / 180.0;
    const double c = std::cos(r), s = -std::sin(r);
    const double ahead = static_cast<double>(MP_PotentialAhead) * stepSize;
    if (!PlaceFree(self, self->m_X + c * ahead, self->m_Y + s * ahead, obj, checkAll)) return false;
    const auto x = static_cast<float>(self->m_X + c * stepSize), y = static_cast<float>(self->m_Y + s * stepSize);
    if (!PlaceFree(self, x, y, obj, checkAll)) return false;
    self->SetDirection(static_cast<float>(a));
    self->SetPosition(x, y);
    return true;
}

bool Motion_PotentialStep(CInstance* self, float x, float y, float stepSize, int32_t obj, bool checkAll)
{
    if (self->m_X == x && self->m_Y == y) return true;
    const double dx = static_cast<double>(x) - self->m_X, dy = static_cast<double>(y) - self->m_Y;
    if (std::sqrt(dx * dx + dy * dy) <= stepSize) {
        if (PlaceFree(self, x, y, obj, checkAll)) MoveTo(self, x, y);
        return true;
    }
    // The goal's direction, then ever wider to the right and to the left of
    // it (the right first).
    const double g = Motion_PointDirection(self->m_X, self->m_Y, x, y);
    for (double offset = 0.0; offset < 180.0; offset += MP_PotentialRotStep) {
        if (Motion_PotentialTryDirection(self, g - offset, stepSize, obj, checkAll)) return false;
        // At offset 0 both sides are the goal's direction, just tried.
        if (offset != 0.0 && Motion_PotentialTryDirection(self, g + offset, stepSize, obj, checkAll)) return false;
    }
    if (MP_PotentialOnSpot) self->SetDirection(self->m_Direction + MP_PotentialMaxRot);
    return false;
}

bool Motion_LinearPath(CInstance* self, CPath* path, float x, float y, float stepSize, int32_t obj, bool checkAll)
{
    if (path == nullptr || !(stepSize > 0.0f)) return false;
    const KeptPlace kept(self);
    RecordedPath recorded;
    bool reached = false;
    while (recorded.Add(self->m_X, self->m_Y)) {
        const float px = self->m_X, py = self->m_Y;
        if (Motion_LinearStep(self, x, y, stepSize, obj, checkAll)) {
            reached = recorded.Add(x, y);
            break;
        }
        if (self->m_X == px && self->m_Y == py) break;
    }
    recorded.WriteTo(path);
    return reached;
}

bool Motion_PotentialPath(CInstance* self, CPath* path, float x, float y, float stepSize, float factor, int32_t obj,
                          bool checkAll)
{
    if (path == nullptr || !(stepSize > 0.0f) || factor < 1.0f) return false;
    const KeptPlace kept(self);
    const double dx = static_cast<double>(x) - self->m_X, dy = static_cast<double>(y) - self->m_Y;
    const double limit = factor * std::sqrt(dx * dx + dy * dy);
    RecordedPath recorded;
    recorded.Add(self->m_X, self->m_Y);
    bool reached = false;
    float previous = recorded.Length();
    int32_t unchanged = 0;
    for (;;) {
        if (Motion_PotentialStep(self, x, y, stepSize, obj, checkAll)) {
            reached = recorded.Add(x, y);
            break;
        }
        if (!recorded.Add(self->m_X, self->m_Y) || recorded.Length() > limit) break;
        // A walled-in goal leaves the instance turning on the spot.
        unchanged = recorded.Length() == previous ? unchanged + 1 : 0;
        if (unchanged > 100) break;
        previous = recorded.Length();
    }
    recorded.WriteTo(path);
    return reached;
}
