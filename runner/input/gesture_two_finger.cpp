// The two-finger gestures of the recogniser: which pairs of fingers start a
// pinch or a rotation, and how each follows its fingers and posts its
// events.

#include <algorithm>
#include <cmath>

#include "runner/data/ds_map.h"
#include "runner/input/gesture_classes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;

// A read-only view of the shared settings, so detection works with whatever the scripts set last.
const GestureSettings& Settings() { return g_Gestures.settings; }

// The sample before the newest, or the newest when there is none.
const TouchSample& Previous(const TouchTrack& t)
{
    // head is the slot after the newest sample and tail the oldest one. Adding the ring size keeps
    // the dividend from going negative after head has wrapped: head 2 and tail 60 give (2 - 60 +
    // 64) % 64 = 6 samples.
    const int32_t count = (t.head - t.tail + kTouchRingSize) % kTouchRingSize;
    if (count < 2) return t.Newest();
    return t.ring[(t.head + kTouchRingSize - 2) % kTouchRingSize];
}

// The angle of the line from P to Q (inches): acos(dy / L), mirrored to
// 2π − θ when dx < 0, so 0 to 2π; false when the points coincide.
bool LineAngle(float px, float py, float qx, float qy, float* angle)
{
    // The angle is measured from the +y axis towards +x: with P at the origin, Q = (1, 0) gives
    // π/2 and Q = (-1, 0) gives 3π/2.
    const double dx = qx - px, dy = qy - py;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0) return false;
    // Rounding can leave the quotient a hair outside -1 to 1, where acos would return NaN, hence
    // the clamp.
    double theta = std::acos(std::clamp(dy / length, -1.0, 1.0));
    if (dx < 0.0) theta = 2.0 * kPi - theta;
    *angle = static_cast<float>(theta);
    return true;
}

// a (new) − b (old), brought into −π to π.
float StepDifference(float a, float b)
{
    // Both angles lie in 0 to 2π, so one correction is enough. Turning from 6.2 to 0.1 gives -6.1,
    // which becomes about 0.18: a small step across the seam and not almost a full turn back.
    double d = static_cast<double>(a) - b;
    if (d > kPi) d -= 2.0 * kPi;
    else if (d < -kPi) d += 2.0 * kPi;
    return static_cast<float>(d);
}

// Answers two questions in one scan. The return value counts only gestures of the given kind that
// hold both touches, while exactlyOne looks at two-finger gestures of either kind. So a pinch and
// a rotation can share one pair, but a finger cannot belong to two different pairs.
bool AnyTwoFinger(int32_t kind, int32_t a, int32_t b, bool* exactlyOne)
{
    bool both = false;
    *exactlyOne = false;
    for (const auto& g : g_Gestures.gestures) {
        // One-finger gestures are passed over, so a tap or drag under way on either finger does
        // not block the pair.
        if (g->TouchCount() != 2) continue;
        const bool ua = g->UsesTouch(a), ub = g->UsesTouch(b);
        if (ua && ub && g->kind == kind) both = true;
        if (ua != ub) *exactlyOne = true;
    }
    return both;
}

// The pair may start a two-finger gesture of the kind: no such gesture has
// both touches, and no two-finger gesture has one of them with another.
bool PairFree(int32_t kind, const TouchTrack& a, const TouchTrack& b)
{
    // A lifted finger cannot start anything new, even while its track is still listed.
    if (a.ended || b.ended) return false;
    bool exactlyOne = false;
    const bool both = AnyTwoFinger(kind, a.touchId, b.touchId, &exactlyOne);
    return !both && !exactlyOne;
}

// What a two-finger map says of one finger: its device and newest position
// (-1 and zeros for a track already gone).
struct Finger {
    // The defaults describe a missing track: ended is already true, and device -1 is what the
    // event map then reports for that touch.
    int32_t device = -1;
    int32_t x = 0, y = 0;
    float xInch = 0.0f, yInch = 0.0f;
    bool present = false;
    bool ended = true;
    bool moved = false;
};

