// The Windows family in running games: live tile notifications built by
// game code, badges, secondary tiles, the app bar, and the builtins that only
// read their arguments. Without a page the headless shell applies each
// request to the family's tile state at once (through the tiles' model),
// and the test reads it there (and in the tiles' file of the save area).

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/tiles_service.h"
#include "platform/store/store_service.h"
#include "runner/builtins/win8/tile_state.h"
#include "runner/builtins/win8/live_tiles.h"
#include "runner/builtins/win8/win8_family.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/builtin_stubs.h"
#include "runner/run/tiles_model.h"
#include "tests/builtins/device/device_game.h"
#include "tests/support/registration_table.h"

namespace win8_family_test {

namespace {

using general::Call;
using general::Do;
using general::Int32;
using general::Num;
using general::Str;
using machine_game::Show;

// The counts of a host with the desktop's shell. Registration order matters to the check, so a new
// name belongs at the place where it is registered and not at the end or in alphabetical order.
constexpr const char* kDesktopTable = R"(
win8_livetile_tile_notification 4 0  win8_livetile_tile_clear 0 0  win8_livetile_badge_notification 1 0
win8_livetile_badge_clear 0 0  win8_livetile_queue_enable 1 0  win8_appbar_enable 1 0
win8_appbar_add_element 6 0  win8_appbar_remove_element 1 0  win8_share_screenshot 3 0  win8_share_image 4 0
win8_share_file 4 0  win8_share_url 4 0  win8_share_text 4 0  win8_settingscharm_add_entry 2 0
win8_settingscharm_add_html_entry 3 0  win8_settingscharm_add_xaml_entry 5 0
win8_settingscharm_set_xaml_property 4 0  win8_settingscharm_get_xaml_property 3 0
win8_settingscharm_remove_entry 1 0  win8_device_touchscreen_available 0 0  win8_search_enable 1 0
win8_search_disable 0 0  win8_search_add_suggestions 1 0  win8_secondarytile_pin 8 0
win8_secondarytile_delete 1 0  win8_secondarytile_badge_notification 2 0  win8_livetile_notification_begin 1 0
win8_livetile_notification_secondary_begin 2 0  win8_livetile_notification_expiry 1 0
win8_livetile_notification_tag 1 0  win8_livetile_notification_text_add 1 0
win8_livetile_notification_image_add 1 0  win8_livetile_notification_end 0 0
)";

// The same 33 names as on the desktop with six counts lowered by one: the five share functions and
// win8_settingscharm_add_xaml_entry. The order differs in one place, as win8_share_image comes
// before win8_share_screenshot here.
constexpr const char* kPhoneTable = R"(
win8_livetile_tile_notification 4 0  win8_livetile_tile_clear 0 0  win8_livetile_badge_notification 1 0
win8_livetile_badge_clear 0 0  win8_livetile_queue_enable 1 0  win8_appbar_enable 1 0
win8_appbar_add_element 6 0  win8_appbar_remove_element 1 0  win8_share_image 3 0  win8_share_screenshot 2 0
win8_share_file 3 0  win8_share_url 3 0  win8_share_text 3 0  win8_settingscharm_add_entry 2 0
win8_settingscharm_add_html_entry 3 0  win8_settingscharm_add_xaml_entry 4 0
win8_settingscharm_set_xaml_property 4 0  win8_settingscharm_get_xaml_property 3 0
win8_settingscharm_remove_entry 1 0  win8_device_touchscreen_available 0 0  win8_search_enable 1 0
win8_search_disable 0 0  win8_search_add_suggestions 1 0  win8_secondarytile_pin 8 0
win8_secondarytile_delete 1 0  win8_secondarytile_badge_notification 2 0  win8_livetile_notification_begin 1 0
win8_livetile_notification_secondary_begin 2 0  win8_livetile_notification_expiry 1 0
win8_livetile_notification_tag 1 0  win8_livetile_notification_text_add 1 0
win8_livetile_notification_image_add 1 0  win8_livetile_notification_end 0 0
)";

// A host without the desktop's shell (a phone's), or one with a touch
// screen; the store's set-up is counted.
class TestShell final : public HeadlessTiles, public StoreService {
public:
    // Read when the family is registered, so a test has to change it before it plays a game or
    // calls the registration itself.
    bool desktop = true;
    bool touch = false;
    int storeSetUps = 0;
    bool HasDesktopShell() override { return desktop; }
    void SetUpStore() override { ++storeSetUps; }
    bool TouchScreenPresent() override { return touch; }
};

