// The legacy 3D drawing on the recording device: recordings cut into
// batches, vertex colours and their marker bit, the shapes' vertex counts and
// texture repeat, textures and page regions; and 3D models: the caches built
// per texture, recolouring, and the text format in files and buffers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/data/buffer.h"
#include "runner/data/load_save.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/model.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/primitives3d.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "tests/graphics/d3d_fixture.h"
#include "tests/support/storage_sandbox.h"

namespace primitives3d_test {

namespace {

using namespace d3d11;

struct Drawn {
    Topology topology;
    std::vector<Graphics_Vertex36> vertices;
};

class Primitives3D : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        g_RenderStates.Reset();
        g_GraphicsDraw.Reset();
        g_GraphicsPrimitive.Reset();
        g_GraphicsPrimitive3D.Reset();
        Graphics_ResetRenderStates();
        GR_D3D_RecreateResources();
        Graphics_FlushRenderStates();
        device.draws.clear();
        Error_Reset();
        GameStateCode = GAME_STATE_RUNNING;
    }
    void TearDown() override
    {
        RecordingDeviceTest::TearDown();
        Error_Reset();
        GameStateCode = GAME_STATE_RUNNING;
    }

    // The pending batch's vertices.
    static std::vector<Graphics_Vertex36> Pending()
    {
        std::vector<Graphics_Vertex36> out;
        const GR_D3D_BatchRecord& b = g_D3DBatch;
        if (b.kind == -1 || b.stride != 36) return out;
        out.resize(size_t(b.count));
        std::memcpy(out.data(), b.memory.data(), out.size() * 36);
        return out;
    }

    // Flushes the batch and returns every draw of format 36 since the last
    // call (fans arrive as triangle lists).
    std::vector<Drawn> Draws()
    {
        GR_D3D_FlushBatch();
        std::vector<Drawn> out;
        for (const RecordingDevice::DrawRecord& d : device.draws) {
            if (d.binding.stride != 36) continue;
            Drawn drawn{d.binding.topology, {}};
            const std::vector<uint8_t>& bytes = device.bufferBytes[static_cast<uint32_t>(d.binding.vertexBuffer)];
            for (uint32_t i = 0; i < d.vertexCount; ++i) {
                const size_t at = d.binding.offset + size_t(d.startVertex + i) * 36;
                Graphics_Vertex36 v{};
                if (at + 36 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 36);
                drawn.vertices.push_back(v);
            }
            out.push_back(drawn);
        }
        device.draws.clear();
        return out;
    }

    static std::string LastError() { return ErrorLast != nullptr ? ErrorLast->m_thing : ""; }
};

TEST_F(Primitives3D, ALongStripIsCutIntoBatchesThatJoinWithoutAGapAndKeepTheirWinding)
{
    Graphics_PrimitiveBegin3D(kPrimTriangleStrip, -1);
    for (int i = 1; i <= 1001; ++i) Graphics_Vertex3D(float(i), 0, 0);
    Graphics_PrimitiveEnd3D();
    const std::vector<Drawn> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].topology, Topology::TriangleStrip);
    ASSERT_EQ(draws[0].vertices.size(), 1000u);
    EXPECT_EQ(draws[0].vertices[999].x, 1000.0f);
    ASSERT_EQ(draws[1].vertices.size(), 3u);
    EXPECT_EQ(draws[1].vertices[0].x, 999.0f);
    EXPECT_EQ(draws[1].vertices[1].x, 1000.0f);
    EXPECT_EQ(draws[1].vertices[2].x, 1001.0f);
}