// Copies what is needed out of the track, so callers hold no pointer into the track list.
Finger FingerOf(int32_t touchId)
{
    Finger f;
    const TouchTrack* t = Gesture_FindTrack(touchId);
    if (t == nullptr) return f;
    const TouchSample& s = t->Newest();
    const TouchSample& p = Previous(*t);
    f.device = t->device;
    f.x = s.x;
    f.y = s.y;
    f.xInch = s.xInch;
    f.yInch = s.yInch;
    f.present = true;
    f.ended = t->ended;
    // Compared in whole pixels between the two newest samples. With a single sample Previous
    // returns that same sample, so the finger counts as not moved.
    f.moved = s.x != p.x || s.y != p.y;
    return f;
}

// The map of a pinch or a rotation: both fingers, the centre (its name
// given: "midpoint" or "pivot") and the two values at the end.
int32_t TwoFingerMap(const CTwoFingerGesture& g, const char* const centreKeys[6], float centreX, float centreY,
                     const char* valueKey1, float value1, const char* valueKey2, float value2)
{
    // The fingers are looked up afresh by touch id, so an end event posted after a track has gone
    // still gets a complete map, with device -1 and raw position 0, 0 for that finger.
    const Finger f1 = FingerOf(g.touch1), f2 = FingerOf(g.touch2);
    int32_t r1x, r1y, r2x, r2y, rcx, rcy;
    Gesture_RoomPosition(g.view, f1.x, f1.y, &r1x, &r1y);
    Gesture_RoomPosition(g.view, f2.x, f2.y, &r2x, &r2y);
    // The room conversion takes whole pixels, so a centre of 150.5 is looked up as 150. The raw
    // and GUI entries keep the fraction.
    Gesture_RoomPosition(g.view, static_cast<int32_t>(centreX), static_cast<int32_t>(centreY), &rcx, &rcy);
    float g1x, g1y, g2x, g2y, gcx, gcy;
    Gesture_GuiPosition(static_cast<float>(f1.x), static_cast<float>(f1.y), &g1x, &g1y);
    Gesture_GuiPosition(static_cast<float>(f2.x), static_cast<float>(f2.y), &g2x, &g2y);
    Gesture_GuiPosition(centreX, centreY, &gcx, &gcy);
    auto d = [](auto v) { return static_cast<double>(v); };
    // centreKeys must be ordered room x, y, then raw x, y, then GUI x, y, to match the values
    // paired with them here.
    const DsMapPair pairs[] = {
        {"gesture", d(g.id), nullptr},
        {"touch1", d(f1.device), nullptr},
        {"touch2", d(f2.device), nullptr},
        {"posX1", d(r1x), nullptr},
        {"posY1", d(r1y), nullptr},
        {"rawposX1", d(f1.x), nullptr},
        {"rawposY1", d(f1.y), nullptr},
        {"guiposX1", d(g1x), nullptr},
        {"guiposY1", d(g1y), nullptr},
        {"posX2", d(r2x), nullptr},
        {"posY2", d(r2y), nullptr},
        {"rawposX2", d(f2.x), nullptr},
        {"rawposY2", d(f2.y), nullptr},
        {"guiposX2", d(g2x), nullptr},
        {"guiposY2", d(g2y), nullptr},
        {centreKeys[0], d(rcx), nullptr},
        {centreKeys[1], d(rcy), nullptr},
        {centreKeys[2], d(centreX), nullptr},
        {centreKeys[3], d(centreY), nullptr},
        {centreKeys[4], d(gcx), nullptr},
        {centreKeys[5], d(gcy), nullptr},
        {valueKey1, d(value1), nullptr},
        {valueKey2, d(value2), nullptr},
    };
    return DsMap_CreateFromPairs(static_cast<int32_t>(std::size(pairs)), pairs);
}

void PostTwoFinger(CTwoFingerGesture& g, int32_t kind, int32_t map)
{
    GestureEvent event;
    event.kind = kind;
    event.map = map;
    // The serial is read while the map is fresh, and it identifies this map even if its number is
    // used again later. A negative map has no serial to ask for.
    event.mapSerial = map >= 0 ? DsMap_Serial(map) : 0;
    // Copied, not moved: the gesture needs its list again for its later events.
    event.instances = g.instances;
    Gesture_PostEvent(std::move(event));
}

} // namespace

// A gesture stores touch ids, not devices, so the match goes through the live tracks. Once both
// tracks are gone it uses no device.
bool CTwoFingerGesture::UsesDevice(int32_t device) const
{
    for (const int32_t touch : {touch1, touch2}) {
        const TouchTrack* t = Gesture_FindTrack(touch);
        if (t != nullptr && t->device == device) return true;
    }
    return false;
}

