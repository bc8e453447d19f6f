// The file layer as a game meets it through Orvane: a name built from
// working_directory (the bundle's own folder) is written into the save area
// at the same relative place, read back from there, and the bundle is never
// written; the saved file holds what was written, not the save buffer's
// untouched rest.

#include "e2e_support.h"

namespace file_areas_e2e_test {

namespace {

using namespace e2e;

// Pushes working_directory + name as one value.
std::string InWorkingDirectory(const std::string& name)
{
    return "push.b.v self.working_directory\npush.s \"" + name + "\"\nconv.s.v\nadd.v.v\n";
}

TEST_F(Orvane, ANameInTheBundlesFolderIsSavedIntoTheSaveArea)
{
    const RunResult r = Play(
        "object o\nevent 0 0 oc\nevent 3 0 os\nobject p\nevent 0 0 pc\n"
        "room r0 speed 1000\ninstance 0 0 0\nroom r1 speed 1000\ninstance 1 0 0\nroomorder 0 1\n" +
        Code("oc", "push.i.e 42\npop.v.i global.g\n" + InWorkingDirectory("saves/slot.sav") +
                       "call.i game_save, 1\npopz.v\n" + Say("saved") + Call("room_goto", {1})) +
        Code("pc", "push.i.e 5\npop.v.i global.g\n" + InWorkingDirectory("saves/slot.sav") +
                       "call.i game_load, 1\npopz.v\n") +
        Code("os", Say("loaded") + "push.g.v global.g\ncall.i show_debug_message, 1\npopz.v\n" + Call("game_end")));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("loaded\n42\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("WARNING: Game load failed"), std::string::npos) << r.console;

    EXPECT_FALSE(fs::exists(root / "bundle" / "saves")) << "the bundle is never written";
    std::vector<fs::path> saves;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
        if (entry.path().filename() == "slot.sav") saves.push_back(entry.path());
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].parent_path().filename(), "saves");
    EXPECT_LT(fs::file_size(saves[0]), 131072u) << "only the written bytes";
}

} // namespace

} // namespace file_areas_e2e_test
