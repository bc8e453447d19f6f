// Saving the screen through action_snapshot: the builtin from the registry,
// the back buffer's pixels written as a PNG file in the save area.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner/core/action_builtins.h"
#include "runner/core/instance_commands.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/surface_pixels.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"

namespace {

// Runs action_snapshot the way game code reaches it, by looking its name up in the builtin
// registry and calling it with one string argument. ScreenOfTwoPixels sets up the surface and the
// back buffer size that the call reads, so it has to run before Snapshot. The tests then look in
// the sandbox's save area for the result, or for its absence.
void Snapshot(const char* name)
{
    InitActionFunctions();
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("action_snapshot", &id));
    RValue args[1] = {StringValue(name)};
    RValue result = RValue_Unset();
    Builtin_Call(id, result, nullptr, nullptr, 1, args);
    RValue_Release(&args[0]);
    RValue_Release(&result);
}

// A 2 x 1 back buffer of two known pixels.
void ScreenOfTwoPixels()
{
    // Surface 7 must be the same id in the three calls here, since the application surface is
    // found through this number.
    g_SurfaceTable.applicationSurface = 7;
    Surface_Create(2, 1, 7);
    // Four bytes a pixel, so 2 x 1 pixels take 8 bytes. The two pixels differ, which would expose
    // a swapped order.
    const uint8_t pixels[8] = {1, 2, 3, 255, 200, 100, 50, 255};
    SurfacePixels_Write(pixels, Surface_GetTexture(7), 0, 0, 2, 1);
    g_D3DHost.backBufferWidth = 2;
    g_D3DHost.backBufferHeight = 1;
}

TEST(SaveScreen, WritesTheBackBufferAsAPngFile)
{
    StorageSandbox box;
    ScreenOfTwoPixels();
    Snapshot("shots/screen.png");
    const std::string bytes = StorageSandbox::Read(box.Save() + "/shots/screen.png");
    int32_t w = 0, h = 0;
    const uint8_t* p = PNG_Decode(bytes.data(), static_cast<int32_t>(bytes.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // The decoded pixels are copied into a vector for the comparison; the decoder's own memory is
    // still released below.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{1, 2, 3, 255, 200, 100, 50, 255}));
    PNG_FreeDecoder(p);
}

TEST(SaveScreen, AnEmptyNameReportsAndSavesNothing)
{
    StorageSandbox box;
    ScreenOfTwoPixels();
    ConsoleCapture console;
    Snapshot("");
    EXPECT_NE(console.Text().find("Trying to save screen to empty image file name."), std::string::npos)
        << console.Text();
    Command_SaveScreen(nullptr);
    // The save folder may never have been made. exists is asked first because is_empty throws on a
    // missing path.
    EXPECT_TRUE(!std::filesystem::exists(box.Save()) || std::filesystem::is_empty(box.Save()));
}

} // namespace