// These three return game code and run nothing. Joined with +, they become consecutive statements
// of one creation event, so their order in the expression is the order of the calls in the game.
std::string Begin(const std::string& name) { return Do("win8_livetile_notification_begin", {Str(name)}); }
std::string AddText(const std::string& text) { return Do("win8_livetile_notification_text_add", {Str(text)}); }
std::string End() { return Do("win8_livetile_notification_end"); }
// A ds_list of the texts in self.l.
std::string ListOf(const std::vector<std::string>& texts)
{
    // The new list's handle is kept in an instance variable because it is needed by several later
    // calls; they pass it as the raw code "push.v self.l". Each use of this helper replaces the
    // variable, so code that follows sees the newest list only. No texts give an empty list.
    std::string code = Call("ds_list_create") + "pop.v.v self.l\n";
    for (const std::string& t : texts) code += Do("ds_list_add", {"push.v self.l\n", Str(t)});
    return code;
}

// Installs one shell object as both the tiles service and the store service for the length of a
// test. The tests then play small games and read the outcome from the global tile state, from the
// tiles' file or from the console.
class Win8Family : public DeviceGameTest {
protected:
    void SetUp() override
    {
        Tiles_InstallService(&shell);
        Store_InstallService(&shell);
    }
    void TearDown() override
    {
        // The base class tears down first, while the shell is still installed, so that whatever it
        // ends can still reach the services. The pointers are withdrawn afterwards, before the
        // shell member itself is destroyed.
        DeviceGameTest::TearDown();
        Tiles_InstallService(nullptr);
        Store_InstallService(nullptr);
    }
    // Plays a game whose creation code is `body`; what it logged.
    std::string Play(const std::string& body) { return Start(CreationGame(body)); }