TEST_F(Primitives3D, CutsCarryWhatEachKindNeedsToGoOn)
{
    struct Case {
        int32_t kind;
        int32_t limit;
        std::vector<float> carried;  // x of the vertices the second recording starts with
    };
    const Case cases[] = {
        {kPrimPointList, 1000, {}},
        {kPrimLineList, 1000, {}},
        {kPrimLineStrip, 1000, {1000}},
        {kPrimTriangleList, 999, {}},
        {kPrimTriangleStrip, 1000, {999, 1000}},
        {kPrimTriangleFan, 1000, {1, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Graphics_PrimitiveBegin3D(c.kind, -1);
        EXPECT_EQ(g_GraphicsPrimitive3D.batchLimit, c.limit);
        for (int i = 1; i <= c.limit; ++i) Graphics_Vertex3D(float(i), 0, 0);
        EXPECT_EQ(g_GraphicsPrimitive3D.count, c.limit);
        Graphics_Vertex3D(-1, 0, 0);
        ASSERT_EQ(g_GraphicsPrimitive3D.count, int32_t(c.carried.size()) + 1);
        for (size_t k = 0; k < c.carried.size(); ++k) EXPECT_EQ(g_GraphicsPrimitive3D.vertices[k].x, c.carried[k]);
        Draws();
    }
    // A triangle list of 1500 vertices: 333 triangles, then the rest.
    Graphics_PrimitiveBegin3D(kPrimTriangleList, -1);
    for (int i = 0; i < 1500; ++i) Graphics_Vertex3D(float(i), 0, 0);
    EXPECT_EQ(Pending().size(), 999u);
    EXPECT_EQ(g_GraphicsPrimitive3D.count, 501);
    Graphics_PrimitiveEnd3D();
    EXPECT_EQ(Pending().size(), 1500u);
}

TEST_F(Primitives3D, AStrayVertexOfAListIsLeftOutAndAKindOutsideOneToSixDrawsNothing)
{
    Graphics_PrimitiveBegin3D(kPrimTriangleList, -1);
    for (int i = 0; i < 4; ++i) Graphics_Vertex3D(float(i), 0, 0);
    Graphics_PrimitiveEnd3D();
    EXPECT_EQ(Pending().size(), 3u);
    Graphics_PrimitiveBegin3D(kPrimTriangleList, -1);
    for (int i = 10; i < 13; ++i) Graphics_Vertex3D(float(i), 0, 0);
    Graphics_PrimitiveEnd3D();
    const std::vector<Graphics_Vertex36> pending = Pending();
    ASSERT_EQ(pending.size(), 6u);
    EXPECT_EQ(pending[3].x, 10.0f);
    Draws();
    Graphics_PrimitiveBegin3D(7, -1);
    for (int i = 0; i < 3; ++i) Graphics_Vertex3D(float(i), 0, 0);
    Graphics_PrimitiveEnd3D();
    EXPECT_TRUE(Draws().empty());
}

TEST_F(Primitives3D, DrawingColourVerticesClearBitZeroAndOwnColoursSetIt)
{
    ZVTESL_draw_set_colour(0x123457);
    ZVTESL_draw_set_alpha(1);
    Graphics_PrimitiveBegin3D(kPrimPointList, -1);
    Graphics_Vertex3D(1, 2, 3);
    Graphics_Vertex3DColour(0, 0, 0, 0, 1);
    Graphics_Vertex3DNormalTextureColour(0, 0, 0, 1, 2, 3, 0.25f, 0.5f, 0xABCDEF, 0.5f);
    Graphics_Vertex3DNormal(0, 0, 0, 0, 0, 1);
    const Graphics_Vertex36* v = g_GraphicsPrimitive3D.vertices;
    EXPECT_EQ(v[0].colour, 0xFF123456u);
    EXPECT_EQ(v[0].x, 1.0f);
    EXPECT_EQ(v[0].z, 3.0f);
    EXPECT_EQ(v[0].nx, 0.0f);
    EXPECT_EQ(v[0].u, 0.0f);
    // Colour 0 and alpha 1: alpha byte 255 and bit 0, all else 0.
    EXPECT_EQ(v[1].colour, 0xFF000001u);
    EXPECT_EQ(v[2].colour, 0x7FABCDEFu);
    EXPECT_EQ(v[2].ny, 2.0f);
    EXPECT_EQ(v[2].u, 0.25f);
    EXPECT_EQ(v[2].v, 0.5f);
    EXPECT_EQ(v[3].colour, 0xFF123456u);
    EXPECT_EQ(v[3].nz, 1.0f);
}

TEST_F(Primitives3D, RoundShapesClampTheirStepsAndOpenOnesDrawOnlyTheSide)
{
    struct Case {
        const char* what;
        void (*draw)(int32_t steps, bool closed);
        int32_t steps;
        bool closed;
        std::vector<size_t> counts;  // vertices per draw (fans as triangle lists)
    };
    auto cylinder = [](int32_t steps, bool closed) { Graphics_DrawCylinder(0, 0, 0, 10, 10, 10, -1, 1, 1, closed, steps); };
    auto cone = [](int32_t steps, bool closed) { Graphics_DrawCone(0, 0, 0, 10, 10, 10, -1, 1, 1, closed, steps); };
    const Case cases[] = {
        {"open cylinder of 2 steps uses 3", cylinder, 2, false, {8}},
        {"open cylinder of 500 steps uses 128", cylinder, 500, false, {258}},
        {"closed cylinder", cylinder, 3, true, {9, 8, 9}},
        {"open cone", cone, 4, false, {10}},
        {"closed cone", cone, 4, true, {10, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.draw(c.steps, c.closed);
        const std::vector<Drawn> draws = Draws();
        ASSERT_EQ(draws.size(), c.counts.size());
        for (size_t d = 0; d < draws.size(); ++d) EXPECT_EQ(draws[d].vertices.size(), c.counts[d]);
    }
    // An ellipsoid of 24 steps: 12 bands of 50 vertices, each its own strip.
    Graphics_DrawEllipsoid(0, 0, 0, 10, 10, 10, -1, 1, 1, 24);
    const std::vector<Drawn> bands = Draws();
    ASSERT_EQ(bands.size(), 12u);
    for (const Drawn& band : bands) {
        EXPECT_EQ(band.topology, Topology::TriangleStrip);
        EXPECT_EQ(band.vertices.size(), 50u);
    }
    // The first band starts at the top pole, the last ends at the bottom.
    EXPECT_FLOAT_EQ(bands[0].vertices[0].z, 10.0f);
    EXPECT_NEAR(bands[11].vertices[49].z, 0.0f, 1e-4);
}

TEST_F(Primitives3D, ABlockIsThirtySixVerticesOfSixFacesInTheDrawingColour)
{
    ZVTESL_draw_set_colour(0x00FF00);
    Graphics_DrawBlock(0, 0, 0, 2, 4, 8, -1, 3, 5);
    const std::vector<Drawn> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].vertices.size(), 36u);
    const Graphics_Vertex36& bottomFar = draws[0].vertices[2];  // (x2, y2, z1) with (hrep, vrep)
    EXPECT_EQ(bottomFar.x, 2.0f);
    EXPECT_EQ(bottomFar.y, 4.0f);
    EXPECT_EQ(bottomFar.z, 0.0f);
    EXPECT_EQ(bottomFar.nz, -1.0f);
    EXPECT_EQ(bottomFar.u, 3.0f);
    EXPECT_EQ(bottomFar.v, 5.0f);
    const Graphics_Vertex36& side = draws[0].vertices[18];  // face x = x2 starts at (x2, y2, z1)
    EXPECT_EQ(side.nx, 1.0f);
    EXPECT_EQ(side.y, 4.0f);
    for (const Graphics_Vertex36& v : draws[0].vertices) EXPECT_EQ(v.colour, 0xFF00FF00u);
}

TEST_F(Primitives3D, ShapesLeaveTextureRepeatAsTheyFoundIt)
{
    for (bool before : {false, true}) {
        SCOPED_TRACE(before);
        Graphics_SetTextureRepeat(before);
        Graphics_DrawBlock(0, 0, 0, 1, 1, 1, -1, 1, 1);
        EXPECT_EQ(g_RenderStates.Graphics_TextureRepeat[0], before);
        // A wall and a floor of no length draw nothing and leave it too.
        Graphics_DrawWall(5, 5, 0, 5, 5, 10, -1, 1, 1);
        EXPECT_EQ(g_RenderStates.Graphics_TextureRepeat[0], before);
        Graphics_DrawFloor(5, 0, 3, 5, 10, 3, -1, 1, 1);
        EXPECT_EQ(g_RenderStates.Graphics_TextureRepeat[0], before);
        Draws();
    }
    Graphics_DrawWall(5, 5, 0, 5, 5, 10, -1, 1, 1);
    EXPECT_TRUE(Draws().empty());
    // A wall along x faces -y.
    Graphics_DrawWall(0, 0, 0, 4, 0, 2, -1, 1, 1);
    const std::vector<Drawn> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertices[0].ny, -1.0f);
}

// A 16 x 16 page and a region of it: 8 x 4 pixels from (4, 2).
class Textured3D : public Primitives3D {
protected:
    void SetUp() override
    {
        Primitives3D::SetUp();
        const std::vector<uint8_t> pixels(16 * 16 * 4, 0xFF);
        page = Texture_CreateFromRGBA(16, 16, pixels.data(), int32_t(pixels.size()));
        ASSERT_TRUE(Texture_Valid(page));
        region = TPageEntry{4, 2, 8, 4, 0, 0, 8, 4, 8, 4, static_cast<int16_t>(page)};
        handle = TextureHandle_ForEntry(&region);
    }
    void TearDown() override
    {
        TextureHandle_Forget(&region);
        Primitives3D::TearDown();
    }
    int32_t page = -1;
    TPageEntry region{};
    double handle = -1;
};

TEST_F(Textured3D, ARegionMapsUAndVIntoItAndAnUnknownValueIsFatal)
{
    Graphics_PrimitiveBegin3D(kPrimPointList, handle);
    EXPECT_EQ(g_GraphicsPrimitive3D.texture, page);
    Graphics_Vertex3DTexture(0, 0, 0, 0.5f, 1.0f);
    Graphics_Vertex3DNormalTexture(0, 0, 0, 0, 0, 1, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(g_GraphicsPrimitive3D.vertices[0].u, 0.5f);
    EXPECT_FLOAT_EQ(g_GraphicsPrimitive3D.vertices[0].v, 0.375f);
    EXPECT_FLOAT_EQ(g_GraphicsPrimitive3D.vertices[1].u, 0.75f);
    EXPECT_FLOAT_EQ(g_GraphicsPrimitive3D.vertices[1].v, 0.125f);
    Graphics_PrimitiveEnd3D();
    EXPECT_EQ(g_D3DBatch.texture, Texture_Get(page));
    Draws();
    // A texture id draws with its texture and does not map.
    Graphics_PrimitiveBegin3D(kPrimPointList, double(page));
    Graphics_Vertex3DTexture(0, 0, 0, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(g_GraphicsPrimitive3D.vertices[0].v, 1.0f);
    EXPECT_EQ(LastError(), "");
    // A fatal report ends the game at once: here one started by a game
    // change, which ends without ending the process.
    GameChangedFlag = true;
    for (double bad : {300.0, -2.0, handle + 1}) {
        SCOPED_TRACE(bad);
        Graphics_PrimitiveBegin3D(kPrimTriangleList, bad);
        EXPECT_NE(LastError().find("Illegal texture supplied."), std::string::npos) << LastError();
        EXPECT_EQ(GameStateCode, GAME_STATE_END);
        EXPECT_EQ(g_GraphicsPrimitive3D.texture, -1);
        Error_Reset();
        GameStateCode = GAME_STATE_RUNNING;
    }
}

// Models.
class Models : public Textured3D {
protected:
    // The cache lists of the model's cache n, decoded.
    static std::vector<Graphics_Vertex36> List(const C3DModel& m, size_t n, int32_t list)
    {
        const GR_ModelCache& l = m.caches[n]->lists;
        std::vector<Graphics_Vertex36> out(size_t(l.counts[list]));
        std::memcpy(out.data(), l.vertices[list].data(), out.size() * 36);
        return out;
    }
};

TEST_F(Models, StripsAndLineStripsAreCachedAsSeparateTrianglesAndSegments)
{
    const int32_t m = Model_Create();
    Model_AddCommand(m, kModelBegin, {kPrimTriangleStrip});
    for (int i = 0; i < 5; ++i) Model_AddCommand(m, kModelVertex, {double(i), 0, 0});
    Model_AddCommand(m, kModelEnd, {});
    Model_AddCommand(m, kModelBegin, {kPrimLineStrip});
    for (int i = 0; i < 4; ++i) Model_AddCommand(m, kModelVertex, {double(i), 1, 0});
    Model_AddCommand(m, kModelEnd, {});
    Model_AddCommand(m, kModelBegin, {kPrimPointList});
    Model_AddCommand(m, kModelVertex, {7, 7, 7});
    Model_AddCommand(m, kModelEnd, {});
    C3DModel* model = Model_Get(m);
    model->Draw(0, 0, 0, -1);
    ASSERT_EQ(model->caches.size(), 1u);
    const std::vector<Graphics_Vertex36> triangles = List(*model, 0, kModelTriangles);
    ASSERT_EQ(triangles.size(), 9u);
    // Every other triangle turned so that all keep the strip's winding.
    const float expected[9] = {0, 1, 2, 3, 2, 1, 2, 3, 4};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(triangles[size_t(i)].x, expected[i]) << i;
    EXPECT_EQ(List(*model, 0, kModelLines).size(), 6u);
    EXPECT_EQ(List(*model, 0, kModelPoints).size(), 1u);
    // Nothing went to the batch; the lists were drawn from device buffers.
    EXPECT_EQ(g_D3DBatch.kind, -1);
    EXPECT_EQ(Draws().size(), 3u);
    // A second draw replays nothing and draws the same buffers.
    model->Draw(5, 0, 0, -1);
    EXPECT_EQ(model->caches.size(), 1u);
    EXPECT_EQ(Draws().size(), 3u);
}

TEST_F(Models, ANewDrawingColourRecoloursOnlyTheDrawingColourVertices)
{
    const int32_t m = Model_Create();
    Model_AddCommand(m, kModelBegin, {kPrimTriangleList});
    Model_AddCommand(m, kModelVertex, {0, 0, 0});
    Model_AddCommand(m, kModelVertexColour, {1, 0, 0, 0x00FF00, 1});
    Model_AddCommand(m, kModelVertexNormal, {2, 0, 0, 0, 0, 1});
    Model_AddCommand(m, kModelEnd, {});
    C3DModel* model = Model_Get(m);
    ZVTESL_draw_set_colour(0x0000FF);
    model->Draw(0, 0, 0, -1);
    EXPECT_EQ(model->caches[0]->colour, 0xFF0000FEu);
    ZVTESL_draw_set_colour(0xFF0000);
    model->Draw(0, 0, 0, -1);
    const std::vector<Graphics_Vertex36> v = List(*model, 0, kModelTriangles);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);
    EXPECT_EQ(v[1].colour, 0xFF00FF01u);
    EXPECT_EQ(v[2].colour, 0xFFFF0000u);
    EXPECT_EQ(model->caches[0]->colour, 0xFFFF0000u);
    // A model of own colours only keeps colour 0 and is never recoloured.
    const int32_t own = Model_Create();
    Model_AddCommand(own, kModelBegin, {kPrimPointList});
    Model_AddCommand(own, kModelVertexColour, {1, 0, 0, 0x00FF00, 1});
    Model_AddCommand(own, kModelEnd, {});
    Model_Get(own)->Draw(0, 0, 0, -1);
    EXPECT_EQ(Model_Get(own)->caches[0]->colour, 0u);
}

TEST_F(Models, EachTextureBuildsItsCacheAndAFreedTextureIdRebuildsIt)
{
    const int32_t m = Model_Create();
    Model_AddCommand(m, kModelBlock, {0, 0, 0, 1, 1, 1, 1, 1});
    C3DModel* model = Model_Get(m);
    model->Draw(0, 0, 0, double(page));
    model->Draw(0, 0, 0, handle);
    model->Draw(0, 0, 0, double(page));
    ASSERT_EQ(model->caches.size(), 2u);
    EXPECT_EQ(model->caches[0]->lists.texture, Texture_Get(page));
    EXPECT_EQ(model->caches[1]->lists.texture, Texture_Get(page));
    // The region's u and v were mapped: the block's (1, 1) corner.
    EXPECT_FLOAT_EQ(List(*model, 1, kModelTriangles)[2].u, 0.75f);
    EXPECT_EQ(List(*model, 0, kModelTriangles).size(), 36u);
    // The id's texture goes and the id is made again for another texture:
    // the cache is built again for it.
    Texture_Free(page);
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    const int32_t again = Texture_CreateFromRGBA(4, 4, pixels.data(), int32_t(pixels.size()));
    ASSERT_EQ(again, page);
    model->Draw(0, 0, 0, double(page));
    ASSERT_EQ(model->caches.size(), 2u);
    EXPECT_EQ(model->caches[1]->textureKey, double(page));
    EXPECT_EQ(model->caches[1]->lists.texture, Texture_Get(again));
    // The region's page is the new texture too: its cache is built again
    // rather than drawn with the texture that went.
    model->Draw(0, 0, 0, handle);
    ASSERT_EQ(model->caches.size(), 2u);
    EXPECT_EQ(model->caches[1]->textureKey, handle);
    EXPECT_EQ(model->caches[1]->lists.texture, Texture_Get(again));
    // With the page gone and not made again, the region draws untextured.
    Texture_Free(again);
    model->Draw(0, 0, 0, handle);
    ASSERT_EQ(model->caches.size(), 2u);
    EXPECT_EQ(model->caches[1]->lists.texture, nullptr);
}

TEST_F(Models, TheTableReusesFreedSlotsAndInvalidIndicesDoNothing)
{
    EXPECT_EQ(Model_Create(), 0);
    EXPECT_EQ(Model_Create(), 1);
    EXPECT_EQ(Model_Create(), 2);
    Model_Destroy(1);
    EXPECT_EQ(Model_Get(1), nullptr);
    EXPECT_EQ(Model_Create(), 1);
    Model_Destroy(-1);
    Model_Destroy(99);
    Model_AddCommand(99, kModelVertex, {1, 2, 3});
    EXPECT_EQ(g_Models.slots.size(), 3u);
    for (int i = 0; i < 20; ++i) Model_Create();
    EXPECT_EQ(g_Models.slots.capacity() % 16, 0u);
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST_F(Models, ACylinderSurvivesSavingAndLoadingInAFileAndInABuffer)
{
    StorageSandbox sandbox;
    const int32_t m = Model_Create();
    Model_AddCommand(m, kModelCylinder, {1, 2, 3, 4, 5, 6, 1.5, 2.5, 1, 24});
    Model_AddCommand(m, kModelVertexColour, {1, 2, 3, 0xFF8040, 0.5});
    C3DModel* model = Model_Get(m);
    // Saving takes a path the builtin has mapped into the save area; loading
    // takes the name, looked up in the save area, then the bundle.
    const std::string path = sandbox.Save() + "/model.d3d";
    File_CreatePathDirs(path.c_str());
    ASSERT_TRUE(model->Save(path.c_str()));
    const std::string text = StorageSandbox::Read(path);
    EXPECT_EQ(text.substr(0, 10), "100\r\n2\r\n11");
    EXPECT_NE(text.find("     1.0000    24.0000\r\n"), std::string::npos) << text;
    // A file that cannot be made: false.
    EXPECT_FALSE(model->Save((sandbox.Root() + "/missing/folder/model.d3d").c_str()));

    const int32_t loaded = Model_Create();
    C3DModel* back = Model_Get(loaded);
    ASSERT_TRUE(back->Load("model.d3d"));
    ASSERT_EQ(back->commands.size(), 2u);
    EXPECT_EQ(back->commands[0].kind, kModelCylinder);
    EXPECT_EQ(back->commands[0].i[8], 1);
    EXPECT_EQ(back->commands[0].i[9], 24);
    EXPECT_EQ(back->commands[0].f[6], 1.5f);
    EXPECT_EQ(back->commands[1].i[3], 0xFF8040);
    EXPECT_EQ(back->commands[1].f[4], 0.5f);

    const int32_t b = Buffer_Create(64, eBuffer_Grow, 1);
    IBuffer* buffer = Buffer_Get(b);
    ASSERT_TRUE(model->SaveToBuffer(buffer));
    EXPECT_EQ(buffer->m_Position, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->GetData())), "100\n");
    // The reading position does not matter.
    buffer->Seek(0, 9);
    ASSERT_TRUE(back->LoadFromBuffer(buffer));
    ASSERT_EQ(back->commands.size(), 2u);
    EXPECT_EQ(back->commands[0].i[9], 24);
    EXPECT_EQ(back->commands[0].i[8], 1);
    Buffer_Free(b);
}

TEST_F(Models, TheReaderRefusesOtherVersionsAndKeepsWhatAShortFileHas)
{
    C3DModel* model = Model_Get(Model_Create());
    struct Case {
        const char* what;
        std::string text;
        bool result;
        size_t commands;
    };
    const Case cases[] = {
        {"version 101", "101\n1\n2 1 2 3 0 0 0 0 0 0 0\n", false, 0},
        {"no data", "", false, 0},
        {"CR, LF and zero bytes end lines", std::string("100\r\r2\0002 1 2 3 0 0 0 0 0 0 0\n\n2 4 5 6 0 0 0 0 0 0 0\r", 44),
         true, 2},
        // A count far beyond the lines: nothing is sized to it, and the
        // commands read are kept.
        {"huge count", "100\n2000000000\n2 1 2 3 0 0 0 0 0 0 0\n", true, 1},
        {"negative count", "100\n-5\n2 1 2 3 0 0 0 0 0 0 0\n", true, 0},
        // The last line needs its end: without it its last byte is lost.
        {"unterminated", "100\n1\n2 1 2 35", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model_AddCommand(0, kModelVertex, {9, 9, 9});
        const std::vector<uint8_t> bytes = Bytes(c.text);
        EXPECT_EQ(model->LoadFromMemory(bytes.data(), int64_t(bytes.size())), c.result);
        EXPECT_EQ(model->commands.size(), c.commands);
    }
    EXPECT_EQ(model->commands[0].f[2], 3.0f);
    // No file: false and empty.
    Model_AddCommand(0, kModelVertex, {9, 9, 9});
    EXPECT_FALSE(model->Load("/nonexistent/model.d3d"));
    EXPECT_TRUE(model->commands.empty());
}

} // namespace

} // namespace primitives3d_test
