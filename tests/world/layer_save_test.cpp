// Layers in saved games, in played built new-format games: a saved layer
// comes back under its id with new element ids, its element groups in the
// saved order, every field of every element kind, tilemaps without cells,
// the layer-script instance; saves whose layer records declare more than
// their bytes hold are refused whole and the game goes on unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/session/saved_game.h"
#include "runner/data/buffer.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "runner/world/tilemap_grid.h"
#include "tests/world/layer_game.h"

namespace layer_save_test {

using namespace layergame;

namespace {

// Runs whole save and load round trips on built games and checks the layers that come back. Save
// and Load move a saved game between a runner buffer and a plain byte vector, so a test can keep,
// alter or shorten the bytes in between. Fill prepares one layer whose unusual values serve as
// expected results and, for some, as landmarks: Find locates them in the bytes and Put overwrites
// a word at a known distance. Load returns whether the queued game was applied, which tells
// refusal from success.
std::vector<uint8_t> Save()
{
    const int32_t index = Buffer_AllocIndex();
    auto* buffer = new Buffer_Standard(1024, eBuffer_Grow, 1);
    Buffer_SetSlot(index, buffer);
    EXPECT_TRUE(SaveGame_ToBuffer(index));
    // Copies up to m_Position, where writing stopped, and not the buffer's full capacity; the copy
    // has to be made before Buffer_Free.
    std::vector<uint8_t> bytes(buffer->GetData(), buffer->GetData() + buffer->m_Position);
    Buffer_Free(index);
    return bytes;
}

// Queuing and applying are separate steps. Queuing is expected to succeed even for damaged bytes,
// so the result comes from LoadGame_ApplyQueued alone.
bool Load(const std::vector<uint8_t>& bytes)
{
    const int32_t index = Buffer_AllocIndex();
    auto* buffer = new Buffer_Standard(static_cast<int32_t>(bytes.size()), eBuffer_Grow, 1);
    Buffer_SetSlot(index, buffer);
    buffer->WriteBytes(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
    buffer->Seek(eBuffer_SeekStart, 0);
    EXPECT_TRUE(LoadGame_QueueBuffer(index));
    const bool applied = LoadGame_ApplyQueued();
    Buffer_Free(index);
    return applied;
}

// Where a 32-bit value first occurs in the bytes.
size_t Find(const std::vector<uint8_t>& bytes, uint32_t value)
{
    // Tries every offset, aligned or not. Adding 4 to i, instead of subtracting it from the size,
    // keeps a vector shorter than four bytes from wrapping the unsigned size. The first match
    // wins, so callers need values that don't occur earlier.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, &value, 4) == 0) return i;
    ADD_FAILURE() << "no " << value;
    return 0;
}
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Lists the kinds from the head. In the round-trip test 7 is the tile, 4 the sprite, 5 the tilemap
// and 1 the background.
std::vector<int32_t> Kinds(const CLayer* layer)
{
    std::vector<int32_t> kinds;
    for (const CLayerElementBase* e = layer->m_elements.head; e != nullptr; e = e->m_next) kinds.push_back(e->m_type);
    return kinds;
}

// Index 0 is the head, and a chain that is too short gives null. The cast is unchecked, so T must
// match the kind of element at that place.
template <typename T>
T* Nth(CLayer* layer, int n)
{
    CLayerElementBase* e = layer->m_elements.head;
    while (n-- > 0 && e != nullptr) e = e->m_next;
    return static_cast<T*>(e);
}

class LayerSave : public LayerGame {
protected:
    // Layer 1 ("Stuff", depth 20) holds, from the head, background A,
    // sprite B, tile C and tilemap D (3 x 2), each field set apart from its
    // default; the layer has a begin script and a shader.
    void Fill()
    {
        Build({Layer("Stuff", 1, 3, 20)});
        Play();
        // Elements are created in the order D, C, B, A because each creation puts its element at
        // the head, which leaves A first. The x of 12345.5 is the landmark for locating the
        // tilemap record.
        const double d = Call("layer_tilemap_create", {N(1), N(12345.5), N(7), N(0), N(3), N(2)});
        // Tile value 5 goes to column 2, row 1, which is index 1 * 3 + 2 = 5 in the cell array.
        Call("tilemap_set", {N(d), N(5), N(2), N(1)});
        Call("tilemap_set_mask", {N(d), N(0xFFFF)});
        const double c = Call("layer_tile_create", {N(1), N(5), N(6), N(2), N(1), N(2), N(16), N(8)});
        const double b2 = Call("layer_sprite_create", {N(1), N(10), N(20), N(3)});
        const double a = Call("layer_background_create", {N(1), N(4)});
        before = {static_cast<int32_t>(a), static_cast<int32_t>(b2), static_cast<int32_t>(c), static_cast<int32_t>(d)};
        CLayer* layer = CurrentRoom->FindLayerById(1);
        layer->m_x = 3;
        layer->m_y = 4;
        layer->m_hspeed = 0.5f;
        layer->m_vspeed = -0.5f;
        layer->m_visible = false;
        layer->m_shader = 31337;
        *Nth<CLayerBackgroundElement>(layer, 0)->m_desc = {true, true, 4, true, false, 2, 3, true, 0x123456,
                                                           0.5f, 2, 0.25f, 1};
        auto* s = Nth<CLayerSpriteElement>(layer, 1);
        s->m_imageIndex = 2.5f;
        s->m_imageSpeed = 0.75f;
        s->m_speedType = 1;
        s->m_xScale = 2;
        s->m_yScale = 3;
        s->m_rotation = 45;
        s->m_blend = 0x00FF00;
        s->m_alpha = 0.5f;
        auto* t = Nth<CLayerTileElement>(layer, 2);
        t->m_xScale = 2;
        t->m_yScale = 0.5f;
        t->m_blend = 0xABCDEF;
        t->m_alpha = 0.25f;
        t->m_visible = false;
        Nth<CLayerTilemapElement>(layer, 3)->m_frame = 1.5f;
        Call("layer_script_begin", {N(1), N(2)});
    }
    std::vector<int32_t> before;
};

} // namespace

TEST_F(LayerSave, ALayerComesBackUnderItsIdWithEveryElementFieldAndNewElementIds)
{
    Fill();
    const std::vector<uint8_t> saved = Save();
    // The layer and the script instance are removed first, so what is found after the load can
    // only come from the save.
    Call("layer_destroy", {N(1)});
    Layer_DeleteScriptInstance();
    ASSERT_TRUE(Load(saved));

    CLayer* layer = CurrentRoom->FindLayerById(1);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->m_name, "Stuff");
    EXPECT_EQ(layer->m_depth, 20);
    EXPECT_EQ(layer->m_x, 3.0f);
    EXPECT_EQ(layer->m_vspeed, -0.5f);
    EXPECT_FALSE(layer->m_visible);
    EXPECT_EQ(layer->m_beginScript, 2);
    EXPECT_EQ(layer->m_shader, 31337);
    EXPECT_NE(g_LayerBuiltins.layerScriptInstance, nullptr);
    // Saved as (A), (D), (B), (C); each group added at the head.
    EXPECT_EQ(Kinds(layer), (std::vector<int32_t>{7, 4, 5, 1}));
    for (int32_t id : ElementIds(layer))
        for (int32_t old : before) EXPECT_NE(id, old);

