// The view state: the visible and culling rectangles, the projection and
// world transforms through the back end's matrices, the viewport and render
// size, the end of a frame and the screen grab, on the recording device.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/graphics/bitmap.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/view_state.h"
#include "tests/graphics/d3d_fixture.h"

namespace view_state_test {

namespace {

using namespace d3d11;

std::vector<int32_t> Rect(const Graphics_RectI& r) { return {r.left, r.top, r.right, r.bottom}; }

// A point (x, y, 0, 1) through a matrix, row vector on the left; x and y
// after the divide by w.
void Map(const float* m, float x, float y, float* outX, float* outY)
{
    const float w = x * m[3] + y * m[7] + m[15];
    *outX = (x * m[0] + y * m[4] + m[12]) / w;
    *outY = (x * m[1] + y * m[5] + m[13]) / w;
}

const float* Matrix(int32_t index) { return g_D3DDisplay.matrices[index]; }

class ViewState : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        g_GraphicsView.Reset();
        g_RenderStates.Reset();
        GR_D3D_RecreateResources();
        device.ClearCalls();
    }
};

// Without a device only the stored rectangles change.
TEST(ViewRect, ArithmeticInSinglePrecision)
{
    struct Case {
        float x, y, w, h, angle;
        std::vector<int32_t> rect;
    };
    const Case cases[] = {
        {0, 0, 640, 480, 0, {0, 0, 640, 480}},         // -0.999 and 640.999 truncate toward 0
        {10, 20, 100, 50, 0, {9, 19, 110, 70}},
        {10, 20, 100, 50, 90, {35, -5, 85, 95}},       // the box of the turned rectangle
        {10, 20, 100, 50, -90, {35, -5, 85, 95}},
        {10, 20, 100, 50, 0.0005f, {9, 19, 110, 70}},  // below a thousandth of a degree: unrotated
        {10, 20, 100, 50, -0.0005f, {9, 19, 110, 70}},
        {0, 0, 100, 100, 45, {-20, -20, 120, 120}},
        {-10, -10, 5, 5, 0, {-10, -10, -4, -4}},
        // Beyond what an int32 holds: held at the ends rather than wrapped.
        {-3e9f, 0, 6e9f, 10, 0, {INT32_MIN, 0, INT32_MAX, 10}},
    };
    for (const Case& c : cases) {
        Graphics_SetViewRect(c.x, c.y, c.w, c.h, c.angle);
        EXPECT_EQ(Rect(g_GraphicsView.Graphics_ViewRect), c.rect)
            << c.x << "," << c.y << "," << c.w << "," << c.h << " at " << c.angle;
    }
    g_GraphicsView.Reset();
}

TEST(ViewRect, ViewAreaWithoutADeviceKeepsOnlyTheRectangles)
{
    EXPECT_FALSE(g_D3DDisplay.GR_D3D_DeviceReady);
    Graphics_SetViewArea(10, 20, 100, 50, 90);
    const Graphics_AreaF& a = g_GraphicsView.Graphics_ViewArea;
    EXPECT_EQ(std::vector<float>({a.x, a.y, a.w, a.h, a.angle}), std::vector<float>({10, 20, 100, 50, 90}));
    EXPECT_EQ(Rect(g_GraphicsView.Graphics_ViewRect), (std::vector<int32_t>{35, -5, 85, 95}));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(Matrix(kMatrixView), identity, 64), 0);
    EXPECT_EQ(std::memcmp(Matrix(kMatrixProjection), identity, 64), 0);
    // Neither the viewport nor the end of a frame happens.
    Graphics_SetViewport(1, 2, 3, 4);
    EXPECT_EQ(g_GraphicsView.Graphics_Viewport.x, -1);
    EXPECT_FALSE(Graphics_EndFrame(true));
    g_GraphicsView.Reset();
}

TEST(MatrixInvert, InverseAndSingularMatrices)
{
    const float m[16] = {2, 0, 0, 0, 1, 3, 0, 0, 0, 4, 5, 0, 7, 8, 9, 1};
    float inverse[16];
    std::memcpy(inverse, m, sizeof m);
    ASSERT_TRUE(Matrix_Invert(inverse));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += m[4 * r + k] * inverse[4 * k + c];
            EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
        }
    // A zero determinant leaves the matrix as it was.
    float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::vector<float> before(singular, singular + 16);
    EXPECT_FALSE(Matrix_Invert(singular));
    EXPECT_EQ(std::vector<float>(singular, singular + 16), before);
}

