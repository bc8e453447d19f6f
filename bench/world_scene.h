#pragma once
// The world benchmark's scene, written by the game-data builder: movers
// whose Step events do a little arithmetic and move, with Collision events
// against walls (one mover's cell in ten), at constant density. Shared by
// the benchmarks that play it (the world, the debugger link beside none).

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gamedata/builder.h"

inline constexpr int32_t kCell = 32;  // one mover per 32 x 32 pixels
inline constexpr int32_t kMover = 0, kWall = 1, kSpark = 2;

// Each mover runs back and forth over 60 pixels, so the density stays as
// placed; the walls sit on one mover's start in ten. A data file names x as
// the built-in variable through a built-in push somewhere in its code (here
// in the Create event, whose result is dropped, since that push reads no
// instance); every other use of x then reaches the instance's own x.
// With `idleCode`, the walls get a user event that never runs (code named
// "idle"); without `collisionEvents` no object has a Collision event, so
// that nothing asks the collision index anything.
inline std::vector<uint8_t> BuildWorld(bool newFormat, int movers, bool wallsOnly, bool idleCode = false,
                                       bool collisionEvents = true)
{
    gamedata::GameDataBuilder b;
    b.Header().major = newFormat ? 2 : 1;
    b.Header().gameSpeed = 1000000.0f;
    const int create = b.AddCode(gamedata::AssembleCode("create", R"(
    push.i.e 1
    pop.v.i self.dx
    push.i.e 0
    pop.v.i self.count
    push.d 0
    pop.v.d self.acc
    push.i.e 0
    pop.v.i self.hits
    push.b.v self.x
    popz.v
)"));
    const int step = b.AddCode(gamedata::AssembleCode("step", R"(
    push.v self.count
    push.i.e 1
    add.i.v
    pop.v.v self.count
    push.v self.count
    push.i.e 60
    set.i.v gt
    bf move
    push.i.e 0
    pop.v.i self.count
    push.v self.dx
    neg.v
    pop.v.v self.dx
move:
    push.v self.acc
    push.d 0.5
    mul.d.v
    push.v self.count
    add.v.v
    pop.v.v self.acc
    push.v self.x
    push.v self.dx
    add.v.v
    pop.v.v self.x
)"));
    const int hit = b.AddCode(gamedata::AssembleCode("hit", R"(
    push.v self.hits
    push.i.e 1
    add.i.v
    pop.v.v self.hits
)"));
    const int touch = b.AddCode(gamedata::AssembleCode("touch", R"(
    push.i.e 1
    pop.v.i self.touched
)"));

    // Every object wears one 16 x 16 sprite whose box is its whole frame.
    b.AddTexture(gamedata::GameDataBuilder::RawImage(16, 16, std::vector<uint8_t>(16 * 16 * 4, 0xFF)));
    gamedata::TexturePageEntryInfo frame;
    frame.width = frame.height = frame.cropWidth = frame.cropHeight = frame.fullWidth = frame.fullHeight = 16;
    gamedata::SpriteInfo box;
    box.name = "box";
    box.width = box.height = 16;
    box.bboxRight = box.bboxBottom = 15;
    box.collisionKind = 0;
    box.frames.push_back(b.AddTexturePageEntry(frame));
    const int sprite = b.AddSprite(box);

    gamedata::ObjectInfo mover;
    mover.name = "mover";
    mover.sprite = sprite;
    mover.events = {{0, 0, create}, {3, 0, step}};
    if (collisionEvents) mover.events.push_back({4, kWall, hit});
    b.AddObject(mover);
    gamedata::ObjectInfo wall;
    wall.name = "wall";
    wall.sprite = sprite;
    if (idleCode) {
        // Code that no instance runs (a user event nobody performs): 300
        // instructions where a benchmark may place breakpoints.
        std::string idle;
        for (int i = 0; i < 150; ++i) idle += "push.i.e 1\npopz.i\n";
        wall.events = {{7, 10, b.AddCode(gamedata::AssembleCode("idle", idle + "exit.i\n"))}};
    }
    b.AddObject(wall);
    gamedata::ObjectInfo spark;
    spark.name = "spark";
    spark.sprite = sprite;
    if (collisionEvents) spark.events = {{4, kWall, touch}};
    b.AddObject(spark);

    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(movers))));
    gamedata::RoomInfo room;
    room.name = "world";
    room.width = room.height = side * kCell + 64;
    room.speed = 1000000;
    int32_t id = 100000;
    for (int i = 0; i < movers; ++i) {
        const int32_t x = (i % side) * kCell, y = (i / side) * kCell;
        room.instances.push_back({x, y, wallsOnly ? kWall : kMover, ++id});
        if (wallsOnly) continue;
        // One cell in ten, in the same diagonal pattern whatever the width.
        if ((i % side + 3 * (i / side)) % 10 == 0) room.instances.push_back({x + 8, y + 8, kWall, ++id});
    }
    b.Header().lastInstanceId = id;
    b.Header().roomOrder = {0};
    b.AddRoom(std::move(room));
    return b.Build();
}