    static std::vector<ShellTileNotification> AppNotifications()
    {
        // The list is copied while the lock is held, so callers may look through the result
        // without locking. A caller must not hold this mutex already, since a std::mutex cannot be
        // locked twice by one thread.
        std::lock_guard<std::mutex> guard(g_TileState.mutex);
        return g_TileState.appTile.notifications;
    }
    static std::string OnlyNotification()
    {
        const std::vector<ShellTileNotification> list = AppNotifications();
        EXPECT_EQ(list.size(), 1u);
        // The expectation above does not stop the test, so an empty list is handled here; calling
        // back() on it would be undefined. The empty text then fails the caller's comparison too.
        return list.empty() ? "" : list.back().xml;
    }
    // No tiles in memory or in the file.
    void Forget()
    {
        // Both places have to be cleared: with only the memory reset, the next game would load the
        // old tiles from the file. The result of the removal is ignored because there may be no
        // file yet.
        g_TileState.Reset();
        std::remove((sandbox.Save() + "/" + kShellTilesFile).c_str());
    }
    std::string TilesFile() const
    {
        // A file that does not exist gives an empty text, so a search in the result fails in the
        // ordinary way.
        std::ifstream in(sandbox.Save() + "/" + kShellTilesFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Belongs to the fixture, so each test starts with a desktop shell, no touch screen and a
    // count of zero set-ups.
    TestShell shell;
};

TEST_F(Win8Family, RegistersItsNamesInOrderAndSetsUpTheStoreLast)
{
    Code_Function_FreeAll();
    InitWin8Functions();
    ExpectRegisteredInOrder(kDesktopTable, 33);
    // Most checks go by name and count; these two look at the function itself, because the pair is
    // bound to two different shared stubs.
    EXPECT_EQ(RegisteredFunction("win8_search_enable"), &Builtin_Nop);
    EXPECT_EQ(RegisteredFunction("win8_search_disable"), &Builtin_ReturnZero);
    EXPECT_EQ(shell.storeSetUps, 1);

    // Without the desktop's shell: the phone's table, and no store.
    shell.desktop = false;
    // Without this the second registration would add to the first and the total would be 66
    // instead of 33.
    Code_Function_FreeAll();
    InitWin8Functions();
    ExpectRegisteredInOrder(kPhoneTable, 33);
    // Still one: the count comes from the desktop registration above, and the phone's registration
    // has not raised it.
    EXPECT_EQ(shell.storeSetUps, 1);
    Code_Function_FreeAll();
}

TEST_F(Win8Family, APhoneLogsThatItLacksTheFamily)
{
    // Set before the game starts, because the start registers the family and decides then which
    // functions stand behind the names.
    shell.desktop = false;
    const std::string out = Play(Show(Call("win8_livetile_badge_notification", {Int32(5)})) +
                                 Show(Call("win8_device_touchscreen_available")));
    // Each call logs the message first and then returns 0, which the game shows, so two calls make
    // four lines. The badge of 5 must also have left no trace in the tile state, which is checked
    // next.
    EXPECT_EQ(out, "Windows8 functionality not supported\n0\nWindows8 functionality not supported\n0\n");
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    EXPECT_EQ(g_TileState.appBadge.kind, ShellBadge::Kind::None);
}

TEST_F(Win8Family, ANotificationFillsItsTemplateInCallOrder)
{
    Play(Begin("tileWideText03") + AddText("one") + AddText("two") + AddText("three") +
         Do("win8_livetile_notification_tag", {Str("news")}) + End());
    // The game's template name begins with a small letter and the notification's with a capital.
    // Each added text takes the next free place, so "one", "two" and "three" get the ids 1, 2 and
    // 3.
    EXPECT_EQ(OnlyNotification(), "<tile><visual><binding template=\"TileWideText03\"><text id=\"1\">one</text>"
                                  "<text id=\"2\">two</text><text id=\"3\">three</text></binding></visual></tile>");
    EXPECT_EQ(AppNotifications()[0].tag, "news");
    // Zero stands for a notification without an expiry, which is what a game gets when it sets
    // none.
    EXPECT_EQ(AppNotifications()[0].expiresAt, 0);
    EXPECT_EQ(Reports("Tile notification command failed"), 0u);
    // The tile is in the save area's file too.
    EXPECT_NE(TilesFile().find("tag=\"news\""), std::string::npos) << TilesFile();
}

TEST_F(Win8Family, AnUnknownTemplateIsTheSquareImage)
{
    // The capital T makes the name unknown, as the builtin expects "tileWideText03". The call does
    // not fail: the notification is built on TileSquareImage, whose one image place stays empty as
    // no image was added.
    Play(Begin("TileWideText03") + End());
    EXPECT_EQ(OnlyNotification(),
              "<tile><visual><binding template=\"TileSquareImage\"><image id=\"1\" src=\"\"/></binding></visual></tile>");
}

TEST_F(Win8Family, FailedBuilderCallsReportAndLeaveTheNotificationAsItWas)
{
    struct Case {
        const char* what;
        std::string body;
        size_t reports;
        const char* xml;  // the notification shown afterwards (null: none)
    };
    // In the first case the refused begin leaves the first notification open, so "first" lands in
    // TileWideText04. That template has one text place and no image, so a second text or an image
    // is reported and dropped. With no notification open, the text, the tag, the expiry and the
    // end report once each, which makes 4. An expiry of -1.5 is treated as -1 and reports nothing
    // even then.
    const Case cases[] = {
        {"a second begin", Begin("tileWideText04") + Begin("tileSquareText04") + AddText("first") + End(), 1,
         "<tile><visual><binding template=\"TileWideText04\"><text id=\"1\">first</text></binding></visual></tile>"},
        {"a text beyond the template", Begin("tileWideText04") + AddText("a") + AddText("b") + End(), 1,
         "<tile><visual><binding template=\"TileWideText04\"><text id=\"1\">a</text></binding></visual></tile>"},
        {"an image the template lacks",
         Begin("tileWideText04") + Do("win8_livetile_notification_image_add", {Str("a.png")}) + End(), 1,
         "<tile><visual><binding template=\"TileWideText04\"><text id=\"1\"/></binding></visual></tile>"},
        {"calls without a notification",
         AddText("x") + Do("win8_livetile_notification_tag", {Str("t")}) +
             Do("win8_livetile_notification_expiry", {Num(50000)}) + End(),
         4, nullptr},
        {"an expiry of -1 without a notification", Do("win8_livetile_notification_expiry", {Num(-1.5)}), 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty start, because a notification left by the one before would
        // break the check for exactly one, or for none.
        Forget();
        // Reports are compared as a difference, so that those of earlier cases in the same test do
        // not count for this one.
        const size_t before = Reports("Tile notification command failed");
        Play(c.body);
        EXPECT_EQ(Reports("Tile notification command failed") - before, c.reports);
        if (c.xml != nullptr) EXPECT_EQ(OnlyNotification(), c.xml);
        else EXPECT_TRUE(AppNotifications().empty());
        EndGame();
    }
}

TEST_F(Win8Family, BeginChecksItsArgumentCount)
{
    Play(Do("win8_livetile_notification_begin", {Str("tileWideText03"), Str("x")}) + End() +
         Do("win8_livetile_tile_notification", {Int32(1)}));
    // One report is for the begin with two arguments, the other for
    // win8_livetile_tile_notification with one instead of four. The rejected begin opened nothing,
    // so the end that follows fails as well and gives the single command failure below.
    EXPECT_EQ(Reports("Wrong number of arguments to function or script."), 2u);
    EXPECT_EQ(Reports("Tile notification command failed"), 1u);
    EXPECT_TRUE(AppNotifications().empty());
}

TEST_F(Win8Family, AnExpiryOfMinusOneChangesNothingAndZeroRemovesOne)
{
    // A day ahead of now, in the runner's dates.
    const std::string tomorrow = Call("date_current_datetime") + Num(1) + "add.v.v\n";
    // The expiry of -1 comes after a real one, so the test would notice if it cleared or replaced
    // the date.
    Play(Begin("tileWideText04") + Do("win8_livetile_notification_expiry", {tomorrow}) +
         Do("win8_livetile_notification_expiry", {Num(-1)}) + End());
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    ASSERT_EQ(AppNotifications().size(), 1u);
    // One day in the runner's dates is 86400 seconds in the stored time. The five seconds allow
    // for the time that passes between the game's reading of the clock and the test's.
    EXPECT_NEAR(static_cast<double>(AppNotifications()[0].expiresAt - now), 86400.0, 5.0);
    EndGame();
    Play(Begin("tileWideText04") + Do("win8_livetile_notification_expiry", {tomorrow}) +
         Do("win8_livetile_notification_expiry", {Num(0)}) + End());
    // The last entry is read because the notification of the first game may still be in the list;
    // it was not cleared in between. Zero here means that the date set just before was taken away
    // again.
    EXPECT_EQ(AppNotifications().back().expiresAt, 0);
    EXPECT_EQ(Reports("Tile notification command failed"), 0u);
}

TEST_F(Win8Family, AnImageInTheInstalledFolderIsNamedFromIt)
{
    // The path is written with backslashes on purpose. The installed folder is cut off and the
    // rest turned to forward slashes, so the notification holds "images/logo.png", and the log
    // line shows the same name.
    const std::string path = sandbox.Bundle() + "\\images\\logo.png";
    const std::string out = Play(Begin("tileWideImage") + Do("win8_livetile_notification_image_add", {Str(path)}) + End());
    EXPECT_EQ(out, "Image path: images/logo.png\n");
    EXPECT_EQ(OnlyNotification(), "<tile><visual><binding template=\"TileWideImage\">"
                                  "<image id=\"1\" src=\"images/logo.png\"/></binding></visual></tile>");
}

TEST_F(Win8Family, AFailedEndReleasesTheNotification)
{
    Play(Do("win8_livetile_notification_secondary_begin", {Str("tileWideText04"), Str("nowhere")}) + End() +
         Begin("tileWideText04") + End());
    // Beginning for a tile that is not pinned succeeds, and only the end fails. If that end kept
    // the notification open, the next begin would be refused and reported too, so a single report
    // shows that it was released.
    EXPECT_EQ(Reports("Tile notification command failed"), 1u);
    EXPECT_EQ(Occurrences("TileNotificationEnd error: no secondary tile \"nowhere\" is pinned"), 1u);
    EXPECT_EQ(AppNotifications().size(), 1u);
}

TEST_F(Win8Family, BadgesAndSecondaryTiles)
{
    // The first tile gets real values and the second mostly empty ones, to show that both can be
    // pinned. Deleting "never", which was not pinned, logs nothing, so the output has two lines
    // for the pins and one for the deletion of "t2".
    const std::string out =
        Play(Do("win8_livetile_badge_notification", {Str("alert")}) +
             ListOf({"ShowNameOnLogo", "copyondeployment"}) +
             Do("win8_secondarytile_pin", {Str("t1"), Str("Short"), Str("Display"), Str("args"), "push.v self.l\n",
                                           Str(sandbox.Bundle() + "/logo.png"), Str("wide.png"), Str("LIGHT")}) +
             Do("win8_secondarytile_pin", {Str("t2"), Str(""), Str(""), Str(""), "push.v self.l\n", Str(""),
                                           Str(""), Str("white")}) +
             Do("win8_secondarytile_badge_notification", {Int32(5), Str("t1")}) +
             Do("win8_secondarytile_delete", {Str("never")}) + Do("win8_secondarytile_delete", {Str("t2")}));
    EXPECT_EQ(out, "Secondary tile was successfully pinned\nSecondary tile was successfully pinned\n"
                   "Secondary tile was successfully deleted\n");
    ShellSecondaryTile tile;
    ASSERT_TRUE(ShellTiles_FindSecondary("t1", &tile));
    // The list had two entries, but only the copy option is found in the result. The letter case
    // of "LIGHT" does not matter either, and a logo inside the installed folder is stored relative
    // to it, while "wide.png" was relative already.
    EXPECT_EQ(tile.options, kTileOptionCopyOnDeployment);
    EXPECT_EQ(tile.foreground, ShellTileForeground::Light);
    EXPECT_EQ(tile.logo, "logo.png");
    EXPECT_EQ(tile.wideLogo, "wide.png");
    EXPECT_EQ(tile.badge.kind, ShellBadge::Kind::Number);
    EXPECT_EQ(tile.badge.value, "5");
    EXPECT_FALSE(ShellTiles_FindSecondary("t2", &tile));
    {
        // The lock is limited to this block because the test goes on to end the game and play
        // another, which needs the tile state itself.
        std::lock_guard<std::mutex> guard(g_TileState.mutex);
        EXPECT_EQ(g_TileState.appBadge.kind, ShellBadge::Kind::Glyph);
        EXPECT_EQ(g_TileState.appBadge.value, "alert");
    }
    EndGame();

    // The number 5 on the application's tile; the tiles come back from the
    // file when the next game starts.
    g_TileState.Reset();
    Play(Do("win8_livetile_badge_notification", {Int32(5)}));
    ASSERT_TRUE(ShellTiles_FindSecondary("t1", &tile));
    EXPECT_EQ(tile.badge.value, "5");
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    EXPECT_EQ(g_TileState.appBadge.kind, ShellBadge::Kind::Number);
    EXPECT_EQ(g_TileState.appBadge.value, "5");
}

TEST_F(Win8Family, PinningChecksItsArgumentsAndTheList)
{
    Play(Do("win8_secondarytile_pin", {Str("t1")}) +
         Do("win8_secondarytile_pin", {Str("t1"), Str(""), Str(""), Str(""), Int32(77), Str(""), Str(""), Str("")}) +
         Do("win8_secondarytile_badge_notification", {Int32(5)}) +
         Do("win8_secondarytile_badge_notification", {Int32(5), Str("t9")}));
    // The first pin and the first badge call have too few arguments. The second pin has the right
    // number but names list 77, which does not exist, and the last call names a tile that was not
    // pinned. None of them may leave a tile behind.
    EXPECT_EQ(Reports("Wrong number of arguments to function or script."), 2u);
    EXPECT_EQ(Reports("Data structure with index does not exist."), 1u);
    EXPECT_EQ(Occurrences("BadgeNotification error: no secondary tile \"t9\" is pinned"), 1u);
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    EXPECT_TRUE(g_TileState.secondaryTiles.empty());
}

TEST_F(Win8Family, ADamagedTilesFileStartsEmpty)
{
    Play(Do("win8_livetile_badge_notification", {Int32(3)}));
    EndGame();
    // The text breaks off inside the opening tag. The stream is a temporary, so the file is
    // written and closed at the end of this statement, before the next game opens it.
    std::ofstream(sandbox.Save() + "/" + kShellTilesFile) << "<tiles><application queue=\"maybe\"";
    const std::string out = Play(Show(Str("started")));
    EXPECT_NE(console.Text().find("Tile state file \"" + sandbox.Save() + "/" + kShellTilesFile + "\" is damaged"),
              std::string::npos)
        << console.Text();
    // The eight characters are "started" and its line end. They show that the game ran its
    // creation code in spite of the damaged file.
    EXPECT_EQ(out.substr(out.size() - 8), "started\n") << out;
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    // The badge of 3 must be gone altogether, from the file and from the memory that the first
    // game left.
    EXPECT_EQ(g_TileState.appBadge.kind, ShellBadge::Kind::None);
}

TEST_F(Win8Family, TheAppBarTakesElementsIntoItsPanels)
{
    // The first button takes id 0 and goes to the right panel. "nosuch" and "Global" take none.
    // The separator for "global selection" gets id 1 and the left panel, and the last one gets id
    // 2 and the right panel, until it is removed. Removing id 40 has no effect on the bar.
    Play(Do("win8_appbar_add_element", {Str("button"), Str("PLAY"), Str("Go"), Str("global"), Str("tip"), Int32(3)}) +
         Do("win8_appbar_add_element", {Str("button"), Str("nosuch"), Str("x"), Str("global"), Str(""), Int32(1)}) +
         Do("win8_appbar_add_element", {Str("Separator"), Str(""), Str(""), Str("global selection"), Str(""), Int32(0)}) +
         Do("win8_appbar_add_element", {Str("separator"), Str(""), Str(""), Str("Global"), Str(""), Int32(0)}) +
         Do("win8_appbar_add_element", {Str("separator"), Str(""), Str(""), Str("global"), Str(""), Int32(0)}) +
         Do("win8_appbar_remove_element", {Int32(2)}) + Do("win8_appbar_remove_element", {Int32(40)}) +
         Do("win8_appbar_enable", {Int32(0)}));
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    const ShellAppBar& bar = g_TileState.appBar;
    // The unknown symbol took no id; "Global" names no panel.
    EXPECT_EQ(bar.rightPanel, std::vector<int32_t>{0});
    EXPECT_EQ(bar.leftPanel, std::vector<int32_t>{1});
    // Ids are not given out again: removing element 2 leaves the next id at 3.
    EXPECT_EQ(bar.nextId, 3);
    EXPECT_EQ(bar.elements.at(0).symbol, "Play");
    EXPECT_EQ(bar.elements.at(0).label, "Go");
    EXPECT_EQ(bar.elements.at(0).tooltip, "tip");
    EXPECT_EQ(bar.elements.at(0).script, 3);
    EXPECT_TRUE(bar.elements.at(1).separator);
    // A removed element leaves its panel's list but stays in the element map, so its entry can
    // still be read here. What is on the bar is decided by the panel lists alone.
    EXPECT_EQ(bar.elements.at(2).panel, "RightPanel");
    EXPECT_FALSE(bar.visible);
}

TEST_F(Win8Family, AHostReachesTheTilesThroughTheModelTheFamilysRegistrationInstalls)
{
    // Before a game registers the family, the host's model keeps nothing.
    Tiles_InstallModel(nullptr);
    // The default model refuses the element with -1 instead of an id and stores nothing, and
    // asking it for a script fails. The family's own state is checked as well, to show that
    // nothing reached it by another way.
    EXPECT_EQ(Tiles_Model().AppBarAddElement("button", "Play", "Go", "global", "", 3), -1);
    Tiles_Model().SetBadge("", false, "", 9);
    EXPECT_TRUE(Tiles_Model().AppBar().elements.empty());
    int32_t script = -1;
    EXPECT_FALSE(Tiles_Model().AppBarClickableScript(0, &script));
    {
        std::lock_guard<std::mutex> guard(g_TileState.mutex);
        EXPECT_TRUE(g_TileState.appBar.elements.empty());
        EXPECT_EQ(g_TileState.appBadge.kind, ShellBadge::Kind::None);
    }
    Play(Do("win8_appbar_add_element", {Str("button"), Str("play"), Str("Go"), Str("global"), Str(""), Int32(3)}));
    // Compares addresses: starting the game has put the runner's model in place of the default
    // one. From here on a host sees what the game does, without a separate call to connect the
    // two.
    EXPECT_EQ(&Tiles_Model(), &RunnerTiles_Model());
    // What the host draws and clicks is the family's bar.
    const ShellAppBar bar = Tiles_Model().AppBar();
    EXPECT_EQ(bar.rightPanel, std::vector<int32_t>{0});
    EXPECT_EQ(bar.elements.at(0).symbol, "Play");
    // An assertion, because the script number is meaningful only when the lookup succeeds. The 3
    // is the last argument of the game's call.
    ASSERT_TRUE(Tiles_Model().AppBarClickableScript(0, &script));
    EXPECT_EQ(script, 3);
}

TEST_F(Win8Family, RemovingTheSecondOfTwoSeparatorsLeavesTheOthers)
{
    Play(Do("win8_appbar_add_element", {Str("separator"), Str(""), Str(""), Str("global"), Str(""), Int32(0)}) +
         Do("win8_appbar_add_element", {Str("separator"), Str(""), Str(""), Str("global"), Str(""), Int32(0)}) +
         Do("win8_appbar_add_element", {Str("button"), Str("home"), Str(""), Str("global"), Str(""), Int32(0)}) +
         Do("win8_appbar_remove_element", {Int32(1)}));
    std::lock_guard<std::mutex> guard(g_TileState.mutex);
    // The ids are 0, 1 and 2 in the order of the calls. The two separators are alike in all but
    // their id, so this shows that removal goes by id, and that the others keep their numbers and
    // order.
    EXPECT_EQ(g_TileState.appBar.rightPanel, (std::vector<int32_t>{0, 2}));
}

TEST_F(Win8Family, TheBuiltinsWithoutAnEffect)
{
    // The results appear in the order of the calls. An empty suggestion list returns 0, while the
    // list of 4 and 9 returns 9, the entry added last. The settings charm takes a text or a number
    // as its second argument without an error.
    const std::vector<std::string> results = Results({
        Call("win8_share_image", {Str("a"), Str("b"), Str("c"), Int32(1)}),
        Call("win8_share_text", {Str("a"), Str("b"), Str("c"), Int32(1)}),
        ListOf({}) + Call("win8_search_add_suggestions", {"push.v self.l\n"}),
        ListOf({}) + Do("ds_list_add", {"push.v self.l\n", Int32(4)}) +
            Do("ds_list_add", {"push.v self.l\n", Int32(9)}) + Call("win8_search_add_suggestions", {"push.v self.l\n"}),
        Call("win8_device_touchscreen_available"),
        Call("win8_settingscharm_add_entry", {Str("About"), Str("about")}),
        Call("win8_settingscharm_add_entry", {Str("About"), Int32(3)}),
        Call("win8_search_enable", {Int32(1)}),
        Call("win8_search_disable"),
    });
    EXPECT_EQ(results, (std::vector<std::string>{"0", "0", "0", "9", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(Reports("ERROR"), 0u);
    EndGame();
    // The first game answered 0 with the same call. Only the shell's answer has changed, so the 1
    // shows that the builtin asks the shell.
    shell.touch = true;
    EXPECT_EQ(Results({Call("win8_device_touchscreen_available")}), std::vector<std::string>{"1"});
}

TEST_F(Win8Family, ArgumentChecksReportAndReturnZero)
{
    struct Case {
        std::string call;
        const char* message;
    };
    // The argument counts are those of the desktop: three arguments for win8_share_image would be
    // right on a phone, but are one too few here.
    const Case cases[] = {
        {Call("win8_share_image", {Str("a"), Str("b"), Str("c")}), "Wrong number of arguments to function or script."},
        {Call("win8_settingscharm_add_html_entry", {Str("a"), Str("b")}),
         "Wrong number of arguments to function or script."},
        {Call("win8_search_add_suggestions", {Int32(99)}), "Data structure with index does not exist."},
    };
    for (const Case& c : cases) {
        // Two of the cases share one message, so the count before the game is needed to tell their
        // reports apart.
        const size_t before = Reports(c.message);
        const std::string out = Play(Show(c.call));
        EXPECT_EQ(Reports(c.message) - before, 1u) << c.message;
        // Only the last line is compared, as the output may hold the error report before the value
        // that the game shows.
        EXPECT_EQ(LastLine(out), "0") << out;
        EndGame();
    }
}

} // namespace

} // namespace win8_family_test
