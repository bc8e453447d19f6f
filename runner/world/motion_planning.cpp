#include "runner/world/motion_planning.h"

#include <cmath>

#include "runner/objects/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/assets/path.h"

MotionPotentialSettings g_MPPotential;

namespace {

constexpr double kDegToRad = 3.1415927 / 180.0;

bool PlaceOk(CInstance* self, float x, float y, int32_t obj, bool checkAll)
{
    if (obj == -3) return checkAll ? Command_IsEmpty(self, x, y) : Command_IsFree(self, x, y);
    return Command_InstancePlace(self, x, y, obj, nullptr) == nullptr;
}

double DirectionTo(float fromX, float fromY, float toX, float toY)
{
    double d = std::atan2(-(static_cast<double>(toY) - fromY), static_cast<double>(toX) - fromX) / kDegToRad;
    if (d < 0.0) d += 360.0;
    return d;
}

// The signed turn from a to b, in -180..180.
double Turn(double a, double b)
{
    double t = std::fmod(b - a, 360.0);
    if (t > 180.0) t -= 360.0;
    if (t < -180.0) t += 360.0;
    return t;
}

bool FreeAlong(CInstance* self, double direction, double distance, int32_t obj, bool checkAll)
{
    const double r = direction * kDegToRad;
    return PlaceOk(self, static_cast<float>(self->m_X + std::cos(r) * distance),
                   static_cast<float>(self->m_Y - std::sin(r) * distance), obj, checkAll);
}

void Step(CInstance* self, double direction, double distance)
{
    const double r = direction * kDegToRad;
    self->m_Direction = static_cast<float>(direction);
    self->SetPosition(static_cast<float>(self->m_X + std::cos(r) * distance),
                      static_cast<float>(self->m_Y - std::sin(r) * distance));
}

// Keeps the instance's position and direction across a planning run.
class KeptPlace {
public:
    explicit KeptPlace(CInstance* self) : m_self(self), m_x(self->m_X), m_y(self->m_Y), m_dir(self->m_Direction) {}
    ~KeptPlace()
    {
        m_self->SetPosition(m_x, m_y);
        m_self->m_Direction = m_dir;
    }
    KeptPlace(const KeptPlace&) = delete;
    KeptPlace& operator=(const KeptPlace&) = delete;

private:
    CInstance* m_self;
    float m_x, m_y, m_dir;
};

} // namespace

bool Motion_LinearStep(CInstance* self, float x, float y, float stepSize, int32_t obj, bool checkAll)
{
    if (self->m_X == x && self->m_Y == y) return true;
    const double distance = std::hypot(static_cast<double>(x) - self->m_X, static_cast<double>(y) - self->m_Y);
    if (distance <= stepSize) {
        if (!PlaceOk(self, x, y, obj, checkAll)) return false;
        self->m_Direction = static_cast<float>(DirectionTo(self->m_X, self->m_Y, x, y));
        self->SetPosition(x, y);
        return true;
    }
    const double direction = DirectionTo(self->m_X, self->m_Y, x, y);
    if (FreeAlong(self, direction, stepSize, obj, checkAll)) Step(self, direction, stepSize);
    return false;
}

bool Motion_PotentialStep(CInstance* self, float x, float y, float stepSize, int32_t obj, bool checkAll)
{
    if (self->m_X == x && self->m_Y == y) return true;
    const double distance = std::hypot(static_cast<double>(x) - self->m_X, static_cast<double>(y) - self->m_Y);
    if (distance <= stepSize && PlaceOk(self, x, y, obj, checkAll)) {
        self->m_Direction = static_cast<float>(DirectionTo(self->m_X, self->m_Y, x, y));
        self->SetPosition(x, y);
        return true;
    }
    // The free direction nearest to the goal's, looking ahead, alternately
    // to either side.
    const double goal = DirectionTo(self->m_X, self->m_Y, x, y);
    const double rotStep = MP_PotentialRotStep >= 1.0f ? MP_PotentialRotStep : 1.0;
    bool found = false;
    double chosen = goal;
    for (double a = 0.0; a <= 180.0 && !found; a += rotStep) {
        for (double side : {1.0, -1.0}) {
            const double d = goal + side * a;
            if (FreeAlong(self, d, stepSize * MP_PotentialAhead, obj, checkAll) &&
                FreeAlong(self, d, stepSize, obj, checkAll)) {
                chosen = d;
                found = true;
                break;
            }
            if (a == 0.0) break;
        }
    }
    // Turn towards it by at most the maximum rotation.
    const double turn = Turn(self->m_Direction, chosen);
    double direction = self->m_Direction + std::fmax(-MP_PotentialMaxRot, std::fmin(MP_PotentialMaxRot, turn));
    direction = std::fmod(direction, 360.0);
    if (direction < 0.0) direction += 360.0;
    if (found && FreeAlong(self, direction, stepSize, obj, checkAll)) Step(self, direction, stepSize);
    else if (MP_PotentialOnSpot) self->m_Direction = static_cast<float>(direction);
    return false;
}

bool Motion_LinearPath(CInstance* self, CPath* path, float x, float y, float stepSize, int32_t obj, bool checkAll)
{
    if (path == nullptr || !(stepSize > 0.0f)) return false;
    KeptPlace kept(self);
    path->Clear();
    path->m_kind = 0;
    path->m_closed = false;
    path->InsertPoint(path->Count(), self->m_X, self->m_Y, 100.0f);
    for (;;) {
        const float px = self->m_X, py = self->m_Y;
        if (Motion_LinearStep(self, x, y, stepSize, obj, checkAll)) {
            path->InsertPoint(path->Count(), x, y, 100.0f);
            return true;
        }
        if (self->m_X == px && self->m_Y == py) return false;
        path->InsertPoint(path->Count(), self->m_X, self->m_Y, 100.0f);
    }
}

bool Motion_PotentialPath(CInstance* self, CPath* path, float x, float y, float stepSize, float factor, int32_t obj,
                          bool checkAll)
{
    if (path == nullptr || factor < 1.0f || !(stepSize > 0.0f)) return false;
    KeptPlace kept(self);
    const double limit = factor * std::hypot(static_cast<double>(x) - self->m_X, static_cast<double>(y) - self->m_Y);
    path->Clear();
    path->m_kind = 0;
    path->m_closed = false;
    path->InsertPoint(path->Count(), self->m_X, self->m_Y, 100.0f);
    int unchanged = 0;
    for (;;) {
        const float length = path->Length();
        if (Motion_PotentialStep(self, x, y, stepSize, obj, checkAll)) {
            path->InsertPoint(path->Count(), x, y, 100.0f);
            return true;
        }
        path->InsertPoint(path->Count(), self->m_X, self->m_Y, 100.0f);
        if (path->Length() > limit) return false;
        unchanged = path->Length() == length ? unchanged + 1 : 0;
        if (unchanged > 100) return false;
    }
}
