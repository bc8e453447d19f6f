// Saving the screen through action_snapshot: the builtin from the registry,
// the presented frame read back from the host's back buffer at its full size
// and written as a PNG file in the save area.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner/builtins/game/action_builtins.h"
#include "runner/world/instance_commands.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/image_decode.h"
#include "tests/graphics/d3d_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"

namespace save_screen_test {

namespace {

// Runs the builtin as a script call would, by its registered name. The ASSERT leaves only this
// helper when the name is missing, so the calling test goes on. The argument and the result are
// both released here, after the call.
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

class SaveScreen : public RecordingDeviceTest {
protected:
    // A 2 x 1 back buffer of two known pixels, as the host hands it over.
    void ScreenOfTwoPixels()
    {
        // The values within a pixel and between the two pixels differ, so swapped channels or
        // swapped pixels would show in the decoded file.
        const uint8_t pixels[8] = {1, 2, 3, 255, 200, 100, 50, 255};
        d3d11::Texture2DDesc desc;
        desc.width = 2;
        desc.height = 1;
        desc.mipLevels = 1;
        desc.format = d3d11::Format::R8G8B8A8_UNORM;
        desc.bindFlags = d3d11::kBindRenderTarget;
        // The 8 is the bytes of one row: 2 pixels of 4 bytes.
        const d3d11::SubresourceData initial{pixels, 8};
        ASSERT_EQ(device.CreateTexture2D(desc, &initial, &backBuffer), d3d11::kOk);
        // Saving takes the texture and its size from the host record, so all three are set
        // together.
        g_D3DHost.backBufferTexture = backBuffer;
        g_D3DHost.backBufferWidth = 2;
        g_D3DHost.backBufferHeight = 1;
    }

    d3d11::Texture2D backBuffer = d3d11::Texture2D::None;
};

TEST_F(SaveScreen, WritesTheBackBufferAsAPngFile)
{
    StorageSandbox box;
    ScreenOfTwoPixels();
    // Forgets the calls made while setting up, so the copies counted below belong to the save
    // alone.
    device.ClearCalls();
    Snapshot("shots/screen.png");
    const std::string bytes = StorageSandbox::Read(box.Save() + "/shots/screen.png");
    int32_t w = 0, h = 0;
    const uint8_t* p = PNG_Decode(bytes.data(), static_cast<int32_t>(bytes.size()), &w, &h, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // The decoded image has no row padding here: 2 x 1 pixels of 4 bytes are the 8 bytes compared.
    // The decoder's memory is freed only after that.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{1, 2, 3, 255, 200, 100, 50, 255}));
    PNG_FreeDecoder(p);
    // Read through a staging copy of the whole back buffer.
    const std::vector<std::string> copies = device.CallsStartingWith("CopySubresourceRegion");
    ASSERT_EQ(copies.size(), 1u);
    // The box runs from 0,0 to 2,1, which is the full width and height of the back buffer.
    EXPECT_EQ(copies[0].substr(copies[0].find(" box=")), " box=0,0,2,1");
}

TEST_F(SaveScreen, WithoutABackBufferOrADeviceNothingIsSaved)
{
    StorageSandbox box;
    // The first call has a device but no back buffer; the second has the back buffer but no
    // device. Both must stay silent, with no file and no message box.
    Snapshot("none.png");
    ScreenOfTwoPixels();
    GR_D3D_SetDevice(nullptr, nullptr);
    Snapshot("none.png");
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/none.png"));
    EXPECT_TRUE(Shell_BlockingMessages().empty());
}

TEST_F(SaveScreen, AFailedReadIsReportedAndSavesNothing)
{
    StorageSandbox box;
    ScreenOfTwoPixels();
    // Armed after the back buffer is made, so the failure meets the Map call of the save, where
    // the staging copy is read.
    device.FailNext("Map");
    Snapshot("failed.png");
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/failed.png"));
    ASSERT_EQ(Shell_BlockingMessages().size(), 1u);
    // The match stops before the line number, so edits to the source that move the call don't
    // break the test.
    EXPECT_NE(Shell_BlockingMessages()[0].find("Call: GR_D3D_Context->Map at line "), std::string::npos);
}

TEST_F(SaveScreen, AnEmptyNameReportsAndSavesNothing)
{
    StorageSandbox box;
    ScreenOfTwoPixels();
    ConsoleCapture console;
    Snapshot("");
    EXPECT_NE(console.Text().find("Trying to save screen to empty image file name."), std::string::npos)
        << console.Text();
    // The null name is given to the command directly, as the builtin always passes a string value
    // here.
    Command_SaveScreen(nullptr);
    // The save folder may not have been made at all, and is_empty throws for a missing path, so
    // existence is tested first.
    EXPECT_TRUE(!std::filesystem::exists(box.Save()) || std::filesystem::is_empty(box.Save()));
}

} // namespace

} // namespace save_screen_test