    const CBackgroundDesc& d = *Nth<CLayerBackgroundElement>(layer, 3)->m_desc;
    EXPECT_TRUE(d.visible && d.foreground && d.tileH && !d.tileV && d.stretch);
    EXPECT_EQ(d.spriteIndex, 4);
    EXPECT_EQ(d.xScale, 2.0f);
    EXPECT_EQ(d.yScale, 3.0f);
    EXPECT_EQ(d.blend, 0x123456);
    EXPECT_EQ(d.alpha, 0.5f);
    EXPECT_EQ(d.imageIndex, 2.0f);
    EXPECT_EQ(d.imageSpeed, 0.25f);
    EXPECT_EQ(d.speedType, 1);

    const auto* s = Nth<CLayerSpriteElement>(layer, 1);
    EXPECT_EQ(s->m_spriteIndex, 3);
    EXPECT_EQ(s->m_imageIndex, 0.0f);  // not saved
    EXPECT_EQ(s->m_imageSpeed, 0.75f);
    EXPECT_EQ(s->m_speedType, 1);
    EXPECT_EQ(s->m_xScale, 2.0f);
    EXPECT_EQ(s->m_yScale, 3.0f);
    EXPECT_EQ(s->m_rotation, 45.0f);
    EXPECT_EQ(s->m_blend, 0x00FF00);
    EXPECT_EQ(s->m_alpha, 0.5f);
    EXPECT_EQ(s->m_x, 10.0f);
    EXPECT_EQ(s->m_y, 20.0f);

    const auto* t = Nth<CLayerTileElement>(layer, 0);
    EXPECT_FALSE(t->m_visible);
    EXPECT_EQ(t->m_spriteIndex, 2);
    EXPECT_EQ(t->m_x, 5.0f);
    EXPECT_EQ(t->m_y, 6.0f);
    EXPECT_EQ(t->m_sourceX, 1);
    EXPECT_EQ(t->m_sourceY, 2);
    EXPECT_EQ(t->m_width, 16);
    EXPECT_EQ(t->m_height, 8);
    EXPECT_EQ(t->m_xScale, 2.0f);
    EXPECT_EQ(t->m_yScale, 0.5f);
    EXPECT_EQ(t->m_blend, 0xABCDEF);
    EXPECT_EQ(t->m_alpha, 0.25f);

