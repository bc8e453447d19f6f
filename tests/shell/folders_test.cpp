// The application's folders, made again at each game start.

#include "tests/shell/shell_fixture.h"

namespace folders_test {

namespace {

using namespace shell_test;

// Runs small scripted games on the headless page and checks the folder paths, the online package
// check and the window values that the page reports. Each test starts a game and then opens the
// page; ticks let the game run before the folders are asked for. The sandbox supplies the bundle,
// save and temp folders, so expected paths are built from it.
const std::string kEnd = "call.i game_end, 0\npopz.v\n";

class Folders : public ShellTest {};

TEST_F(Folders, EachFolderIsMadeOnFirstAskAndLogged)
{
    StartGame(StepGame(kEnd));
    OpenPage();
    Tick(2);
    const std::string bundle = sandbox.Bundle();
    EXPECT_EQ(std::string(UWP_GetInstalledDirectory()), bundle + "/");
    EXPECT_EQ(std::string(g_WorkingDirectory), bundle + "/");
    EXPECT_EQ(std::string(UWP_GetStorageDirectory()), sandbox.Save());
    EXPECT_EQ(std::string(UWP_GetTempDirectory()), sandbox.Temp());
    // Asks a second time on purpose: the counts below stay at one because only the first ask
    // writes the log line.
    UWP_GetInstalledDirectory();
    EXPECT_EQ(console.Count("Installed directory = " + bundle + "/\n"), 1u);
    EXPECT_EQ(console.Count("Storage directory = " + sandbox.Save() + "\n"), 1u);
    EXPECT_EQ(console.Count("App Temp directory = " + sandbox.Temp() + "\n"), 1u);
}

TEST_F(Folders, AGameChangeToAnotherFolderMovesTheInstalledDirectory)
{
    const std::string second = sandbox.Root() + "/elsewhere/b.win";
    {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(gamedata::BuildFromDescription(StepGame(kEnd), &bytes, &error)) << error;
        StorageSandbox::Write(second, std::string(bytes.begin(), bytes.end()));
    }
    StartGame(StepGame(kEnd), " -exit \"" + second + "\"");
    OpenPage();
    Tick(2);
    EXPECT_EQ(std::string(UWP_GetInstalledDirectory()), sandbox.Root() + "/bundle/");
    // The change takes an unknown number of frames, so this ticks until the second file is
    // current. The limit of 50 turns a change that never comes into a failed check instead of a
    // hang.
    for (int i = 0; i < 50 && Storage_GameFile() != second; ++i) Tick();
    Tick();
    EXPECT_EQ(std::string(g_WorkingDirectory), sandbox.Root() + "/elsewhere/");
    EXPECT_EQ(std::string(UWP_GetInstalledDirectory()), sandbox.Root() + "/elsewhere/");
    EXPECT_EQ(PlayToEnd(), 0);
}

TEST_F(Folders, TheOnlineServicesPackageNeedsBothFiles)
{
    StartGame(StepGame(kEnd));
    OpenPage();
    Tick(2);
    EXPECT_FALSE(XboxLive_CheckPackage());
    StorageSandbox::Write(sandbox.Bundle() + "/xboxservices.config", "{}");
    EXPECT_FALSE(page->HasXboxLivePackage());
    // An empty file is enough, so presence counts, not content.
    StorageSandbox::Write(sandbox.Bundle() + "/Microsoft.Xbox.Services.dll", "");
    EXPECT_TRUE(page->HasXboxLivePackage());
}

TEST_F(Folders, ThePageAnswersFromTheWindowsValues)
{
    window.SetRawDpi(110.0f, 120.0f);
    window.SetFullScreen(true);
    StartGame(StepGame(kEnd));
    OpenPage();
    EXPECT_EQ(page->GetDpiX(), 110.0f);
    EXPECT_EQ(page->GetDpiY(), 120.0f);
    EXPECT_TRUE(page->IsFullScreen());
    window.SetRawDpi(144.0f, 144.0f);
    window.SetCompositionScale(1.5f, 1.5f);
    // Lets the UI thread handle the new window values before they are read.
    Sync();
    EXPECT_EQ(page->GetDpiX(), 144.0f);
    EXPECT_EQ(game().logicalDpi.load(), 144.0f);
}

} // namespace

} // namespace folders_test
