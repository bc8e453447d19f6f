// An instance's animation step follows its sprite's playback speed: frames
// per game frame (type 1) or frames per second, turned into frames per game
// frame by the game speed.

#include <gtest/gtest.h>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/timing.h"
#include "tests/objects/instance_fixture.h"

namespace sprite_speed_animation_test {

namespace {

using SpriteSpeedAnimation = RoomFixture;

TEST_F(SpriteSpeedAnimation, StepFollowsTheSpriteSpeedType)
{
    CSprite* sprite = Sprite_Data(0);
    sprite->m_NumFrames = 100;
    CInstance* i = Make(AddObject("o"), 0, 0);
    Timing_SetSpeed(60.0);
    struct Case {
        bool newFormat;
        int32_t sprite;
        int32_t type;
        float speed, imageSpeed, step;
    };
    const Case cases[] = {
        {true, 0, 0, 30.0f, 1.0f, 0.5f},   // 30 frames a second at 60 game frames a second
        {true, 0, 0, 120.0f, 0.5f, 1.0f},
        {true, 0, 1, 2.0f, 1.0f, 2.0f},    // frames per game frame
        {true, 0, 1, 0.5f, 2.0f, 1.0f},
        {true, -1, 1, 2.0f, 1.5f, 1.5f},   // no sprite: the image speed alone
        {false, 0, 1, 2.0f, 1.5f, 1.5f},   // older game data: the image speed alone
    };
    for (const Case& c : cases) {
        g_GameHeader.newFormat = c.newFormat;
        sprite->m_PlaybackSpeedType = c.type;
        sprite->m_PlaybackSpeed = c.speed;
        i->m_SpriteIndex = c.sprite;
        i->m_ImageIndex = 0.0f;
        i->m_ImageSpeed = c.imageSpeed;
        i->AdvanceAnimation();
        EXPECT_FLOAT_EQ(i->m_ImageIndex, c.step) << c.type << " " << c.speed;
    }
    g_GameHeader.Reset();
    Timing_SetSpeed(0.0);
}

} // namespace

} // namespace sprite_speed_animation_test