// --- pinch --------------------------------------------------------------------

void Gesture_DetectPinches(int64_t now)
{
    const GestureSettings& s = Settings();
    // The angle limits become cosines, so they can be compared directly with dot products of unit
    // vectors: 45 degrees becomes about 0.707.
    const float cT = std::cos(s.pinchAngleTowards * kDegreesToRadians);
    const float cA = std::cos(s.pinchAngleAway * kDegreesToRadians);
    const float k = static_cast<float>(std::cos(kPi / 4.0));
    // Squared, so that pairs which have hardly moved are rejected without a square root: the
    // default 0.1 inch becomes 0.01.
    const float limit = s.pinchDistance * s.pinchDistance;
    // Starting a pinch appends a gesture, not a track: the track list stays.
    const std::vector<TouchTrack>& tracks = g_Gestures.tracks;
    for (size_t i = 0; i < tracks.size(); ++i) {
        // Each pair is visited once, with the earlier track as touch1. PairFree is asked again for
        // every pair and so sees pinches started earlier in this pass: with three fingers, once
        // the first two pair up, the third finds no free partner.
        for (size_t j = i + 1; j < tracks.size(); ++j) {
            const TouchTrack& a = tracks[i];
            const TouchTrack& b = tracks[j];
            if (!PairFree(kGestureKindPinch, a, b)) continue;
            const TouchSample& na = a.Newest();
            const TouchSample& nb = b.Newest();
            // Travel is measured from where the finger came down, not from the last frame. An
            // empty track has only a zero sample as its newest, which would look like a jump back
            // to the origin, so its travel is set to zero.
            const float dax = a.Empty() ? 0.0f : na.xInch - a.start.xInch;
            const float day = a.Empty() ? 0.0f : na.yInch - a.start.yInch;
            const float dbx = b.Empty() ? 0.0f : nb.xInch - b.start.xInch;
            const float dby = b.Empty() ? 0.0f : nb.yInch - b.start.yInch;
            const float la2 = dax * dax + day * day, lb2 = dbx * dbx + dby * dby;
            // One finger travelling far enough will do, so a pinch can start with the other held
            // still.
            if (!(la2 > limit || lb2 > limit)) continue;
            float dirX = nb.xInch - na.xInch, dirY = nb.yInch - na.yInch;
            const float dirLength = std::sqrt(dirX * dirX + dirY * dirY);
            if (dirLength > 0.0f) {
                dirX /= dirLength;
                dirY /= dirLength;
            } else {
                // Fingers on the same spot have no line between them. The zero direction makes
                // both dot products 0, which at the default angles starts nothing.
                dirX = dirY = 0.0f;
            }
            const float la = std::sqrt(la2), lb = std::sqrt(lb2);
            const float uax = la > 0.0f ? dax / la : 0.0f, uay = la > 0.0f ? day / la : 0.0f;
            const float ubx = lb > 0.0f ? dbx / lb : 0.0f, uby = lb > 0.0f ? dby / lb : 0.0f;
            // fA and fB are the cosines between each finger's travel and the direction to the
            // other finger; the minus sign turns the a-to-b direction round for b. With a at (0,
            // 0) moving right and b at (3, 0), fA is 1, straight towards b.
            const float fA = uax * dirX + uay * dirY;
            const float fB = -(ubx * dirX + uby * dirY);
            // True when the travel lies within pinchAngleTowards of the line to the other finger,
            // or within pinchAngleAway of the opposite direction. Sideways travel gives about 0
            // and fails at the defaults.
            auto steep = [&](float f) { return f > cT || f < -cA; };
            bool start;
            // Below a thousandth of an inch a finger counts as still and its direction means
            // nothing, so the other finger decides alone.
            if (la < 0.001f) start = steep(fB);
            else if (lb < 0.001f) start = steep(fA);
            else start = uax * ubx + uay * uby < -k && (steep(fA) || steep(fB));
            if (!start) continue;
            auto* pinch = Gesture_Append<CGesturePinch>(kGestureKindPinch, now);
            pinch->touch1 = a.touchId;
            pinch->touch2 = b.touchId;
        }
    }
}

