// On-screen buttons as a player sees them through Orvane: a game adds a
// button with virtual_key_add and shows it, and the frame presented after
// that step holds the button as a plain white rectangle at its place over
// whatever the room drew; a hidden button is not drawn.

#include "e2e_support.h"
#include "snapshot_pixels.h"

namespace virtual_buttons_e2e_test {

namespace {

using namespace e2e;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }

// virtual_key_add(x, y, w, h, key), then virtual_key_show or _hide of the
// handle it returned (arguments are pushed last first).
std::string AddButton(int x, int y, int w, int h, bool show)
{
    return Int('A') + Int(h) + Int(w) + Int(y) + Int(x) + "call.i virtual_key_add, 5\n" +
           (show ? "call.i virtual_key_show, 1\n" : "call.i virtual_key_hide, 1\n") + "popz.v\n";
}

using OrvaneVirtualButtons = Orvane;

TEST_F(OrvaneVirtualButtons, AShownButtonIsDrawnOverTheFrameAndAHiddenOneIsNot)
{
    gamedata::GameDataBuilder b;
    // The step adds a shown button at (20, 30) of 40 x 20 and a hidden one
    // at (100, 30); the room draws nothing of its own.
    AddStepDrawnSnapshotGame(b, AddButton(20, 30, 40, 20, true) + AddButton(100, 30, 40, 20, false), 160, 120);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.rgb.size(), 160u * 120u) << r.console;
    struct Point {
        uint32_t x, y, rgb;
    };
    for (const Point& p : {Point{20, 30, 0xFFFFFF}, Point{59, 49, 0xFFFFFF}, Point{40, 40, 0xFFFFFF},
                           Point{19, 40, 0x000000}, Point{60, 40, 0x000000}, Point{40, 29, 0x000000},
                           Point{40, 50, 0x000000}, Point{120, 40, 0x000000}})
        EXPECT_EQ(shot.At(p.x, p.y), p.rgb) << p.x << "," << p.y;
}

} // namespace

} // namespace virtual_buttons_e2e_test