// The view area looks straight down at the rectangle: its corners reach the
// corners of clip space, y growing downwards.
TEST_F(ViewState, ViewAreaPlacesTheRectangleOnTheScreen)
{
    Graphics_SetViewArea(0, 0, 640, 480, 0);
    float x, y;
    Map(Matrix(kMatrixWorldViewProjection), 0, 0, &x, &y);
    EXPECT_NEAR(x, -1.0f, 1e-5f);
    EXPECT_NEAR(y, 1.0f, 1e-5f);
    Map(Matrix(kMatrixWorldViewProjection), 640, 480, &x, &y);
    EXPECT_NEAR(x, 1.0f, 1e-5f);
    EXPECT_NEAR(y, -1.0f, 1e-5f);
    // It writes the matrices itself and leaves the culling rectangle alone.
    Graphics_UpdateCullRect();
    Graphics_SetViewArea(0, 0, 100, 100, 0);
    EXPECT_FALSE(g_GraphicsView.Graphics_CullRectStale);

    // Turned by 90 degrees the room's top-left corner shows at the
    // screen's bottom-left.
    Graphics_SetViewArea(0, 0, 100, 100, 90);
    Map(Matrix(kMatrixWorldViewProjection), 0, 0, &x, &y);
    EXPECT_NEAR(x, -1.0f, 1e-5f);
    EXPECT_NEAR(y, -1.0f, 1e-5f);

    // In 3D mode y grows upwards; with perspective the eye is a width away.
    g_RenderStates.Graphics_3DMode = true;
    Graphics_SetViewArea(0, 0, 640, 480, 0);
    Map(Matrix(kMatrixWorldViewProjection), 0, 0, &x, &y);
    EXPECT_NEAR(x, -1.0f, 1e-5f);
    EXPECT_NEAR(y, -1.0f, 1e-5f);
    g_RenderStates.Graphics_Perspective = true;
    Graphics_SetViewArea(0, 0, 640, 480, 0);
    EXPECT_FLOAT_EQ(Matrix(kMatrixView)[14], 640.0f);  // eye at z = -640
    EXPECT_FLOAT_EQ(Matrix(kMatrixProjection)[0], 2.0f);
    EXPECT_FLOAT_EQ(Matrix(kMatrixProjection)[11], 1.0f);
    Map(Matrix(kMatrixWorldViewProjection), 640, 480, &x, &y);
    EXPECT_NEAR(x, 1.0f, 1e-5f);
    EXPECT_NEAR(y, 1.0f, 1e-5f);
    // A width of 0 gives the identity rather than entries that are not
    // numbers.
    Graphics_SetViewArea(0, 0, 0, 480, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Matrix(kMatrixProjection)[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

TEST_F(ViewState, CullingRectangleFollowsTheWorldMatrix)
{
    Graphics_SetViewArea(0, 0, 640, 480, 0);
    // Identity world: the culling rectangle is the view rectangle.
    Graphics_UpdateCullRect();
    EXPECT_EQ(Rect(g_GraphicsView.Graphics_CullRect), Rect(g_GraphicsView.Graphics_ViewRect));
    EXPECT_FALSE(g_GraphicsView.Graphics_CullRectStale);

    struct Case {
        const char* name;
        void (*transform)();
        std::vector<int32_t> cull;
    };
    const Case cases[] = {
        {"scaled by 2", [] { Graphics_AddWorldScaling(2, 2, 1); }, {0, 0, 320, 240}},
        {"moved by (10, -20)", [] { Graphics_AddWorldTranslation(10, -20, 0); }, {-10, 20, 630, 500}},
        {"turned by 90", [] { Graphics_SetWorldRotationZ(90); }, {-480, 0, 0, 640}},
        // A singular world is used as it is: every corner lands at 0.
        {"scaled by 0", [] { Graphics_AddWorldScaling(0, 0, 1); }, {0, 0, 0, 0}},
    };
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const Case& c : cases) {
        GR_D3D_SetMatrix(kMatrixWorld, identity);
        c.transform();
        EXPECT_TRUE(g_GraphicsView.Graphics_CullRectStale) << c.name;
        Graphics_UpdateCullRect();
        EXPECT_EQ(Rect(g_GraphicsView.Graphics_CullRect), c.cull) << c.name;
    }
    // Brought up to date only when stale.
    GR_D3D_SetMatrix(kMatrixWorld, identity);
    Graphics_UpdateCullRect();
    EXPECT_EQ(Rect(g_GraphicsView.Graphics_CullRect), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(ViewState, WorldTransformsMultiplyOnTheRight)
{
    // The translation added after a scaling of 2 is not scaled: 1 -> 2 -> 12.
    Graphics_AddWorldScaling(2, 2, 2);
    Graphics_AddWorldTranslation(10, 0, 0);
    float x, y;
    Map(Matrix(kMatrixWorld), 1, 0, &x, &y);
    EXPECT_FLOAT_EQ(x, 12.0f);

    struct Case {
        const char* name;
        void (*set)(float);
        void (*add)(float);
        int s, minusS;  // where sin and -sin stand
    };
    const Case cases[] = {
        {"x", Graphics_SetWorldRotationX, Graphics_AddWorldRotationX, 9, 6},
        {"y", Graphics_SetWorldRotationY, Graphics_AddWorldRotationY, 2, 8},
        {"z", Graphics_SetWorldRotationZ, Graphics_AddWorldRotationZ, 4, 1},
    };
    const float s = std::sin(30 * 0.017453292f);
    for (const Case& c : cases) {
        c.set(30);
        EXPECT_FLOAT_EQ(Matrix(kMatrixWorld)[c.s], s) << c.name;
        EXPECT_FLOAT_EQ(Matrix(kMatrixWorld)[c.minusS], -s) << c.name;
        // Adding to a world turned the other way gives back the identity.
        c.set(-30);
        c.add(30);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(Matrix(kMatrixWorld)[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-6f) << c.name;
    }
    // A turn about the axis (1, 0, 0) is the turn about x.
    Graphics_SetWorldRotationX(0);
    Graphics_AddWorldRotationAxis(3, 0, 0, 40);
    std::vector<float> axis(Matrix(kMatrixWorld), Matrix(kMatrixWorld) + 16);
    Graphics_SetWorldRotationX(40);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(axis[i], Matrix(kMatrixWorld)[i], 1e-6f) << i;
}

TEST_F(ViewState, LegacyProjections)
{
    Graphics_UpdateCullRect();
    Graphics_SetProjectionOrtho(0, 0, 200, 100, 0);
    EXPECT_TRUE(g_GraphicsView.Graphics_OrthoProjectionSet);
    EXPECT_TRUE(g_GraphicsView.Graphics_CullRectStale);
    float x, y;
    Map(Matrix(kMatrixWorldViewProjection), 200, 0, &x, &y);
    EXPECT_NEAR(x, 1.0f, 1e-5f);
    EXPECT_NEAR(y, 1.0f, 1e-5f);

    Graphics_UpdateCullRect();
    Graphics_SetProjectionPerspective(0, 0, 200, 100, 0);
    EXPECT_FALSE(g_GraphicsView.Graphics_OrthoProjectionSet);
    EXPECT_TRUE(g_GraphicsView.Graphics_CullRectStale);
    const float* p = Matrix(kMatrixProjection);
    const std::vector<float> expected = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 32000.0f / 31999.0f, 1,
                                         0, 0, -32000.0f / 31999.0f, 0};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(p[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(Matrix(kMatrixView)[14], 200.0f);  // eye a width in front
    // The rectangle fills the view.
    Map(Matrix(kMatrixWorldViewProjection), 200, 100, &x, &y);
    EXPECT_NEAR(x, 1.0f, 1e-5f);
    EXPECT_NEAR(y, 1.0f, 1e-5f);
    // A height of 0 gives the identity.
    Graphics_SetProjectionPerspective(0, 0, 200, 0, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Matrix(kMatrixProjection)[i], i % 5 == 0 ? 1.0f : 0.0f) << i;

    // A look-at sets the view only.
    Graphics_UpdateCullRect();
    Graphics_SetViewLookAt(0, 0, -10, 0, 0, 0, 0, 1, 0);
    EXPECT_TRUE(g_GraphicsView.Graphics_CullRectStale);
    EXPECT_FLOAT_EQ(Matrix(kMatrixView)[14], 10.0f);
}

TEST_F(ViewState, ViewportAndRenderSize)
{
    Graphics_SetViewport(4, 6, 10, 20);
    const Graphics_BoxI& v = g_GraphicsView.Graphics_Viewport;
    EXPECT_EQ(std::vector<int32_t>({v.x, v.y, v.w, v.h}), std::vector<int32_t>({4, 6, 10, 20}));
    EXPECT_EQ(device.CallsStartingWith("RSSetViewports"), std::vector<std::string>{"RSSetViewports 4,6,10,20,0,1"});

    // Larger than the application surface (64 x 32): cut to it.
    device.ClearCalls();
    Graphics_SetRenderSize(640, 20);
    EXPECT_EQ(g_GraphicsView.Graphics_RenderSize[0], 64);
    EXPECT_EQ(g_GraphicsView.Graphics_RenderSize[1], 20);
    EXPECT_EQ(std::vector<int32_t>({v.x, v.y, v.w, v.h}), std::vector<int32_t>({0, 0, 64, 20}));
    EXPECT_EQ(device.CallsStartingWith("RSSetViewports"), std::vector<std::string>{"RSSetViewports 0,0,64,20,0,1"});
    const Graphics_AreaF& a = g_GraphicsView.Graphics_ViewArea;
    EXPECT_EQ(std::vector<float>({a.x, a.y, a.w, a.h, a.angle}), std::vector<float>({0, 0, 64, 20, 0}));
    // The same size again does nothing.
    device.ClearCalls();
    g_GraphicsView.Graphics_ViewArea.w = 7;
    Graphics_SetRenderSize(64, 20);
    Graphics_SetRenderSize(100, 20);  // cut to the same size
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(g_GraphicsView.Graphics_ViewArea.w, 7.0f);
}

TEST_F(ViewState, EndFrameClosesTheFrameAndShowsTheSurface)
{
    // The debug overlay off, as a parsed command line without "-debug"
    // leaves it: it would draw its frame-rate line.
    DebugOverlay_Flags = 0;
    GR_D3D_BeginFrame();
    ASSERT_EQ(g_D3DDisplay.frameOpen, 1);
    device.ClearCalls();
    EXPECT_TRUE(Graphics_EndFrame(false));
    EXPECT_EQ(g_D3DDisplay.frameOpen, 0);
    EXPECT_EQ(g_D3DBatch.kind, -1);
    EXPECT_TRUE(device.CallsStartingWith("Draw").empty()) << "nothing shown without present";

    // Presenting draws the application surface onto the back buffer, frame
    // open or not.
    EXPECT_TRUE(Graphics_EndFrame(true));
    EXPECT_FALSE(device.CallsStartingWith("Draw").empty());
    EXPECT_GE(g_GraphicsView.blitMicroseconds, 0);
}

class ScreenGrab : public ViewState {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        g_GraphicsView.Reset();
        g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = 128;
        g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = 128;
        GR_D3D_RecreateResources();
        // The application surface's pixel (x, y) is 0xFF00yyxx.
        std::vector<uint32_t> image(128 * 128);
        for (uint32_t y = 0; y < 128; ++y)
            for (uint32_t x = 0; x < 128; ++x) image[y * 128 + x] = 0xFF000000u | y << 8 | x;
        GR_D3D_WritePixels(reinterpret_cast<const uint8_t*>(image.data()), g_D3DDisplay.appSurface, 128, 128);
        Graphics_SetViewRect(0, 0, 120, 120, 0);  // (0, 0, 120, 120)
    }

    static uint32_t At(TBitmap& b, int32_t x, int32_t y)
    {
        uint8_t* row = nullptr;
        uint32_t stride = 0;
        b.GetScanLine(y, &row, &stride);
        uint32_t p;
        std::memcpy(&p, row + size_t(x) * 4, 4);
        return p;
    }
};

TEST_F(ScreenGrab, RectangleIsClampedToTheViewRectangle)
{
    struct Case {
        int32_t x, y, w, h;
        int32_t width, height, firstX, firstY;  // 0 x 0: none
    };
    const Case cases[] = {
        {-5, -5, 100, 100, 100, 100, 0, 0},  // from (0, 0), size kept
        {10, 4, 200, 20, 110, 20, 10, 4},    // cut to the view rectangle's width
        {0, 30, 8, 500, 8, 90, 0, 30},       // and height
        {130, 0, 10, 10, 0, 0, 0, 0},        // right of the view rectangle
        {0, 0, 0, 5, 0, 0, 0, 0},
        {0, 0, 5, -1, 0, 0, 0, 0},
        {INT32_MAX, 0, INT32_MAX, 4, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TBitmap> b = Graphics_GrabScreenToBitmap(c.x, c.y, c.w, c.h);
        const std::string name = std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.w) + "," +
                                 std::to_string(c.h);
        if (c.width == 0) {
            EXPECT_EQ(b, nullptr) << name;
            continue;
        }
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->GetWidth(), c.width) << name;
        EXPECT_EQ(b->GetHeight(), c.height) << name;
        EXPECT_EQ(b->GetPixelFormat(), ePixelFormat_32) << name;
        EXPECT_EQ(At(*b, 0, 0), 0xFF000000u | uint32_t(c.firstY) << 8 | uint32_t(c.firstX)) << name;
        EXPECT_EQ(At(*b, c.width - 1, c.height - 1),
                  0xFF000000u | uint32_t(c.firstY + c.height - 1) << 8 | uint32_t(c.firstX + c.width - 1))
            << name;
    }
}

TEST_F(ScreenGrab, FailedReadLeavesTheBitmapUnfilled)
{
    device.FailNext("CreateTexture2D");
    std::unique_ptr<TBitmap> b = Graphics_GrabScreenToBitmap(0, 0, 16, 8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 16);
    EXPECT_EQ(b->GetHeight(), 8);
    EXPECT_EQ(b->Block(), nullptr);
}

} // namespace

} // namespace view_state_test