void CGesturePinch::Post(int32_t kind, float relative, float absolute)
{
    static const char* const kCentre[6] = {"midpointX",    "midpointY",    "rawmidpointX",
                                           "rawmidpointY", "guimidpointX", "guimidpointY"};
    PostTwoFinger(*this, kind,
                  TwoFingerMap(*this, kCentre, midX, midY, "relativescale", relative, "absolutescale", absolute));
}

void CGesturePinch::Update(int64_t)
{
    const Finger f1 = FingerOf(touch1), f2 = FingerOf(touch2);
    const float dx = static_cast<float>(f2.x - f1.x), dy = static_cast<float>(f2.y - f1.y);
    // The first update posts the start without testing for lifted fingers, so a start comes before
    // the end even for a very short pinch. The midpoint is fixed here and later events repeat it.
    if (state == kGestureNew) {
        midX = static_cast<float>(f1.x + f2.x) / 2.0f;
        midY = static_cast<float>(f1.y + f2.y) / 2.0f;
        // The first call replaces the list and the others add only new ids, giving one list for
        // the four pinch subtypes. It must be filled before Post, which copies it into the event.
        Gesture_CollectInstances(kGesturePinchIn, midX, midY, &instances, false);
        Gesture_CollectInstances(kGesturePinchOut, midX, midY, &instances, true);
        Gesture_CollectInstances(kGesturePinchStart, midX, midY, &instances, true);
        Gesture_CollectInstances(kGesturePinchEnd, midX, midY, &instances, true);
        startDistance = lastDistance = Gesture_Distance(dx, dy);
        // Set before Post, because the map's room positions are worked out through this view.
        view = Gesture_ViewAt(static_cast<int32_t>(midX), static_cast<int32_t>(midY));
        Post(kGesturePinchStart, 1.0f, 1.0f);
        state = kGestureRunning;
        return;
    }
    // The end event carries neutral scales of 1, not the last ones measured.
    if (!f1.present || !f2.present || f1.ended || f2.ended) {
        Post(kGesturePinchEnd, 1.0f, 1.0f);
        state = kGestureFinished;
        return;
    }
    if (!f1.moved && !f2.moved) return;
    const float distance = Gesture_Distance(dx, dy);
    if (!(lastDistance > 0.0f)) return;
    const float relative = distance / lastDistance;
    lastDistance = distance;
    // relative is the change since the last measured distance, absolute the change since the
    // start. From 2.0 inches at the start and 2.5 last time, a distance of 3.0 gives 1.2 and 1.5,
    // a pinch out.
    const float absolute = startDistance != 0.0f ? distance / startDistance : 1.0f;
    // Fingers that move but keep their distance give exactly 1 and post nothing.
    if (relative > 1.0f) Post(kGesturePinchOut, relative, absolute);
    else if (relative < 1.0f) Post(kGesturePinchIn, relative, absolute);
}

// --- rotation -------------------------------------------------------------------

