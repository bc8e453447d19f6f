// Feeds arbitrary bytes to sprite_add and background_add as an image file of
// the game's bundle, called by a running game as its code calls them: the
// image is decoded, cut into frames and given collision masks as the flags
// ask. Each frame of a sprite is then tested and drawn, its masks are made
// again by sprite_collision_mask, and the game's instance wears the sprite
// for the collision builtins; a background is read back. Both are deleted.
//
// Input: a selector byte (bits 0-1: sprite_add with 6 or 8 arguments or
// background_add; bit 2: remove the background / transparent; bit 3: smooth;
// bit 4: precise; bits 5-6: the mask kind of sprite_collision_mask; bit 7:
// separate masks), a frame-count byte (signed), then the image file.
// An image may declare up to 2 GiB of pixels: give it -rss_limit_mb=4096.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/world/instance_commands.h"
#include "runner/foundation/memory_manager.h"
#include "runner/assets/sprite.h"
#include "tests/fuzz/fuzz_game.h"

namespace {

using fuzz_game::CallReal;
using fuzz_game::Do;
using fuzz_game::Real;
using fuzz_game::Text;

// Tests and draws the first frames of the sprite as the run loop does.
void TouchFrames(CSprite* sprite)
{
    volatile uint32_t sink = 0;
    const int32_t frames = sprite->m_NumFrames < 8 ? sprite->m_NumFrames : 8;
    for (int32_t f = -1; f < frames; ++f) {
        const int32_t box[4] = {-4, -4, 4, 4};
        sink = sink + sprite->PreciseCollisionPoint(f, 0, 0, 1.0f, 1.0f, 0.0f, 1, 1);
        sink = sink + sprite->PreciseCollisionRectangle(f, box, 0, 0, 1.0f, 1.0f, 30.0f, box);
        sink = sink + sprite->PreciseCollisionSprite(f, box, 0, 0, 1.0f, 1.0f, 0.0f, sprite, f + 1, box, 1, 1, 2.0f,
                                                     1.0f, 0.0f);
        sprite->Draw(f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
        int32_t* bounds = sprite->GetFrameBounds(f);
        sink = sink + static_cast<uint32_t>(bounds[2]);
        MemoryManager::Free(bounds);
    }
    (void)sink;
}

// The collision builtins with the game's instance wearing the sprite.
void CollideInstance(double sprite)
{
    CInstance* self = Command_InstanceNearest(0, 0, 0);
    Command_SetSprite(self, static_cast<int32_t>(sprite));
    for (double precise = 0; precise < 2; ++precise) {
        CallReal("collision_point", {Real(1), Real(1), Real(0), Real(precise), Real(0)});
        CallReal("collision_rectangle", {Real(-3), Real(-3), Real(5), Real(7), Real(0), Real(precise), Real(0)});
        CallReal("collision_line", {Real(-8), Real(-2), Real(9), Real(6), Real(0), Real(precise), Real(0)});
    }
    Command_SetSprite(self, -1);
}

void AddSprite(uint8_t selector, int32_t frames)
{
    const bool transparent = (selector & 4) != 0, smooth = (selector & 8) != 0, precise = (selector & 16) != 0;
    const double sprite =
        (selector & 1) == 0
            ? CallReal("sprite_add", {Text("fuzz.img"), Real(frames), Real(transparent), Real(smooth), Real(1), Real(2)})
            : CallReal("sprite_add", {Text("fuzz.img"), Real(frames), Real(precise), Real(transparent), Real(smooth),
                                      Real(1), Real(1), Real(2)});
    CSprite* data = sprite >= 0 ? Sprite_Data(static_cast<int32_t>(sprite)) : nullptr;
    if (data == nullptr) return;
    TouchFrames(data);
    CollideInstance(sprite);
    Do("sprite_collision_mask", {Real(sprite), Real((selector & 128) != 0), Real(selector & 2), Real(0), Real(0),
                                 Real(5), Real(5), Real((selector >> 5) & 3), Real(frames & 255)});
    TouchFrames(data);
    CollideInstance(sprite);
    Do("sprite_delete", {Real(sprite)});
}

void AddBackground(uint8_t selector)
{
    const double background = CallReal("background_add", {Text("fuzz.img"), Real((selector & 4) != 0), Real((selector & 8) != 0)});
    if (background < 0) return;
    CallReal("background_get_width", {Real(background)});
    CallReal("background_get_height", {Real(background)});
    Do("background_delete", {Real(background)});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path =
        fuzz_game::Start("sprite-fuzz", "object o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n").bundle +
        "/fuzz.img";
    if (size < 2 || size > (1u << 24)) return 0;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 2 && std::fwrite(data + 2, 1, size - 2, f) != size - 2)) abort();
    std::fclose(f);
    const uint8_t selector = data[0];
    if ((selector & 3) == 2) AddBackground(selector);
    else AddSprite(selector, static_cast<int8_t>(data[1]));
    ErrorFlag = false;
    return 0;
}
