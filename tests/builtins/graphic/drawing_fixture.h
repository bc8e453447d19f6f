#pragma once
// The drawing builtins called by game code: a game made by the builder (a
// texture page with sprites of every kind, a background and a font on it)
// plus one code entry per case, loaded through the real loader (which
// registers the builtin families); each case runs on the interpreter as an
// instance's code, and what it draws is read from the pending vertex batch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/objects/instance.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/graphics/view_state.h"
#include "runner/interpreter/scripts.h"
#include "runner/assets/sprite.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/game_file.h"
#include "tests/support/value_helpers.h"
#include "tests/support/vector_sprites.h"
#include "tools/gamedata/builder.h"

namespace drawing {

using namespace general;
using gamedata::GameDataBuilder;

constexpr int kPageWidth = 100, kPageHeight = 40;

// Sprite 0: five 10 x 10 frames at x = 0, 10, ... 40 of the page; sprite 1:
// one frame trimmed to the 6 x 7 pixels at (2, 1) of its 10 x 10, lying at
// (50, 0) of the page; sprite 2: a vector square; sprite 3 (new-format data
// only, else an empty slot): a skeleton head. Background 0: the 20 x 20 at
// (60, 0). Font 0: glyphs of ' ', ',', '.', the digits, '{' and '}' in
// 3 x 7 cells from (0, 20).
inline GameDataBuilder DrawingGame(int major = 2)
{
    GameDataBuilder b;
    b.Header().major = major;
    b.AddTexture(GameDataBuilder::RawImage(kPageWidth, kPageHeight,
                                           std::vector<uint8_t>(size_t(kPageWidth) * kPageHeight * 4, 0xFF)));
    gamedata::SpriteInfo walk;
    walk.name = "spr_walk";
    walk.width = walk.height = 10;
    for (int i = 0; i < 5; ++i) {
        gamedata::TexturePageEntryInfo e;
        e.x = static_cast<int16_t>(10 * i);
        e.width = e.height = e.cropWidth = e.cropHeight = e.fullWidth = e.fullHeight = 10;
        walk.frames.push_back(b.AddTexturePageEntry(e));
    }
    b.AddSprite(walk);
    gamedata::SpriteInfo trimmed;
    trimmed.name = "spr_trimmed";
    trimmed.width = trimmed.height = 10;
    gamedata::TexturePageEntryInfo t;
    t.x = 50;
    t.width = t.cropWidth = 6;
    t.height = t.cropHeight = 7;
    t.xOffset = 2;
    t.yOffset = 1;
    t.fullWidth = t.fullHeight = 10;
    trimmed.frames.push_back(b.AddTexturePageEntry(t));
    b.AddSprite(trimmed);
    b.AddSprite(vectors::VectorSprite("spr_vector", vectors::Square(0xFFFFFFFFu)));
    gamedata::SpriteInfo skeleton;
    skeleton.name = "spr_skeleton";
    skeleton.extended = true;
    skeleton.kind = SPRITE_KIND_SKELETON;
    skeleton.kindData = std::vector<uint8_t>(24, 0);
    b.AddSprite(major >= 2 ? skeleton : gamedata::SpriteInfo{});
    gamedata::TexturePageEntryInfo back;
    back.x = 60;
    back.width = back.height = back.cropWidth = back.cropHeight = back.fullWidth = back.fullHeight = 20;
    gamedata::BackgroundInfo bg;
    bg.name = "bg_square";
    bg.pageEntry = b.AddTexturePageEntry(back);
    b.AddBackground(bg);
    gamedata::TexturePageEntryInfo glyphs;
    glyphs.y = 20;
    glyphs.width = glyphs.cropWidth = glyphs.fullWidth = 64;
    glyphs.height = glyphs.cropHeight = glyphs.fullHeight = 16;
    gamedata::FontInfo f;
    f.name = "fnt_digits";
    f.pageEntry = b.AddTexturePageEntry(glyphs);
    const std::string codes = " ,.0123456789{}";
    for (size_t g = 0; g < codes.size(); ++g) {
        gamedata::GlyphInfo glyph;
        glyph.code = static_cast<uint16_t>(codes[g]);
        glyph.x = static_cast<int16_t>(4 * g);
        glyph.width = 3;
        glyph.height = 7;
        glyph.shift = 4;
        f.glyphs.push_back(glyph);
    }
    b.AddFont(f);
    return b;
}

class DrawingBuiltinsTest : public GameCodeTest {
protected:
    void TearDown() override
    {
        Release();
        delete self;
        self = nullptr;
        ClearPendingBatch();
        GameCodeTest::TearDown();
    }

    // Loads the game with one code entry per body (assembly that leaves one
    // value on the stack); the instance that runs them stands at (50, 50)
    // showing sprite 0, and the view shows the room's first 200 x 200.
    void Load(GameDataBuilder b, const std::vector<std::string>& bodies)
    {
        Release();
        // The instance goes with the game it was made in.
        delete self;
        self = nullptr;
        Unload();
        codes.clear();
        for (size_t i = 0; i < bodies.size(); ++i)
            codes.push_back(b.AddCode(gamedata::AssembleCode("case" + std::to_string(i), bodies[i] + "ret.v\n")));
        ASSERT_TRUE(LoadGame(b));
        m_loaded = true;
        Script_Prepare();
        slots.clear();
        for (int code : codes) slots.push_back(Code_AddCode(code));
        self = new CInstance(50, 50, 100001, -1, false);
        self->m_SpriteIndex = 0;
        Graphics_SetViewArea(0, 0, 200, 200, 0);
        Graphics_CullRectStale();
        ClearPendingBatch();
        Error_Reset();
    }

    // Runs case i as the instance's code; the value stays valid until the
    // next Load or the end of the test.
    const RValue& Run(size_t i)
    {
        RValue result = RValue_Unset();
        Code_Execute(self, self, g_ppCodeTable[slots[i]], &result);
        values.push_back(result);
        return values.back();
    }
    // Runs case i on an empty batch and gives what it drew.
    std::vector<BatchVertex> Drawn(size_t i)
    {
        ClearPendingBatch();
        Run(i);
        return PendingVertices();
    }

    CInstance* self = nullptr;
    std::vector<int> codes;
    std::vector<int32_t> slots;

private:
    void Release()
    {
        for (RValue& v : values) RValue_Release(&v);
        values.clear();
    }
    std::deque<RValue> values;  // references stay valid as it grows
};

// A value's numbers when it is a one-row array.
inline std::vector<double> Numbers(const RValue& v)
{
    std::vector<double> out;
    if (RValue_Kind(&v) != VALUE_ARRAY || v.pArray == nullptr || v.pArray->m_rowCount < 1) return out;
    const RValueArrayRow& row = v.pArray->m_rows[0];
    for (int32_t i = 0; i < row.m_length; ++i) out.push_back(row.m_values[i].val);
    return out;
}

// The leftmost texture coordinate of the first quad of the batch, in pixels
// of the page; -1 with no quad.
inline int LeftPixel(const std::vector<BatchVertex>& v)
{
    if (v.size() < 6) return -1;
    float u = v[0].u;
    for (size_t i = 1; i < 6; ++i) u = std::min(u, v[i].u);
    return static_cast<int>(std::lround(u * kPageWidth));
}
// The frame of sprite 0 that the first quad shows.
inline int FrameShown(const std::vector<BatchVertex>& v)
{
    const int left = LeftPixel(v);
    return left < 0 ? -1 : left / 10;
}

} // namespace drawing
