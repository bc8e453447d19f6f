// The interaction builtins as a game played by Orvane uses them: the
// high-score table drawn in the frame that Orvane presents (read back from
// the saved screen), and an asynchronous dialog that nobody answers, which
// the page answers as a Cancel so that the game goes on, also when the game
// stops while the page answers.

#include "e2e_support.h"
#include "game_code.h"
#include "snapshot_pixels.h"

namespace interaction_e2e_test {

namespace {

using namespace e2e;
using gamedata::FontInfo;
using gamedata::GameDataBuilder;
using gamedata::GlyphInfo;
using gamedata::TexturePageEntryInfo;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }

constexpr int kGlyphHeight = 7;

// The map of the asynchronous event being performed.
std::string Load() { return "push.b.v self.async_load\n"; }

// A game of one 400 x 300 room drawing `draw` with font 0: solid 3 x 7
// blocks for the digits and the letters of "HIST", each 4 pixels on.
GameDataBuilder HighScoreGame(const std::string& draw)
{
    GameDataBuilder b;
    std::vector<uint8_t> page(64 * 16 * 4, 0);
    for (int g = 0; g < 14; ++g)
        for (int y = 0; y < kGlyphHeight; ++y)
            for (int x = 0; x < 3; ++x) {
                uint8_t* p = &page[(size_t(y) * 64 + size_t(4 * g + x)) * 4];
                p[0] = p[1] = p[2] = p[3] = 0xFF;
            }
    b.AddTexture(GameDataBuilder::RawImage(64, 16, page));
    TexturePageEntryInfo e;
    e.width = e.cropWidth = e.fullWidth = 64;
    e.height = e.cropHeight = e.fullHeight = 16;
    FontInfo f;
    f.name = "fnt_blocks";
    f.pageEntry = b.AddTexturePageEntry(e);
    const std::vector<uint16_t> codes = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'H', 'I', 'S', 'T'};
    for (size_t g = 0; g < codes.size(); ++g) {
        GlyphInfo glyph;
        glyph.code = codes[g];
        glyph.x = static_cast<int16_t>(4 * g);
        glyph.width = 3;
        glyph.height = kGlyphHeight;
        glyph.shift = 4;
        f.glyphs.push_back(glyph);
    }
    b.AddFont(f);
    // The table: ten places whose names and scores differ in width.
    std::string table = Str("") + Str("") + Str("") + "call.i highscore_set_strings, 3\npopz.v\n" +
                        "call.i highscore_clear, 0\npopz.v\n";
    const char* names[] = {"HIT", "SIT", "IT", "HI", "T", "STH", "TIS", "H", "IS", "SH"};
    for (int i = 0; i < 10; ++i)
        table += Int(1000 - i * 97) + Str(names[i]) + "call.i highscore_add, 2\npopz.v\n";
    const std::string setup = table + Int(0) + "call.i draw_set_font, 1\npopz.v\n" + Int(0xFFFFFF) +
                              "call.i draw_set_colour, 1\npopz.v\n";
    AddStepDrawnSnapshotGame(b, setup + draw, 400, 300);
    return b;
}

// Whether a pixel is drawn (the room shows black).
bool Lit(const SnapshotPixels& s, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && uint32_t(x) < s.width && uint32_t(y) < s.height && s.At(uint32_t(x), uint32_t(y)) != 0;
}

class OrvaneInteraction : public Orvane {
protected:
    SnapshotPixels Shot(const GameDataBuilder& game)
    {
        const RunResult r = Run({"-game", WriteGame("game", game)});
        EXPECT_EQ(r.exitCode, 0) << r.console;
        SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
        EXPECT_FALSE(shot.rgb.empty()) << r.console;
        return shot;
    }
    // The ten rows of a table drawn in the box: each row's glyphs stand in
    // its own 7 pixels from y1 + 10 k (nothing lit in the 3 below), the name
    // starts at x1 and the score's advance ends at x2 (its last glyph's
    // third column at x2 - 2).
    static void ExpectRows(const SnapshotPixels& shot, int32_t x1, int32_t y1, int32_t x2, int32_t step)
    {
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE(k);
            const int32_t top = y1 + step * k;
            int32_t left = -1, right = -1;
            bool gapClear = true;
            for (int32_t y = top; y < top + step; ++y)
                for (int32_t x = x1 - 4; x <= x2 + 4; ++x) {
                    if (!Lit(shot, x, y)) continue;
                    if (y >= top + kGlyphHeight) gapClear = false;
                    if (left < 0 || x < left) left = x;
                    right = std::max(right, x);
                }
            EXPECT_EQ(left, x1);
            EXPECT_EQ(right, x2 - 2);
            EXPECT_TRUE(gapClear);
        }
        // Nothing above the first row or below the last.
        for (int32_t x = x1 - 4; x <= x2 + 4; ++x) {
            EXPECT_FALSE(Lit(shot, x, y1 - 1)) << x;
            EXPECT_FALSE(Lit(shot, x, y1 + step * 10)) << x;
        }
    }
};

TEST_F(OrvaneInteraction, DrawHighscoreDrawsTenRowsTenPixelsApartWithTheScoresEndingAtTheRightEdge)
{
    const SnapshotPixels shot =
        Shot(HighScoreGame(Int(100) + Int(200) + Int(0) + Int(0) + "call.i draw_highscore, 4\npopz.v\n"));
    ASSERT_EQ(shot.width, 400u);
    ExpectRows(shot, 0, 0, 200, 10);
}

