// The application's folders, made again at each game start, and the
// conversions of the platform's UTF-16 strings.

#include <cstring>

#include "runner/foundation/memory_manager.h"
#include "tests/shell/shell_fixture.h"

namespace {

using namespace shell_test;

const std::string kEnd = "call.i game_end, 0\npopz.v\n";

class Folders : public ShellTest {};

TEST_F(Folders, PlatformStringToUInt64)
{
    struct Case {
        const char16_t* text;
        uint64_t value;
    };
    const Case cases[] = {
        {u"123", 123},
        {u"-123", 0},
        {u"", 0},
        {nullptr, 0},
        {u"18446744073709551615", 18446744073709551615ull},
        // 25 digits wrap modulo 2^64 without a report.
        {u"1234567890123456789012345", 1096246371337559929ull},
    };
    for (const Case& c : cases) EXPECT_EQ(PlatformString_ToUInt64(c.text, nullptr), c.value);
    char scratch[32];
    EXPECT_EQ(PlatformString_ToUInt64(u"42", scratch), 42u);
    EXPECT_STREQ(scratch, "42");
}

TEST_F(Folders, Utf16ToUtf8)
{
    char* empty = UTF16_ToUTF8(u"", nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(MemoryManager::IsAllocated(empty), true);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(empty[1], '\0');
    EXPECT_EQ(UTF16_UTF8Bytes(u""), 1u);
    MemoryManager::Free(empty);

    // A, e acute, the euro sign, a treble clef (a surrogate pair), a lone
    // surrogate.
    const char16_t text[] = {u'A', 0x00E9, 0x20AC, 0xD834, 0xDD1E, 0xD800, 0};
    char* utf8 = UTF16_ToUTF8(text, nullptr);
    EXPECT_STREQ(utf8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xEF\xBF\xBD");
    EXPECT_EQ(UTF16_UTF8Bytes(text), std::strlen(utf8) + 1);
    MemoryManager::Free(utf8);
}

TEST_F(Folders, ConcatAndRelease)
{
    PlatformString joined = PlatformString_Concat(u"ab", u"c");
    EXPECT_EQ(std::u16string(joined), u"abc");
    PlatformString_Release(&joined);
    EXPECT_EQ(joined, nullptr);
    PlatformString_Release(&joined);
    PlatformString_Release(nullptr);
    PlatformString empty = PlatformString_Concat(nullptr, nullptr);
    EXPECT_EQ(empty[0], u'\0');
    PlatformString_Release(&empty);
}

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
    Sync();
    EXPECT_EQ(page->GetDpiX(), 144.0f);
    EXPECT_EQ(game().logicalDpi.load(), 144.0f);
}

} // namespace
