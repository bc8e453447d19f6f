// Skeleton sprites end to end: a game whose room holds instances of a
// skeleton sprite read from the game file, played by Orvane; the instances
// report their animation's frame count as image_number, and a skeleton is
// added at run time from its ".json" and ".atlas" files.

#include "e2e_support.h"

#include "tools/gamedata/skeleton_writer.h"

namespace {

using namespace e2e;

// A root bone with one region; "walk" lasts 1 s (30 frames at a room speed
// of 30).
gamedata::SkeletonInfo Figure()
{
    gamedata::SkeletonInfo s;
    s.bones = {{"root", "", 0, 0, 0, 0, 1, 1}};
    s.slots = {{"body", "root", "body", {}}};
    gamedata::SkeletonAttachmentInfo body;
    body.slot = "body";
    body.name = "body";
    s.skins = {{"default", {body}}};
    gamedata::SkeletonAnimationInfo walk;
    walk.name = "walk";
    walk.bones = {{"root", "rotate", {{0, 0}, {1, 90}}, {}}};
    s.animations = {walk};
    s.pages = {{"figure.png", 8, 8, {{"body", 0, 0, 8, 8}}}};
    s.image = gamedata::GameDataBuilder::PngImage(8, 8, std::vector<uint8_t>(8 * 8 * 4, 0xFF));
    s.imageWidth = s.imageHeight = 8;
    return s;
}

std::string Show(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }

} // namespace

TEST_F(Orvane, SkeletonInstancesReportTheirAnimationAndFilesAddSkeletons)
{
    gamedata::WriteSkeletonFiles(Figure(), (root / "bundle").string(), "figure");
    // The push.b read makes image_number the built-in in every use.
    const std::string create = "push.b.v self.image_number\npopz.v\n" + Say("instance") + Show("push.v self.image_number\n") +
                               Show("push.i 0\nconv.i.v\ncall.i sprite_get_number, 1\n");
    const std::string added = "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\n"
                              "push.i 1\nconv.i.v\npush.s \"figure.json\"\nconv.s.v\ncall.i sprite_add, 6\n"
                              "pop.v.v self.added\n";
    const std::string rc = added + Say("added") + Show("push.v self.added\ncall.i sprite_get_number, 1\n") +
                           Call("game_end");
    // A set game speed: the frame rate is 30, whatever the host's frame
    // timing.
    const RunResult r = Play("header major 2\nheader speed 30\nsprite spr_figure skeleton from " + (root / "bundle" / "figure").string() + "\n" +
                             "object o sprite 0\nevent 0 0 create\n"
                             "room r0 speed 30 code rc\ninstance 0 10 10\ninstance 0 40 10\nroomorder 0\n" +
                             Code("create", create) + Code("rc", rc));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(Count(r.console, "instance\n30\n2147483647\n"), 2u) << r.console;
    EXPECT_NE(r.console.find("First region name: body, x: 0, y: 0\nFirst page name: figure.png, size: 8, 8\n"
                             "Default skin name: default\nadded\n2147483647\n"),
              std::string::npos)
        << r.console;
}