TEST_F(OrvaneInteraction, TheHighscoreActionDrawsTheTableAtTheRoomsCentre)
{
    // A 400 x 300 room: the box from (100, 50) to (300, 250).
    const SnapshotPixels shot = Shot(HighScoreGame("call.i action_highscore_show, 0\npopz.v\n"));
    ASSERT_EQ(shot.width, 400u);
    ExpectRows(shot, 100, 50, 300, 20);
}

TEST_F(OrvaneInteraction, AnUnansweredDialogBringsACancelEvent)
{
    using namespace e2e::code;
    const std::string description =
        "header display Dialogs\nobject o\nevent 0 0 create\nevent 7 63 dialog\nroom r0 speed 1000\n"
        "instance 0 0 0\nroomorder 0\n" +
        Code("create", Show(Fn("get_string_async", {Text("Name?"), Text("Zoe")})) +
                           Show(Fn("show_message_async", {Text("Hello")}))) +
        Code("dialog", Say("dialog") + Show(Fn("ds_map_find_value", {Load(), Text("id")})) +
                           Show(Fn("ds_map_find_value", {Load(), Text("status")})) +
                           Show(Fn("ds_map_size", {Load()})) +
                           // The second answer ends the game.
                           Fn("ds_map_find_value", {Load(), Text("id")}) + "push.i 1\nconv.i.v\n" +
                           "set.v.v eq\nbf keep\ncall.i game_end, 0\npopz.v\nkeep:\n");
    const RunResult r = Play(description);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // The builtins' ids, then the input's map (id, status 0 for a Cancel,
    // four keys) and the message's (id, status 0, two keys). The host's
    // start-up lines may come between the create event and the first event.
    EXPECT_NE(r.console.find("0\n1\n"), std::string::npos) << r.console;
    EXPECT_EQ(From(r.console, "dialog").rfind("dialog\n0\n0\n4\ndialog\n1\n0\n2\n", 0), 0u) << r.console;
}

TEST_F(OrvaneInteraction, OnTheHeadlessHostAQuestionAndALoginAnswerAsCancelAndTheKeyboardSaysShowing)
{
    using namespace e2e::code;
    const std::string description =
        "header display Dialogs\nobject o\nevent 0 0 create\nevent 7 63 dialog\nevent 7 75 system\n"
        "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
        Code("create", Do(Fn("show_question_async", {Text("Sure?")})) +
                           Do(Fn("get_login_async", {Text("me"), Text("secret")})) +
                           Do(Fn("keyboard_virtual_show", {Int(0), Int(0), Int(0), Int(0)}))) +
        Code("dialog", Say("dialog") + Show(Fn("ds_map_find_value", {Load(), Text("id")})) +
                           Show(Fn("ds_map_find_value", {Load(), Text("status")})) +
                           Show(Fn("ds_map_find_value", {Load(), Text("result")})) +
                           Show(Fn("ds_map_find_value", {Load(), Text("username")})) +
                           Show(Fn("ds_map_find_value", {Load(), Text("password")})) +
                           // The login's answer ends the game.
                           Fn("ds_map_find_value", {Load(), Text("id")}) + "push.i 1\nconv.i.v\n" +
                           "set.v.v eq\nbf keep\ncall.i game_end, 0\npopz.v\nkeep:\n") +
        Code("system", Say("kbd") + Show(Fn("ds_map_find_value", {Load(), Text("keyboard_status")})));
    const RunResult r = Play(description);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    const std::string game = WithoutKeyboardLines(r.console);
    EXPECT_NE(game.find("dialog\n0\n0\n0\nundefined\nundefined\n"), std::string::npos) << r.console;
    // A cancelled login: status 0, no name and no password.
    EXPECT_NE(game.find("dialog\n1\n0\nundefined\n\n\n"), std::string::npos) << r.console;
    // No pane answers the keyboard's request.
    EXPECT_EQ(Count(game, "kbd\n"), 1u) << r.console;
    EXPECT_NE(game.find("kbd\nshowing\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("secret"), std::string::npos) << r.console;
}

TEST_F(OrvaneInteraction, AFatalErrorInADialogEventEndsTheGameWhileTheNextDialogWaitsForItsAnswer)
{
    // The first answer's event posts the second dialog and then stops the
    // game with a fatal error: the page answers the second dialog while the
    // runner is on its way out of the asynchronous-event pass.
    using namespace e2e::code;
    const std::string description =
        "header display Dialogs\nobject o\nevent 0 0 create\nevent 7 63 dialog\nroom r0 speed 1000\n"
        "instance 0 0 0\nroomorder 0\n" +
        Code("create", Do(Fn("show_message_async", {Text("One")})) + Do(Fn("show_message_async", {Text("Two")}))) +
        Code("dialog", Say("answered") + Do(Fn("show_error", {Text("stopped"), "push.i 1\nconv.i.v\n"})));
    const RunResult r = Play(description);
    EXPECT_EQ(r.exitCode, 1) << r.console;
    EXPECT_EQ(Count(r.console, "answered\n"), 1u) << r.console;
    EXPECT_NE(r.console.find("stopped"), std::string::npos) << r.console;
}

} // namespace

} // namespace interaction_e2e_test