void Gesture_DetectRotations(int64_t now)
{
    const GestureSettings& s = Settings();
    const int64_t since = now - s.rotateTime;
    const std::vector<TouchTrack>& tracks = g_Gestures.tracks;
    for (size_t i = 0; i < tracks.size(); ++i) {
        for (size_t j = i + 1; j < tracks.size(); ++j) {
            const TouchTrack& a = tracks[i];
            const TouchTrack& b = tracks[j];
            if (!PairFree(kGestureKindRotate, a, b)) continue;
            if (a.Empty() || b.Empty()) continue;
            // Back through both rings together from the newest samples.
            int32_t ia = (a.head + kTouchRingSize - 1) % kTouchRingSize;
            int32_t ib = (b.head + kTouchRingSize - 1) % kTouchRingSize;
            // sum adds up the turn in radians while walking back in time, so its sign is opposite
            // to the real turn; only its size is used.
            float sum = 0.0f, last = 0.0f;
            bool first = true;
            int64_t t = now;
            for (;;) {
                const TouchSample& sa = a.ring[ia];
                const TouchSample& sb = b.ring[ib];
                // The older of the two samples in hand, which shows how far back the walk has
                // come.
                t = std::min(sa.time, sb.time);
                if (sa.time < since && sb.time < since) break;
                float theta = 0.0f;
                // Samples where the fingers coincide have no angle; they are skipped and the next
                // step is taken from the last known one.
                if (LineAngle(sa.xInch, sa.yInch, sb.xInch, sb.yInch, &theta)) {
                    if (first) {
                        first = false;
                    } else {
                        const float next = sum + StepDifference(theta, last);
                        // The total has swung through zero, so the fingers turned the other way
                        // earlier. The walk stops with the turn gathered so far, and if that
                        // happened inside the time window the test on t rejects the pair.
                        if ((next > 0.0f && sum < 0.0f) || (next < 0.0f && sum > 0.0f)) break;
                        sum = next;
                    }
                    last = theta;
                }
                // The finger with the later sample steps back, or both on equal times, which keeps
                // the two walks close in time: with a at 100 and b at 90, only a moves.
                const bool stepA = sa.time >= sb.time, stepB = sb.time >= sa.time;
                // Tested before stepping, so neither index runs past its oldest sample.
                if ((stepA && ia == a.tail) || (stepB && ib == b.tail)) break;
                if (stepA) ia = (ia + kTouchRingSize - 1) % kTouchRingSize;
                if (stepB) ib = (ib + kTouchRingSize - 1) % kTouchRingSize;
            }
            // The walk must reach back to the start of the window, so fingers that have not been
            // down together long enough do not rotate yet. The default 5 degrees is about 0.087
            // radians: four steps of 0.03 make 0.12 and pass.
            if (t > since || !(std::fabs(sum) > s.rotateAngle * kDegreesToRadians)) continue;
            auto* rotate = Gesture_Append<CGestureRotate>(kGestureKindRotate, now);
            rotate->touch1 = a.touchId;
            rotate->touch2 = b.touchId;
        }
    }
}

// Angles stay in radians inside the gesture and become degrees only here, for the map: a step of
// 0.1 is reported as about 5.73.
void CGestureRotate::Post(int32_t kind, float relative, float absolute)
{
    static const char* const kCentre[6] = {"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY"};
    PostTwoFinger(*this, kind,
                  TwoFingerMap(*this, kCentre, pivotX, pivotY, "relativeangle", relative * kRadiansToDegrees,
                               "absoluteangle", absolute * kRadiansToDegrees));
}

void CGestureRotate::Update(int64_t)
{
    const Finger f1 = FingerOf(touch1), f2 = FingerOf(touch2);
    if (state == kGestureNew) {
        pivotX = static_cast<float>(f1.x + f2.x) / 2.0f;
        pivotY = static_cast<float>(f1.y + f2.y) / 2.0f;
        // As with the pinch, the list and the view must be ready before the start event is posted,
        // and the pivot stays where it is set here.
        Gesture_CollectInstances(kGestureRotating, pivotX, pivotY, &instances, false);
        Gesture_CollectInstances(kGestureRotateStart, pivotX, pivotY, &instances, true);
        Gesture_CollectInstances(kGestureRotateEnd, pivotX, pivotY, &instances, true);
        float angle = 0.0f;
        // If the fingers coincide, angle keeps its 0 and the rotation is measured from there.
        LineAngle(f1.xInch, f1.yInch, f2.xInch, f2.yInch, &angle);
        startAngle = lastAngle = angle;
        view = Gesture_ViewAt(static_cast<int32_t>(pivotX), static_cast<int32_t>(pivotY));
        Post(kGestureRotateStart, 0.0f, 0.0f);
        state = kGestureRunning;
        return;
    }
    if (!f1.present || !f2.present || f1.ended || f2.ended) {
        // Unlike the pinch's end, this one reports the whole turn, with a relative angle of 0.
        Post(kGestureRotateEnd, 0.0f, totalAngle);
        state = kGestureFinished;
        return;
    }
    float theta = 0.0f;
    // With no angle or no change nothing is posted, and lastAngle stays, so the next step covers
    // the whole change since then.
    if (!LineAngle(f1.xInch, f1.yInch, f2.xInch, f2.yInch, &theta) || theta == lastAngle) return;
    const float step = StepDifference(theta, lastAngle);
    // Summing wrapped steps, not subtracting the start angle, lets the total pass a full turn: it
    // can reach 400 degrees and does not fall back to 40.
    totalAngle += step;
    lastAngle = theta;
    Post(kGestureRotating, step, totalAngle);
}
