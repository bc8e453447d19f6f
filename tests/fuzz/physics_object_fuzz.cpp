// Feeds arbitrary values to the physics fields of an object definition and
// of the room that holds its instances, as the game file gives them: a game
// is built with them by the game-data builder, loaded, and played for a few
// frames in which the object's instances get their bodies from the fields,
// fall, meet a wall and each other, and read their phy_* variables in their
// Collision and Step events.
//
// Input (little-endian): the room's speed (uint16; the world's update speed
// and the frame rate), a flag byte (bit 0 sensor, bit 1 asleep, bit 2
// kinematic), a byte not used, then the shape kind and the collision group
// (int32), density, restitution, friction, linear and angular damping,
// gravity x and y and the metres per pixel (float), the first instance's x
// and y (int32), its x and y scale and its angle (float): 64 bytes; then up
// to 32 shape points, two floats each.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/fuzz/played_fuzz_game.h"

namespace {

struct Fields {
    uint16_t roomSpeed;
    uint8_t flags;
    uint8_t unused;
    int32_t shape, group;
    float density, restitution, friction, linearDamping, angularDamping;
    float gravityX, gravityY, scale;
    int32_t x, y;
    float xscale, yscale, angle;
};
static_assert(sizeof(Fields) == 64);

constexpr size_t kMaxPoints = 32;

// Every float as the builder's description reads it back, bit for bit
// (not a number and the infinities included).
std::string F(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

std::string Game(const Fields& f, const uint8_t* points, size_t count)
{
    std::string d = "header major 1\nsprite s size 16 16\nobject body sprite 0 physics";
    if (f.flags & 1) d += " sensor";
    if (f.flags & 2) d += " asleep";
    if (f.flags & 4) d += " kinematic";
    d += " shape " + std::to_string(f.shape) + " group " + std::to_string(f.group) + " density " + F(f.density) +
         " restitution " + F(f.restitution) + " friction " + F(f.friction) + " damping " + F(f.linearDamping) + " " +
         F(f.angularDamping) + "\nevent 4 0 hit\nevent 4 1 hit\nevent 3 0 state\n";
    for (size_t i = 0; i < count; ++i) {
        float xy[2];
        std::memcpy(xy, points + 8 * i, 8);
        d += "shapepoint " + F(xy[0]) + " " + F(xy[1]) + "\n";
    }
    // A static wall below, met by the bodies.
    d += "object wall sprite 0 physics shape 1 density 0\nshapepoint -50 -8\nshapepoint 50 -8\nshapepoint 50 8\n"
         "shapepoint -50 8\nevent 4 0 hit\n";
    const std::string place = " xscale " + F(f.xscale) + " yscale " + F(f.yscale) + " rotation " + F(f.angle) + "\n";
    d += "room r0 speed " + std::to_string(f.roomSpeed) + " physics " + F(f.gravityX) + " " + F(f.gravityY) + " " +
         F(f.scale) + "\ninstance 0 " + std::to_string(f.x) + " " + std::to_string(f.y) + place + "instance 0 " +
         std::to_string(int64_t{f.x} / 2 + 10) + " " + std::to_string(int64_t{f.y} / 2) + place +
         "instance 1 100 200\nroomorder 0\n";
    // What the events read: the body's state in its Step event and in its
    // Collision events, and there the contact's first point last (a sensor's
    // contact has none: reading it ends the game).
    static const char* const kState[] = {"phy_position_x", "phy_rotation",  "phy_speed",
                                         "phy_angular_velocity", "phy_mass", "phy_inertia",
                                         "phy_com_x", "phy_position_xprevious", "phy_sleeping"};
    static const char* const kContact[] = {"phy_collision_points", "phy_col_normal_x", "phy_col_normal_y",
                                           "phy_collision_x", "phy_collision_y"};
    std::string state, contact, names = "code names\n";
    for (const char* name : kState) {
        state += std::string("push.v self.") + name + "\npopz.v\n";
        names += std::string("push.b.v self.") + name + "\npopz.v\n";
    }
    for (const char* name : kContact) {
        contact += std::string("push.v self.") + name + "\npopz.v\n";
        names += std::string("push.b.v self.") + name + "\npopz.v\n";
    }
    return d + "code state\n" + state + "exit.i\nend\ncode hit\n" + state + contact + "exit.i\nend\n" + names +
           "exit.i\nend\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = (played_fuzz::Once("physics_object_fuzz"), true);
    (void)once;
    if (size < sizeof(Fields)) return 0;
    Fields fields;
    std::memcpy(&fields, data, sizeof fields);
    const size_t points = std::min((size - sizeof fields) / 8, kMaxPoints);
    if (played_fuzz::Start(played_fuzz::Build(Game(fields, data + sizeof fields, points)))) played_fuzz::Frames(4);
    played_fuzz::End();
    return 0;
}