    const auto* m = Nth<CLayerTilemapElement>(layer, 2);
    EXPECT_EQ(m->m_tileSet, 0);
    EXPECT_EQ(m->m_x, 12345.5f);
    EXPECT_EQ(m->m_y, 7.0f);
    ASSERT_EQ(m->m_width, 3);
    ASSERT_EQ(m->m_height, 2);
    EXPECT_EQ(m->m_frame, 1.5f);
    EXPECT_EQ(m->m_mask, 0xFFFF);
    ASSERT_NE(m->m_cells, nullptr);
    EXPECT_EQ(m->m_cells[5], 5u);
    EXPECT_TRUE(m->m_started);
}

TEST_F(LayerSave, ATilemapWithoutCellsComesBackWithoutACellArray)
{
    Build({Layer("Stuff", 1, 3, 20)});
    Play();
    // One map has width 0 with five rows, the other four columns with height 0, so either factor
    // alone makes the cell count zero.
    const double wide = Call("layer_tilemap_create", {N(1), N(0), N(0), N(0), N(0), N(5)});
    Call("layer_tilemap_create", {N(1), N(0), N(0), N(0), N(4), N(0)});
    ASSERT_GE(wide, 0);
    ASSERT_TRUE(Load(Save()));
    CLayer* layer = CurrentRoom->FindLayerById(1);
    ASSERT_EQ(Kinds(layer), (std::vector<int32_t>{5, 5}));
    for (int n : {0, 1}) {
        const auto* m = Nth<CLayerTilemapElement>(layer, n);
        EXPECT_EQ(m->m_cells, nullptr);
        EXPECT_EQ(TilemapGrid_Cells(m->m_width, m->m_height), 0);
    }
}

TEST_F(LayerSave, LayerRecordsDeclaringMoreThanTheSaveHoldsAreRefusedWhole)
{
    Fill();
    const std::vector<uint8_t> saved = Save();
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // The tilemap's width follows its x and y; the layer count precedes the
    // first layer's id; the background count follows the shader.
    const size_t tilemapX = Find(saved, FloatBits(12345.5f));
    const std::string name = "Stuff";
    // The layer count sits 8 bytes before the name, with the four-byte id between them.
    const size_t layerName = static_cast<size_t>(
        std::search(saved.begin(), saved.end(), name.begin(), name.end()) - saved.begin());
    // From the tilemap's x, y is at +4, width at +8 and height at +12. A width of 0x7FFFFFFF asks
    // for far more cells than there are bytes. 65536 by 65537 is 4295032832, which is 65536 once
    // cut to 32 bits, so a check in 32-bit arithmetic would see too small a number. 0xFFFFFFFF
    // reads as -1 when signed.
    const std::vector<Case> cases = {
        {"cells", tilemapX + 8, 0x7FFFFFFF},
        {"cells wrapping in 32 bits", tilemapX + 8, 65536},
        {"elements", Find(saved, 31337) + 4, 0x10000000},
        {"negative elements", Find(saved, 31337) + 4, 0xFFFFFFFF},
        {"layers", layerName - 8, 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = saved;
        Put(bad, c.at, c.value);
        // This case needs both factors changed, so the height, four bytes after the width, is set
        // too.
        if (std::string(c.what) == "cells wrapping in 32 bits") Put(bad, c.at + 4, 65537);
        // 99 differs from the saved 3, so a load that had applied part of the save before refusing
        // it would be seen.
        CurrentRoom->FindLayerById(1)->m_x = 99;
        EXPECT_FALSE(Load(bad));
        EXPECT_TRUE(Said("ERROR: game_load failed - damaged or incomplete save\n"));
        ASSERT_NE(CurrentRoom->FindLayerById(1), nullptr);
        EXPECT_EQ(CurrentRoom->FindLayerById(1)->m_x, 99.0f);
    }
    // A truncated save, and one whose layer count runs past its bytes.
    std::vector<uint8_t> cut(saved.begin(), saved.begin() + static_cast<long>(tilemapX + 20));
    // The cut keeps the tilemap's position and size and four bytes more, so the bytes run out soon
    // after valid dimensions.
    EXPECT_FALSE(Load(cut));
    // The untouched bytes still load after the refusals, and x goes from 99 back to the saved 3.
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(CurrentRoom->FindLayerById(1)->m_x, 3.0f);
}

} // namespace layer_save_test
