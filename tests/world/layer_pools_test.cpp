// The layer element pools: batches that double, records reused last in
// first out with their defaults, the set-up on first use, and the lists
// the pools and layers are made of.

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "runner/foundation/memory_manager.h"
#include "runner/world/layer_pools.h"

namespace layer_pools_test {

namespace {

// Drives the take and give-back calls and checks the counters in the one global, g_LayerPools, and
// the records it hands out. The fixture resets that global before each test, so counts start from
// nothing whichever test ran earlier. A test typically takes records, changes their fields, gives
// them back and takes again: equal addresses show reuse, restored fields show the reset. The last
// test needs no pools and works the list template on nodes of its own.
class LayerPools : public ::testing::Test {
protected:
    void SetUp() override { g_LayerPools.Reset(); }
};

TEST_F(LayerPools, AFirstTakeSetsEveryPoolUpWithItsFirstBatch)
{
    // A single tile is requested, but the counters of the six other pools are read as well, since
    // set-up happens for the whole group at once.
    CLayerTileElement* tile = LayerPool_NewTileElement();
    EXPECT_TRUE(g_LayerPools.setUp);
    const int32_t made[] = {g_LayerPools.layers.made,    g_LayerPools.backgrounds.made, g_LayerPools.instances.made,
                            g_LayerPools.sprites.made,   g_LayerPools.tilemaps.made,    g_LayerPools.particles.made,
                            g_LayerPools.tiles.made};
    EXPECT_EQ(std::vector<int32_t>(std::begin(made), std::end(made)),
              (std::vector<int32_t>{32, 32, 256, 64, 32, 32, 1024}));
    // One of the 1024 tiles is out with the test, so 1023 remain on the free list.
    EXPECT_EQ(g_LayerPools.tiles.freeList.count, 1023);
    LayerPool_FreeTileElement(tile);
}

TEST_F(LayerPools, EachRefillMakesAsManyRecordsAsThePoolHasMade)
{
    std::vector<CLayer*> layers;
    std::vector<int32_t> madeAfter;
    for (int i = 1; i <= 65; ++i) {
        layers.push_back(LayerPool_NewLayer());
        // Samples are taken on both sides of each batch edge. Takes 1 to 32 use up the first
        // batch, take 33 finds no free record and adds 32 for 64, take 64 still fits, and take 65
        // adds 64 for 128.
        if (i == 32 || i == 33 || i == 64 || i == 65) madeAfter.push_back(g_LayerPools.layers.made);
    }
    EXPECT_EQ(madeAfter, (std::vector<int32_t>{32, 64, 64, 128}));
    std::vector<CLayerInstanceElement*> elements;
    // The first instance batch holds 256, so the 257th take is the one that doubles the pool to
    // 512.
    for (int i = 1; i <= 257; ++i) elements.push_back(LayerPool_NewInstanceElement());
    EXPECT_EQ(g_LayerPools.instances.made, 512);
    for (CLayer* l : layers) LayerPool_FreeLayer(l);
    for (CLayerInstanceElement* e : elements) LayerPool_FreeInstanceElement(e);
    EXPECT_EQ(g_LayerPools.layers.freeList.count, 128);
    EXPECT_EQ(g_LayerPools.instances.freeList.count, 512);
}

TEST_F(LayerPools, TheRecordGivenBackIsTheNextTakenWithItsDefaults)
{
    CLayerSpriteElement* s = LayerPool_NewSpriteElement();
    s->m_speedType = 1;
    s->m_spriteIndex = 7;
    s->m_imageSpeed = 3.0f;
    s->m_xScale = 2.0f;
    s->m_blend = 0x123456;
    s->m_alpha = 0.25f;
    s->m_id = 40;
    s->m_started = true;
    LayerPool_FreeSpriteElement(s);
    CLayerSpriteElement* again = LayerPool_NewSpriteElement();
    // The same address shows that the free list works as a stack: the pool still had 63 other free
    // sprites, and the one just returned came out before them.
    EXPECT_EQ(again, s);
    EXPECT_EQ(again->m_type, eLayerElement_Sprite);
    EXPECT_EQ(again->m_speedType, 0);
    EXPECT_EQ(again->m_spriteIndex, -1);
    EXPECT_EQ(again->m_imageSpeed, 1.0f);
    EXPECT_EQ(again->m_xScale, 1.0f);
    EXPECT_EQ(again->m_yScale, 1.0f);
    EXPECT_EQ(again->m_blend, -1);
    EXPECT_EQ(again->m_alpha, 1.0f);
    EXPECT_EQ(again->m_id, -1);
    EXPECT_FALSE(again->m_started);
    EXPECT_EQ(again->m_layer, nullptr);
    LayerPool_FreeSpriteElement(again);

    // Each kind comes out with its own defaults.
    CLayerTilemapElement* map = LayerPool_NewTilemapElement();
    EXPECT_EQ(map->m_type, eLayerElement_Tilemap);
    EXPECT_EQ(map->m_tileSet, -1);
    EXPECT_EQ(map->m_mask, 0x7FFFFFFF);
    EXPECT_EQ(map->m_cells, nullptr);
    CLayerTileElement* tile = LayerPool_NewTileElement();
    EXPECT_EQ(tile->m_type, eLayerElement_Tile);
    EXPECT_FALSE(tile->m_visible);
    EXPECT_EQ(tile->m_blend, -1);
    CLayerInstanceElement* inst = LayerPool_NewInstanceElement();
    EXPECT_EQ(inst->m_type, eLayerElement_Instance);
    EXPECT_EQ(inst->m_instanceId, -1);
    CLayerParticleElement* part = LayerPool_NewParticleElement();
    EXPECT_EQ(part->m_type, eLayerElement_Particle);
    EXPECT_EQ(part->m_systemIndex, -1);
    CLayerBackgroundElement* back = LayerPool_NewBackgroundElement();
    EXPECT_EQ(back->m_type, eLayerElement_Background);
    EXPECT_EQ(back->m_desc, nullptr);
    LayerPool_FreeTilemapElement(map);
    LayerPool_FreeTileElement(tile);
    LayerPool_FreeInstanceElement(inst);
    LayerPool_FreeParticleElement(part);
    LayerPool_FreeBackgroundElement(back);
    LayerPool_FreeBackgroundElement(nullptr);  // ignored
}

// A layer's chain of elements given back whole: each record goes to the
// pool of its kind with its defaults, in chain order, as one give-back
// after another would leave them (the last of a kind given back is the
// first of it taken).
TEST_F(LayerPools, AChainGivenBackWholeLeavesEachPoolAsOneGiveBackAfterAnother)
{
    // Kinds are interleaved, so the give-back has to pick the pool record by record and can't
    // treat the chain as one kind.
    CLayerInstanceElement* i1 = LayerPool_NewInstanceElement();
    CLayerSpriteElement* s1 = LayerPool_NewSpriteElement();
    CLayerTileElement* t1 = LayerPool_NewTileElement();
    CLayerInstanceElement* i2 = LayerPool_NewInstanceElement();
    CLayerSpriteElement* s2 = LayerPool_NewSpriteElement();
    // Counted after the five takes, which leave 254 instances, 62 sprites and 1023 tiles free; the
    // later checks expect exact growth from here.
    const int32_t freeBefore[] = {g_LayerPools.instances.freeList.count, g_LayerPools.sprites.freeList.count,
                                  g_LayerPools.tiles.freeList.count};
    CLayerElementBase* chain[] = {i1, s1, t1, i2, s2};
    // The chain is linked by hand, with no layer or list around it. The ids 40 to 44 and the
    // started flags differ from the defaults, so a missed reset would show, and the null m_next of
    // the last record marks the end.
    for (size_t k = 0; k < std::size(chain); ++k) {
        chain[k]->m_id = static_cast<int32_t>(40 + k);
        chain[k]->m_started = true;
        chain[k]->m_next = k + 1 < std::size(chain) ? chain[k + 1] : nullptr;
        chain[k]->m_prev = k > 0 ? chain[k - 1] : nullptr;
    }
    i1->m_instanceId = 100001;
    i2->m_instanceId = 100002;
    s2->m_spriteIndex = 7;
    LayerPool_FreeElements(i1);
    EXPECT_EQ(g_LayerPools.instances.freeList.count, freeBefore[0] + 2);
    EXPECT_EQ(g_LayerPools.sprites.freeList.count, freeBefore[1] + 2);
    EXPECT_EQ(g_LayerPools.tiles.freeList.count, freeBefore[2] + 1);

    CLayerInstanceElement* firstInstance = LayerPool_NewInstanceElement();
    CLayerInstanceElement* secondInstance = LayerPool_NewInstanceElement();
    CLayerSpriteElement* firstSprite = LayerPool_NewSpriteElement();
    CLayerSpriteElement* secondSprite = LayerPool_NewSpriteElement();
    CLayerTileElement* tile = LayerPool_NewTileElement();
    // i1 went back before i2, so i2 lies on top of the free list and is taken first; the sprites
    // follow the same rule.
    EXPECT_EQ(firstInstance, i2);
    EXPECT_EQ(secondInstance, i1);
    EXPECT_EQ(firstSprite, s2);
    EXPECT_EQ(secondSprite, s1);
    EXPECT_EQ(tile, t1);
    // The array still holds the five addresses, so the records can be checked through it now that
    // they are taken again.
    for (CLayerElementBase* e : chain) {
        EXPECT_EQ(e->m_id, -1);
        EXPECT_FALSE(e->m_started);
    }
    EXPECT_EQ(i2->m_type, eLayerElement_Instance);
    EXPECT_EQ(i2->m_instanceId, -1);
    EXPECT_EQ(s2->m_type, eLayerElement_Sprite);
    EXPECT_EQ(s2->m_spriteIndex, -1);
    EXPECT_EQ(t1->m_type, eLayerElement_Tile);
    for (CLayerInstanceElement* e : {i1, i2}) LayerPool_FreeInstanceElement(e);
    for (CLayerSpriteElement* e : {s1, s2}) LayerPool_FreeSpriteElement(e);
    LayerPool_FreeTileElement(t1);
}

TEST_F(LayerPools, ALayerGivenBackDropsItsOwnNameAndComesBackVisible)
{
    CLayer* layer = LayerPool_NewLayer();
    EXPECT_EQ(layer->m_id, -1);
    EXPECT_TRUE(layer->m_visible);
    EXPECT_EQ(layer->m_beginScript, -1);
    EXPECT_EQ(layer->m_endScript, -1);
    EXPECT_EQ(layer->m_shader, -1);
    EXPECT_EQ(layer->m_elements.deletionKind, 1);
    // Six bytes hold the five letters and the terminating zero. The layer takes ownership of the
    // name, so it is allocated from MemoryManager; a string literal could not be used here.
    auto* name = static_cast<char*>(MemoryManager::Alloc(6, true));
    std::memcpy(name, "Front", 6);
    layer->m_name = name;  // owned: freed by the give-back (the leak check sees it otherwise)
    layer->m_depth = 100;
    layer->m_dynamic = true;
    layer->m_visible = false;
    LayerPool_FreeLayer(layer);
    CLayer* again = LayerPool_NewLayer();
    EXPECT_EQ(again, layer);
    EXPECT_EQ(again->m_name, nullptr);
    EXPECT_EQ(again->m_depth, 0);
    EXPECT_FALSE(again->m_dynamic);
    EXPECT_TRUE(again->m_visible);
    LayerPool_FreeLayer(again);
}

struct Node {
    int value = 0;
    Node* m_next = nullptr;
    Node* m_prev = nullptr;
};

std::vector<int> Forward(const CIntrusiveList<Node>& list)
{
    std::vector<int> out;
    for (const Node* n = list.head; n != nullptr; n = n->m_next) out.push_back(n->value);
    return out;
}

std::vector<int> Backward(const CIntrusiveList<Node>& list)
{
    std::vector<int> out;
    for (const Node* n = list.tail; n != nullptr; n = n->m_prev) out.push_back(n->value);
    return out;
}

TEST(CIntrusiveList, PushesAtBothEndsAndUnlinksAnywhere)
{
    Node a{1}, b{2}, c{3}, d{4};
    CIntrusiveList<Node> list;
    // The first push meets an empty list, so b has to become both head and tail; a then goes
    // before it, c and d after it.
    list.PushFront(&b);
    list.PushFront(&a);
    list.PushBack(&c);
    list.PushBack(&d);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Backward(list), (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(list.count, 4);
    // A middle node, the head and the tail are removed in turn, leaving 1 3 4, then 3 4, then 3
    // alone, so c ends up as both head and tail.
    EXPECT_TRUE(list.Unlink(&b));
    EXPECT_TRUE(list.Unlink(&a));
    EXPECT_TRUE(list.Unlink(&d));
    EXPECT_EQ(Forward(list), (std::vector<int>{3}));
    EXPECT_EQ(list.head, &c);
    EXPECT_EQ(list.tail, &c);
    EXPECT_EQ(list.count, 1);
    // The node's own links are left as they were.
    EXPECT_EQ(d.m_prev, &c);
    // The nodes live on the stack, so deleting them would be an error; the list just forgets them
    // and clears its ends and count.
    list.FreeAll();  // deletion kind 0: the nodes are not the list's
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.count, 0);
}

} // namespace

} // namespace layer_pools_test
