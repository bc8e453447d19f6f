// The legacy sound builtins in either audio mode and the font builtins
// through game code: missing resources, files from the save area and the
// bundle, sprite fonts and the two font settings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/builtins/general/resource_family.h"
#include "tests/builtins/general/resource_fixture.h"
#include "tests/support/registration_table.h"
#include "tests/support/storage_sandbox.h"

namespace resource_sound_font_builtins_test {

namespace {

using namespace general;

using SoundBuiltins = ResourceBuiltinsTest;
using FontBuiltins = ResourceBuiltinsTest;

// Game descriptions: the options flag that selects the audio engine, and a
// three-frame sprite of 10 x 12 pixels.
const char* const kAudioEngine = "option flags 4\n";
// The three frames bound the sprite font tests: a character that would need a fourth frame gets no
// glyph, which is why the z of "xy z" is left out there.
const char* const kSprite = "sprite letters size 10 12 frames 3\n";

// Compares registered function pointers instead of calling the builtins, so a pair passes when
// both names lead to one function. It uses no fixture and therefore sets up and clears the
// function table itself.
TEST(ResourceFamily, BackgroundSoundAndFontNamesThatShareAFunction)
{
    // The table is global. It is released before registering so that entries from an earlier test
    // cannot satisfy the lookups below.
    Code_Function_FreeAll();
    InitResourceFunctions();
    // Both spellings of a pair must stay registered to the same function; giving one of them a
    // function of its own breaks this test even if the two behave alike.
    for (auto [a, b] : {std::pair{"background_name", "background_get_name"},
                        std::pair{"background_create_color", "background_create_colour"},
                        std::pair{"background_add_background", "background_replace_background"},
                        std::pair{"sound_name", "sound_get_name"}, std::pair{"sound_delete", "audio_delete"},
                        std::pair{"font_name", "font_get_name"}}) {
        // Without this check a pair whose names are both unregistered would pass, since two null
        // pointers compare equal.
        EXPECT_NE(RegisteredFunction(a), nullptr) << a;
        EXPECT_EQ(RegisteredFunction(a), RegisteredFunction(b)) << a;
    }
    // The function table and the game header outlive this test, so both are put back for whichever
    // test runs next in the process.
    Code_Function_FreeAll();
    g_GameHeader.Reset();
}

// One game runs all the steps in order, so later answers depend on earlier ones. The empty
// description leaves the audio engine flag unset, which selects the legacy table.
TEST_F(SoundBuiltins, LegacyTableAddsReplacesAndDeletes)
{
    // The sandbox has to outlive the Sequence call, because the sounds are looked up while the
    // steps run.
    StorageSandbox box;
    // One file goes to the bundle and the other to the save area, so the single sequence covers
    // both places a sound can come from. The contents are short header-like texts, and the
    // builtins accept them.
    StorageSandbox::Write(box.Bundle() + "/sfx/shot.wav", "RIFF....WAVE");
    StorageSandbox::Write(box.Save() + "/music.mp3", "ID3");
    const auto v = Sequence("", {
                                    // A missing file still takes its slot, cleared.
                                    Call("sound_add", {Str("gone.wav"), Int32(0), Bool(false)}),
                                    Call("sound_exists", {Int32(0)}),
                                    Call("sound_get_kind", {Int32(0)}),
                                    Call("sound_add", {Str("sfx/shot.wav"), Int32(2), Bool(false)}),
                                    Call("sound_get_name", {Int32(1)}),
                                    Call("sound_get_kind", {Int32(1)}),
                                    Call("sound_get_preload", {Int32(1)}),
                                    Call("sound_replace", {Int32(1), Str("music.mp3"), Int32(1), Bool(true)}),
                                    Call("sound_get_kind", {Int32(1)}),
                                    Call("sound_name", {Int32(1)}),
                                    Call("sound_get_preload", {Int32(1)}),
                                    Call("sound_replace", {Int32(1), Str("none.wav"), Int32(0), Bool(true)}),
                                    Call("sound_replace", {Int32(7), Str("music.mp3"), Int32(0), Bool(true)}),
                                    Call("asset_get_index", {Str("sfx/shot.wav")}),
                                    Do("sound_discard", {Int32(1)}) + Do("sound_restore", {Int32(1)}) +
                                        Call("sound_delete", {Int32(1)}),
                                    Call("sound_exists", {Int32(1)}),
                                    Call("sound_get_name", {Int32(1)}),
                                    Call("sound_get_kind", {Int32(1)}),
                                    Call("sound_get_preload", {Int32(1)}),
                                    Call("audio_delete", {Int32(1)}),
                                    Call("sound_add", {Str("music.mp3"), Int32(1), Bool(false)}),
                                });
    // Slot 0 goes to gone.wav although its add answers -1, so shot.wav gets 1. Replacing slot 1
    // changes kind 2 to 1 and preload 0 to 1 but keeps the name "sfx/shot.wav", which still finds
    // index 1 after the failed replace. After the delete slot 1 is not reused: the last add
    // answers 2.
    EXPECT_EQ(v, (std::vector<std::string>{"-1", "1", "-1", "1", "sfx/shot.wav", "2", "0", "1", "1", "sfx/shot.wav",
                                           "1", "0", "0", "1", "1", "0", "<undefined>", "-1", "0", "0", "2"}));
    // Slot 1 is deleted twice. The first delete answers 1 silently; the audio_delete that follows
    // finds it empty and gives the one message. The failed replaces of slots 1 and 7 must not add
    // to this count.
    EXPECT_EQ(Occurrences("Trying to delete non-existing sound."), 1u) << console.Text();
}

// Pins the answer of each query when no sound was ever added: kind uses -1, the flags use 0 and
// the name is "<undefined>", so a caller cannot test for one common failure value.
TEST_F(SoundBuiltins, MissingSoundsInLegacyMode)
{
    struct Case {
        std::string builtin;
        std::string expected;
    };
    // The description is empty for every row, so the legacy table is in use and index 0 has
    // nothing in it.
    for (const Case& c : std::vector<Case>{{"sound_exists", "0"},
                                           {"sound_get_name", "<undefined>"},
                                           {"sound_get_kind", "-1"},
                                           {"sound_get_preload", "0"},
                                           {"sound_delete", "0"},
                                           {"audio_delete", "0"}}) {
        SCOPED_TRACE(c.builtin);
        EXPECT_EQ(Texts("", {Call(c.builtin, {Int32(0)})})[0], c.expected);
    }
    // The count is taken after the whole loop: sound_delete and audio_delete each report once, and
    // the four queries stay silent.
    EXPECT_EQ(Occurrences("Trying to delete non-existing sound."), 2u);
}

// The same builtins as in legacy mode, now with the engine flag set. The table must stay empty,
// and the calls that would change it answer 0 without doing anything.
TEST_F(SoundBuiltins, WithTheAudioEngineTheLegacyTableIsLeftAlone)
{
    StorageSandbox box;
    // The file really exists, so the results below come from the mode and not from a failed
    // lookup.
    StorageSandbox::Write(box.Bundle() + "/shot.wav", "RIFF....WAVE");
    const auto v = Sequence(kAudioEngine, {
                                              Call("sound_add", {Str("shot.wav"), Int32(0), Bool(false)}),
                                              Call("sound_get_kind", {Int32(0)}),
                                              Call("sound_get_preload", {Int32(0)}),
                                              Call("audio_delete", {Int32(0)}),
                                              Call("sound_delete", {Int32(0)}),
                                              Call("sound_replace", {Int32(0), Str("shot.wav"), Int32(0), Bool(false)}),
                                              Do("sound_discard", {Int32(0)}) + Do("sound_restore", {Int32(0)}) +
                                                  Call("asset_get_index", {Str("shot.wav")}),
                                              // The engine answers these two: a play-queue id exists.
                                              Call("sound_exists", {Int32(0)}),
                                              Call("sound_exists", {Int32(200000)}),
                                              Call("sound_get_name", {Int32(0)}),
                                          });
    // The 0 from sound_add could be mistaken for index 0. The kind of -1, the failed name lookup
    // and the "<undefined>" name show that nothing was stored. Index 0 does not exist for the
    // engine either, while 200000 does.
    EXPECT_EQ(v, (std::vector<std::string>{"0", "-1", "0", "0", "0", "0", "-1", "0", "1", "<undefined>"}));
    // In legacy mode deleting a missing sound is reported; here both delete calls return before
    // that message.
    EXPECT_EQ(Occurrences("Trying to delete non-existing sound."), 0u) << console.Text();
}

// Pins the answers for font 0 in a game without fonts.
TEST_F(FontBuiltins, QueriesOfMissingFonts)
{
    struct Case {
        std::string builtin;
        std::string expected;
    };
    // The two name queries differ on purpose in this table: the resource name of a missing font is
    // "<undefined>", but its face name is empty text. Size and style flags fall back to 0, the
    // character range to -1.
    for (const Case& c : std::vector<Case>{{"font_exists", "0"},
                                           {"font_get_name", "<undefined>"},
                                           {"font_name", "<undefined>"},
                                           {"font_get_fontname", ""},
                                           {"font_get_size", "0"},
                                           {"font_get_bold", "0"},
                                           {"font_get_italic", "0"},
                                           {"font_get_first", "-1"},
                                           {"font_get_last", "-1"}}) {
        SCOPED_TRACE(c.builtin);
        EXPECT_EQ(Texts("", {Call(c.builtin, {Int32(0)})})[0], c.expected);
    }
}

// Checks what a font added from a file remembers, and that neither an unreadable nor a missing
// file stops the font from being created.
TEST_F(FontBuiltins, FileFontsKeepTheirSettingsAndNameTheirFile)
{
    StorageSandbox box;
    // The file can be found but holds no font data. It still gives font 0, and the settings read
    // back are the ones passed to font_add.
    StorageSandbox::Write(box.Bundle() + "/fonts/face.ttf", "not really a face");
    const auto v = Sequence("", {
                                    Call("font_add_get_enable_aa"),
                                    Call("font_add", {Str("fonts/face.ttf"), Int32(18), Bool(true), Bool(false),
                                                      Int32(-5), Int32(400)}),
                                    Call("font_get_name", {Int32(0)}),
                                    Call("font_get_fontname", {Int32(0)}),
                                    Call("font_get_size", {Int32(0)}),
                                    Call("font_get_bold", {Int32(0)}),
                                    Call("font_get_italic", {Int32(0)}),
                                    Call("font_get_first", {Int32(0)}),
                                    Call("font_get_last", {Int32(0)}),
                                    Do("font_add_enable_aa", {Bool(false)}) + Call("font_add_get_enable_aa"),
                                    // A missing file still gives a font.
                                    Call("font_add", {Str("nowhere.ttf"), Int32(10), Bool(false), Bool(true),
                                                      Int32(32), Int32(127)}),
                                    Call("font_get_italic", {Int32(1)}),
                                    Call("asset_get_index", {Str("__newfont1")}),
                                    Call("asset_get_type", {Str("__newfont0")}),
                                });
    // The range -5 to 400 is clamped to 0 to 255. The resource name is built from the index, as in
    // "__newfont0", while the face name is the path as given. The missing file still takes index 1
    // under the name "__newfont1".
    EXPECT_EQ(v, (std::vector<std::string>{"1", "0", "__newfont0", "fonts/face.ttf", "18", "1", "0", "0", "255", "0",
                                           "1", "1", "1", "7"}));
    // The message is about finding the file, not about reading it: nowhere.ttf gives it once, and
    // face.ttf, found but not a font, does not.
    EXPECT_EQ(Occurrences("FreeType :: unable to find font file nowhere.ttf\n"), 1u) << console.Text();
    EXPECT_EQ(Occurrences("FreeType :: unable to find font file fonts/face.ttf"), 0u);
}

// Covers both ways of naming characters, a first character code with consecutive frames and an
// explicit string, and then the refusal of sprites that do not exist.
TEST_F(FontBuiltins, SpriteFontsMapCharactersToFramesAndAddASpace)
{
    const auto v = Sequence(kSprite, {
                                         Call("font_add_sprite", {Int32(0), Int32(65), Bool(false), Int32(1)}),
                                         // A, B, C and the added space: first the space, last first + 4.
                                         Call("font_get_first", {Int32(0)}),
                                         Call("font_get_last", {Int32(0)}),
                                         Call("font_get_name", {Int32(0)}),
                                         Call("font_add_sprite_ext", {Int32(0), Str("xy z"), Bool(true), Int32(0)}),
                                         // x, y and the space (frames 0 to 2; z has no frame).
                                         Call("font_get_first", {Int32(1)}),
                                         Call("font_get_last", {Int32(1)}),
                                         Call("font_add_sprite", {Int32(3), Int32(65), Bool(false), Int32(1)}),
                                         Call("font_add_sprite_ext", {Int32(-1), Str("ab"), Bool(false), Int32(1)}),
                                         Call("font_exists", {Int32(2)}),
                                     });
    // The last value is not a character code: C is 67, yet four characters give 32 + 4 = 36, and
    // the three of the second font give 35. The refused adds answer -1 and take no index, so font
    // 2 does not exist.
    EXPECT_EQ(v, (std::vector<std::string>{"0", "32", "36", "__newfont0", "1", "32", "35", "-1", "-1", "0"}));
    // One message for sprite 3 and one for sprite -1, so both the plain and the ext builtin check
    // the index at each end.
    EXPECT_EQ(Occurrences("Trying to create font from non-existing sprite."), 2u) << console.Text();
}

// Each case runs as a game of its own, starting with no fonts. The cases rely on that: font always
// gets index 0, and a case without it finds no font to replace or delete.
TEST_F(FontBuiltins, ReplacingAndDeletingFonts)
{
    struct Case {
        std::string body;
        std::string expected;
        std::string message;  // empty: none
    };
    // A prefix of game code that creates font 0 from sprite 0, starting at character 97, and drops
    // the result, so that the value of the case comes from the step appended to it.
    const std::string font = Do("font_add_sprite", {Int32(0), Int32(97), Bool(false), Int32(0)});
    // The font is checked before the sprite, and the two have separate messages. Replacing keeps
    // the resource name "__newfont0", and a second delete of the same font is an error where the
    // first answers 1.
    const std::vector<Case> cases = {
        {Call("font_replace_sprite", {Int32(0), Int32(0), Int32(65), Bool(false), Int32(0)}), "0",
         "Trying to replace non-existing font."},
        {font + Call("font_replace_sprite", {Int32(0), Int32(4), Int32(65), Bool(false), Int32(0)}), "0",
         "Trying to replace font from non-existing sprite."},
        {Call("font_replace_sprite_ext", {Int32(2), Int32(0), Str("abc"), Bool(false), Int32(0)}), "0",
         "Trying to replace non-existing font."},
        {font + Call("font_replace_sprite_ext", {Int32(0), Int32(-1), Str("abc"), Bool(false), Int32(0)}), "0",
         "Trying to replace font from non-existing sprite."},
        {font + Do("font_replace_sprite", {Int32(0), Int32(0), Int32(48), Bool(false), Int32(0)}) +
             Call("font_get_last", {Int32(0)}),
         "36", ""},
        {font + Do("font_replace_sprite_ext", {Int32(0), Int32(0), Str("q"), Bool(false), Int32(0)}) +
             Call("font_get_name", {Int32(0)}),
         "__newfont0", ""},
        {Call("font_delete", {Int32(0)}), "0", "Trying to delete non-existing font."},
        {font + Call("font_delete", {Int32(0)}), "1", ""},
        {font + Do("font_delete", {Int32(0)}) + Call("font_exists", {Int32(0)}), "0", ""},
        {font + Do("font_delete", {Int32(0)}) + Call("font_delete", {Int32(0)}), "0",
         "Trying to delete non-existing font."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Console text builds up over the loop, so each case compares counts from before and after
        // its own run.
        const size_t before = Occurrences("Trying to");
        const size_t messagesBefore = c.message.empty() ? 0 : Occurrences(c.message);
        EXPECT_EQ(Texts(kSprite, {c.body})[0], c.expected);
        if (!c.message.empty()) {
            EXPECT_EQ(Occurrences(c.message) - messagesBefore, 1u) << console.Text();
        }
        // The shared start of the messages is counted as well, so a successful case must print no
        // such complaint and a failing one must not add a second, different one.
        EXPECT_EQ(Occurrences("Trying to") - before, c.message.empty() ? 0u : 1u) << console.Text();
    }
}

// The two builtins and the built-in variable must share one value, so the steps write through one
// and read through the other in both directions.
TEST_F(FontBuiltins, DynamicTextureSizeIsTheVariablesSetting)
{
    // The variable has no builtin call of its own and is read and written with instructions. The
    // integer 256 is converted to a variant first because the store takes one.
    const auto v = Sequence("", {
                                    Call("font_get_dynamic_texture_size"),
                                    "push.b.v self.font_texture_page_size\n",
                                    Do("font_set_dynamic_texture_size", {Int32(512)}) +
                                        "push.b.v self.font_texture_page_size\n",
                                    "push.i 256\nconv.i.v\npop.v.v self.font_texture_page_size\n" +
                                        Call("font_get_dynamic_texture_size"),
                                });
    // The default of 1024 shows through both readers. Then 512 set by the builtin is read from the
    // variable, and 256 stored in the variable is read by the builtin.
    EXPECT_EQ(v, (std::vector<std::string>{"1024", "1024", "512", "256"}));
}

} // namespace

} // namespace resource_sound_font_builtins_test
