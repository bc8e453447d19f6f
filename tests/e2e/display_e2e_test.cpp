// The screen and pixel builtins as a game uses them through Orvane: a game
// draws in its Draw event, prints pixels it reads back, saves its screen and
// a part of it; another sets the window colour that the room drawing clears
// with, and asks to centre the window and give it its default place.

#include <png.h>

#include <cstdlib>

#include "e2e_support.h"
#include "snapshot_pixels.h"

namespace display_e2e_test {

namespace {

using namespace e2e;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string Apply(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Do(const std::string& name, const std::vector<std::string>& args = {}) { return Apply(name, args) + "popz.v\n"; }
std::string Show(const std::string& name, const std::vector<std::string>& args)
{
    return Apply(name, args) + "call.i show_debug_message, 1\npopz.v\n";
}

// RGBA bytes of a PNG file found anywhere under root; empty when missing.
struct Rgba {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    uint32_t At(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &bytes[(size_t(y) * width + x) * 4];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
};
Rgba ReadRgba(const fs::path& file)
{
    Rgba out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return out;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        out.width = image.width;
        out.height = image.height;
        out.bytes = std::move(bytes);
    }
    png_image_free(&image);
    return out;
}
fs::path FindFile(const fs::path& root, const std::string& name)
{
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename() == name) return e.path();
    return {};
}

using Display = Orvane;

// Navy everywhere, a red square at (10, 10)-(29, 29) and a blue one at
// (40, 5)-(49, 14); the pixels read back carry alpha 255 on top.
TEST_F(Display, AGameReadsItsPixelsAndSavesItsScreenAndAPartOfIt)
{
    const std::string draw =
        Do("draw_set_alpha", {Int(1)}) + Do("draw_clear", {Int(0x800000)}) + Do("draw_set_colour", {Int(0x0000FF)}) +
        Do("draw_rectangle", {Int(10), Int(10), Int(29), Int(29), Int(0)}) + Do("draw_set_colour", {Int(0xFF0000)}) +
        Do("draw_rectangle", {Int(40), Int(5), Int(49), Int(14), Int(0)}) +
        Show("draw_getpixel_ext", {Int(20), Int(20)}) + Show("draw_getpixel", {Int(45), Int(10)}) +
        Show("draw_getpixel_ext", {Int(45), Int(10)}) + Show("draw_getpixel_ext", {Int(70), Int(40)}) +
        Do("screen_save", {Text("screen.png")}) +
        Do("screen_save_part", {Text("part.png"), Int(-10), Int(0), Int(50), Int(50)});
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    AddStepDrawnSnapshotGame(b, draw, 80, 60);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    // Red opaque, blue without and with its alpha, navy opaque.
    EXPECT_NE(r.console.find("4278190335\n16711680\n4294901760\n4286578688\n"), std::string::npos) << r.console;

    const Rgba screen = ReadRgba(FindFile(root / "data", "screen.png"));
    ASSERT_EQ(screen.width, 80u) << r.console;
    ASSERT_EQ(screen.height, 60u);
    const Rgba golden = ReadRgba(fs::path(RUNNER_E2E_GOLDEN_DIR) / "display_e2e_screen.png");
    const char* update = std::getenv("RUNNER_UPDATE_GOLDEN");
    if (update != nullptr && *update != 0 && *update != '0') {
        fs::copy_file(FindFile(root / "data", "screen.png"), fs::path(RUNNER_E2E_GOLDEN_DIR) / "display_e2e_screen.png",
                      fs::copy_options::overwrite_existing);
    } else {
        ASSERT_EQ(golden.width, 80u) << "no golden file";
        EXPECT_TRUE(screen.bytes == golden.bytes) << "the saved screen differs from the golden picture";
    }
    EXPECT_EQ(screen.At(20, 20), 0xFF0000FFu);
    EXPECT_EQ(screen.At(45, 10), 0xFFFF0000u);
    EXPECT_EQ(screen.At(5, 50), 0xFF800000u);

    // The part starts at the window's left edge, 40 wide; every alpha 255.
    const Rgba part = ReadRgba(FindFile(root / "data", "part.png"));
    ASSERT_EQ(part.width, 40u) << r.console;
    ASSERT_EQ(part.height, 50u);
    for (uint32_t y = 0; y < part.height; ++y)
        for (uint32_t x = 0; x < part.width; ++x) ASSERT_EQ(part.At(x, y), screen.At(x, y)) << x << "," << y;

    // The presented frame shows the same picture.
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.rgb.size(), 80u * 60u);
    EXPECT_EQ(shot.At(20, 20), 0xFF0000u);
    EXPECT_EQ(shot.At(45, 10), 0x0000FFu);
}

// The room drawing clears the window with the colour the game set before
// drawing its views; the window and the display have the host's sizes,
// which window_center and window_default leave as they are.
TEST_F(Display, TheRoomDrawingClearsWithTheWindowColourAGameSets)
{
    gamedata::GameDataBuilder b;
    b.Header().major = 1;
    AddStepDrawnSnapshotGame(
        b, Show("window_get_colour", {}) + Show("window_get_width", {}) + Show("display_get_height", {}), 64, 48);
    gamedata::RoomInfo& room = b.Room(0);
    room.viewsEnabled = true;
    room.clearBeforeViews = true;
    gamedata::RoomViewInfo view;
    view.width = view.portWidth = 64;
    view.height = view.portHeight = 48;
    room.views = {view};
    const int create = b.AddCode(gamedata::AssembleCode(
        "room_create", Do("window_center") + Do("window_default") + Do("window_set_colour", {Int(255)}) + "exit.i\n"));
    room.creationCode = create;
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    // The headless host's display is the size of its window.
    EXPECT_NE(r.console.find("255\n64\n48\n"), std::string::npos) << r.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.rgb.size(), 64u * 48u) << r.console;
    EXPECT_EQ(shot.At(0, 0), 0xFF0000u);
    EXPECT_EQ(shot.At(63, 47), 0xFF0000u);
    EXPECT_EQ(shot.At(30, 20), 0xFF0000u);
}

// A window size in the game file's header beyond what the graphics device
// can make is cut to the device's largest texture, and the console says so;
// the window's size and the display's (the headless host's display is its
// window) read back as that, never wrapped round.
TEST_F(Display, AWindowWiderThanTheDeviceCanMakeIsCutToItsLargestTexture)
{
    for (const int32_t width : {2147483647, 65536}) {
        SCOPED_TRACE(width);
        gamedata::GameDataBuilder b;
        b.Header().major = 1;
        AddStepDrawnSnapshotGame(b,
                                 Show("window_get_width", {}) + Show("window_get_height", {}) +
                                     Show("display_get_width", {}) + Show("display_get_height", {}),
                                 64, 48);
        b.Header().width = width;
        const RunResult r = Run({"-game", WriteGame("game", b)});
        ASSERT_EQ(r.exitCode, 0) << r.console;
        const std::string note = "The window is larger than the graphics device can make (";
        const size_t at = r.console.find(note);
        ASSERT_NE(at, std::string::npos) << r.console;
        const int side = std::atoi(r.console.c_str() + at + note.size());
        EXPECT_GE(side, 2048) << r.console;
        EXPECT_NE(r.console.find("it is made " + std::to_string(side) + " x 48\n"), std::string::npos) << r.console;
        const std::string sizes = std::to_string(side) + "\n48\n";
        EXPECT_NE(r.console.find("\n" + sizes + sizes), std::string::npos) << r.console;
    }
}

} // namespace

} // namespace display_e2e_test
