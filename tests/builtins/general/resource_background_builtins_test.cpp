// The background builtins through game code: queries of missing and made
// backgrounds, creation from colours, gradients, the screen and files,
// copies, deletion, alpha and saving to PNG files in the save area.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner/graphics/image_decode.h"
#include "runner/graphics/png_write.h"
#include "tests/builtins/general/resource_fixture.h"
#include "tests/support/storage_sandbox.h"

namespace resource_background_builtins_test {

namespace {

using namespace general;

using BackgroundBuiltins = ResourceBuiltinsTest;

// Assembly that makes a background of one colour (w x h) and drops its
// index.
std::string Colour(int32_t w, int32_t h, int32_t colour)
{
    // Creation appends to the table, so callers count their Colour() calls to know the indexes: in
    // an empty table the first makes background 0, the second background 1.
    return Do("background_create_colour", {Int32(w), Int32(h), Int32(colour)});
}

// A PNG file of w x h pixels of one RGBA colour, stored in the save area
// and moved to the path given (the bundle, or left in the save area).
void WritePng(const StorageSandbox& box, const std::string& name, int32_t w, int32_t h, const uint8_t rgba[4],
              bool inBundle)
{
    // Four bytes a pixel, in rows of w pixels without padding: a 3 x 2 picture fills 24 bytes.
    std::vector<uint8_t> pixels;
    for (int32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), rgba, rgba + 4);
    // The relative name lands in the save area, from where the rename below takes it. A failed
    // ASSERT leaves only this helper, which must return void for it, and the calling test goes on.
    ASSERT_TRUE(write_png_file(name.c_str(), pixels.data(), w, h));
    if (inBundle) {
        // The rename needs its target directory: for "pics/only_bundle.png" this makes "pics" in
        // the bundle, while for a plain name the parent is the bundle itself.
        std::filesystem::create_directories(std::filesystem::path(box.Bundle() + "/" + name).parent_path());
        // Moving rather than copying leaves nothing of that name in the save area, where a
        // leftover would be found before the bundle's file. It also means that a test wanting a
        // name in both places must write the bundle's one first.
        std::filesystem::rename(box.Save() + "/" + name, box.Bundle() + "/" + name);
    }
}

// The RGBA pixels of a PNG file; empty when it cannot be decoded.
std::vector<uint8_t> ReadPng(const std::string& path, int32_t* w, int32_t* h)
{
    const std::string bytes = StorageSandbox::Read(path);
    const uint8_t* p = PNG_Decode(bytes.data(), static_cast<int32_t>(bytes.size()), w, h, false);
    // The caller sees a missing or undecodable file as an empty vector, so it has to check the
    // size before it reads a pixel.
    if (p == nullptr) return {};
    // The pixels are copied out while the decoder's buffer is still held. The cast makes the
    // product a size_t: 3 x 2 pixels give 24 bytes.
    std::vector<uint8_t> pixels(p, p + static_cast<size_t>(*w) * *h * 4);
    // The decoder's buffer goes only after the copy above, since p points into it.
    PNG_FreeDecoder(p);
    return pixels;
}

// A missing background answers "0" to the existence query, "-1" to the numeric ones and
// "<undefined>" for its name, so the table pairs nearly every query with both states.
TEST_F(BackgroundBuiltins, QueriesOfMissingAndMadeBackgrounds)
{
    const std::string made = Colour(30, 20, 0xFF);
    struct Case {
        std::string builtin;
        bool make;
        std::string expected;
    };
    // The made background has index 0 in its case, hence the name "__newbackground0". Its size of
    // 30 x 20 has two different numbers so that a width given for a height would show.
    const std::vector<Case> cases = {
        {"background_exists", false, "0"},         {"background_exists", true, "1"},
        {"background_get_name", false, "<undefined>"}, {"background_name", true, "__newbackground0"},
        {"background_get_width", false, "-1"},      {"background_get_width", true, "30"},
        {"background_get_height", false, "-1"},     {"background_get_height", true, "20"},
        {"background_get_transparent", false, "-1"}, {"background_get_transparent", true, "0"},
        {"background_get_smooth", false, "-1"},     {"background_get_smooth", true, "0"},
        {"background_get_preload", false, "-1"},    {"background_get_preload", true, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin + (c.make ? " of a made background" : " of a missing one"));
        // The creation goes in front of the query within one body, so both run in the same game.
        // Every case expects to begin with an empty table: a case without creation finds index 0
        // missing even after a case that made it.
        EXPECT_EQ(Texts("", {(c.make ? made : "") + Call(c.builtin, {Int32(0)})})[0], c.expected);
    }
    // With one background made, only index 0 is valid. The two checks take the indexes on either
    // side: -1 below the table, and 1, which equals its count.
    EXPECT_EQ(Texts("", {made + Call("background_get_width", {Int32(-1)})})[0], "-1");
    EXPECT_EQ(Texts("", {made + Call("background_get_width", {Int32(1)})})[0], "-1");
}

TEST_F(BackgroundBuiltins, ColourAndGradientCreationGrowTheTableByOne)
{
    // The steps share one table, so each creation answers with the next index, and later steps
    // query what earlier ones made. The optional last argument sets preload, and the calls that
    // leave it out show its default.
    const auto v = Sequence("", {
                                    Call("background_create_colour", {Int32(4), Int32(3), Int32(0xFF)}),
                                    Call("background_create_gradient",
                                         {Int32(8), Int32(6), Int32(0), Int32(0xFFFFFF), Int32(1)}),
                                    Call("background_exists", {Int32(2)}),
                                    Call("background_get_width", {Int32(1)}),
                                    Call("background_get_height", {Int32(1)}),
                                    Call("background_get_preload", {Int32(1)}),
                                    Call("background_create_gradient",
                                         {Int32(8), Int32(6), Int32(0), Int32(0xFFFFFF), Int32(1), Bool(false)}),
                                    Call("background_get_preload", {Int32(2)}),
                                    Call("background_create_color", {Int32(2), Int32(2), Int32(0), Bool(false)}),
                                    Call("background_get_preload", {Int32(3)}),
                                    Call("background_create_colour", {Int32(2), Int32(2), Int32(0), Bool(true)}),
                                    Call("background_get_preload", {Int32(4)}),
                                    Call("background_get_name", {Int32(4)}),
                                });
    // In order: creations give 0 and 1, index 2 does not exist yet, and background 1 is 8 x 6 with
    // preload 1 by default. Then come index 2 with preload 0, index 3 with preload 0, and index 4
    // with preload 1 and a name ending in its own index.
    EXPECT_EQ(v, (std::vector<std::string>{"0", "1", "0", "8", "6", "1", "2", "0", "3", "0", "4", "1",
                                           "__newbackground4"}));
}

TEST_F(BackgroundBuiltins, DuplicateDeleteAssignAndReplaceOfMissingBackgrounds)
{
    struct Case {
        std::string body;
        std::string expected;
        std::string message;
    };
    // Duplicating answers -1 on failure, where an index would stand, while deleting, replacing and
    // assigning answer 0. The assignments fail for either side: with only background 0 made,
    // source 1 is missing in one case and destination 3 lies beyond the table in another.
    const std::vector<Case> cases = {
        {Call("background_duplicate", {Int32(0)}), "-1", "Trying to duplicate non-existing background."},
        {Colour(2, 2, 0) + Call("background_duplicate", {Int32(1)}), "-1",
         "Trying to duplicate non-existing background."},
        {Call("background_delete", {Int32(0)}), "0", "Trying to delete non-existing background."},
        {Call("background_replace", {Int32(0), Str("a.png"), Bool(false), Bool(false)}), "0",
         "Trying to replace non-existing background."},
        {Call("background_assign", {Int32(0), Int32(1)}), "0", "Error assigning a background."},
        {Colour(2, 2, 0) + Call("background_assign", {Int32(1), Int32(0)}), "0", "Error assigning a background."},
        {Colour(2, 2, 0) + Call("background_assign", {Int32(0), Int32(3)}), "0", "Error assigning a background."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Several cases expect the same message and the console keeps the text of earlier ones, so
        // the count is taken before the call and only its growth is compared.
        const size_t before = Occurrences(c.message);
        EXPECT_EQ(Texts("", {c.body})[0], c.expected);
        EXPECT_EQ(Occurrences(c.message) - before, 1u) << console.Text();
    }
}

// A deleted background leaves a hole: the other indexes stay as they are, and a new background
// goes to the end of the table instead of into the hole.
TEST_F(BackgroundBuiltins, CopiesKeepTheirSourceAndDeletedSlotsStayEmpty)
{
    const auto v = Sequence("", {
                                    Call("background_create_colour", {Int32(5), Int32(7), Int32(0)}),
                                    Call("background_duplicate", {Int32(0)}),
                                    Call("background_get_height", {Int32(1)}),
                                    Call("background_get_name", {Int32(1)}),
                                    Call("background_delete", {Int32(0)}),
                                    Call("background_exists", {Int32(0)}),
                                    Call("background_get_height", {Int32(1)}),
                                    Call("background_create_colour", {Int32(1), Int32(1), Int32(0)}),
                                    // Assigning into the emptied slot fills it again.
                                    Do("background_assign", {Int32(0), Int32(1)}) +
                                        Call("background_get_height", {Int32(0)}),
                                    Call("background_get_name", {Int32(0)}),
                                    // A background assigned to itself stays as it was.
                                    Do("background_assign", {Int32(1), Int32(1)}) +
                                        Call("background_get_width", {Int32(1)}),
                                    Call("background_delete", {Int32(0)}),
                                    Call("background_delete", {Int32(0)}),
                                });
    // The copy of 0 becomes 1, with height 7 but a name from its own index. After 0 is deleted,
    // the next creation gives 2, not 0. Assigning 1 to slot 0 brings back the height 7 but no
    // name, so the name stays "<undefined>". The last two values are the same deletion asked
    // twice: 1 when it removes something, then 0.
    EXPECT_EQ(v, (std::vector<std::string>{"0", "1", "7", "__newbackground1", "1", "0", "7", "2", "7", "<undefined>", "5", "1",
                                           "0"}));
    // Neither the assignment into the emptied slot nor the one of a background to itself counts as
    // an error; a destination only has to lie within the table.
    EXPECT_EQ(Occurrences("Error assigning a background."), 0u);
    // Only the second of the two closing deletions of index 0 reports, as the first still found
    // the assigned copy there.
    EXPECT_EQ(Occurrences("Trying to delete non-existing background."), 1u);
}

// A grab that gets no pixels still makes a background: it takes an index and exists, but its width
// is 0. The unsupported calls make none, so the screen grab gets index 0.
TEST_F(BackgroundBuiltins, UnsupportedCopiesAndScreenGrabsOutsideTheScreen)
{
    const auto v = Sequence("", {
                                    Call("background_add_background", {Int32(0)}),
                                    Call("background_replace_background", {Int32(0), Int32(1)}),
                                    Call("background_create_from_screen",
                                         {Int32(5000), Int32(5000), Int32(10), Int32(10), Int32(0), Int32(0)}),
                                    Call("background_exists", {Int32(0)}),
                                    Call("background_get_width", {Int32(0)}),
                                    Call("background_create_from_surface",
                                         {Int32(77), Int32(0), Int32(0), Int32(10), Int32(10), Bool(false),
                                          Bool(false)}),
                                    Call("background_get_width", {Int32(1)}),
                                });
    EXPECT_EQ(v, (std::vector<std::string>{"-1", "-1", "0", "1", "0", "1", "0"}));
    // One report for each of the two unsupported calls at the start of the sequence.
    EXPECT_EQ(Occurrences("unsupported function"), 2u);
}

TEST_F(BackgroundBuiltins, FilesLoadFromTheSaveAreaFirstThenTheBundle)
{
    StorageSandbox box;
    const uint8_t red[4] = {255, 0, 0, 255};
    WritePng(box, "pics/only_bundle.png", 3, 2, red, true);
    WritePng(box, "both.png", 9, 9, red, true);
    // The two files called "both.png" differ in size, 9 x 9 in the bundle and 4 x 5 in the save
    // area, so the height read back tells which was loaded. This one has to be written second: the
    // bundle's write passes through the same save path and moves the file away.
    WritePng(box, "both.png", 4, 5, red, false);
    // The name ends like an image's but the content cannot be decoded, which separates a file that
    // is not found from one that is found and unreadable.
    StorageSandbox::Write(box.Bundle() + "/note.png", "not an image");
    const auto v = Sequence("", {
                                    Call("background_add", {Str("missing.png"), Bool(false), Bool(false)}),
                                    Call("background_add", {Str("../outside.png"), Bool(false), Bool(false)}),
                                    Call("background_add", {Str("pics/only_bundle.png"), Bool(false), Bool(true)}),
                                    Call("background_get_width", {Int32(0)}),
                                    Call("background_get_smooth", {Int32(0)}),
                                    Call("background_get_preload", {Int32(0)}),
                                    Call("background_add", {Str("both.png"), Bool(true), Bool(false), Bool(false)}),
                                    Call("background_get_height", {Int32(1)}),
                                    Call("background_get_transparent", {Int32(1)}),
                                    Call("background_get_preload", {Int32(1)}),
                                    Call("background_add", {Str("note.png"), Bool(false), Bool(false)}),
                                    Call("background_get_width", {Int32(2)}),
                                    Call("background_replace", {Int32(2), Str("pics/only_bundle.png"), Bool(false),
                                                                Bool(false)}),
                                    Call("background_get_width", {Int32(2)}),
                                    Call("background_replace", {Int32(2), Str("gone.png"), Bool(false), Bool(false)}),
                                    Call("background_get_width", {Int32(2)}),
                                    // A file that is no image fails the replacement.
                                    Call("background_replace", {Int32(2), Str("note.png"), Bool(false), Bool(false)}),
                                    Call("background_get_width", {Int32(2)}),
                                });
    // Files that are not found give -1 and take no index, so the first loaded one is 0. The height
    // 5 is the save area's "both.png". The undecodable note still takes index 2, with width 0.
    // Replacing it with a real image gives 1 and width 3, and both failed replacements give 0 and
    // leave that width at 3.
    EXPECT_EQ(v, (std::vector<std::string>{"-1", "-1", "0", "3", "1", "1", "1", "5", "1", "0", "2", "0", "1", "3",
                                           "0", "3", "0", "3"}));
    // Once from adding the note and once from the replacement with it.
    EXPECT_EQ(Occurrences("Failed to decode background data in note.png\n"), 2u) << console.Text();
}

// Two ways into a saved file are compared, a background made from a colour and one loaded from a
// PNG, since a swap of red and blue in either would turn the saved red to blue.
TEST_F(BackgroundBuiltins, SavingWritesTheBackgroundsPixelsAsPngInTheSaveArea)
{
    StorageSandbox box;
    // A loaded file saves with its colours as they were: red stays red.
    const uint8_t red[4] = {255, 0, 0, 255};
    WritePng(box, "in/red.png", 2, 2, red, true);
    // Colours are 0xBBGGRR: 0x0000FF is red.
    const auto v = Sequence("", {
                                    Colour(3, 2, 0x0000FF) + Do("background_save", {Int32(0), Str("out/red.png")}) +
                                        Call("background_exists", {Int32(0)}),
                                    Do("background_save", {Int32(5), Str("missing.png")}) + Int32(0),
                                    Call("background_add", {Str("in/red.png"), Bool(false), Bool(false)}),
                                    Do("background_save", {Int32(1), Str("out/again.png")}) + Int32(0),
                                });
    // Only the first value is a query. The others are the constant 0 placed after a save, whose
    // own result is dropped, and the index 1 of the loaded file, so the saves are judged by the
    // files and the console below.
    EXPECT_EQ(v, (std::vector<std::string>{"1", "0", "1", "0"}));
    int32_t aw = 0, ah = 0;
    const std::vector<uint8_t> again = ReadPng(box.Save() + "/out/again.png", &aw, &ah);
    // 2 x 2 pixels of four bytes. The check has to stop the test, because the next line reads four
    // bytes that an empty vector does not have.
    ASSERT_EQ(again.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    // From the save of index 5, when only background 0 had been made.
    EXPECT_EQ(Occurrences("Trying to save non-existing background bitmap."), 1u);
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> pixels = ReadPng(box.Save() + "/out/red.png", &w, &h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    ASSERT_EQ(pixels.size(), 24u);
    // Steps over whole pixels, four bytes at a time, so that all six are compared and not just the
    // first.
    for (size_t i = 0; i < pixels.size(); i += 4)
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + i, pixels.begin() + i + 4),
                  (std::vector<uint8_t>{255, 0, 0, 255}));
    // A failed save leaves no file behind, and the successful one wrote to the save area alone.
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/missing.png"));
    EXPECT_FALSE(std::filesystem::exists(box.Bundle() + "/out/red.png"));
}

TEST_F(BackgroundBuiltins, BackgroundsWithoutPixelsAreNeitherSavedNorGivenAlpha)
{
    StorageSandbox box;
    StorageSandbox::Write(box.Bundle() + "/text.png", "plain text");
    // The undecodable file takes index 0 all the same, so the colour made afterwards is background
    // 1, the target of both alpha calls. Their sources are the empty background 0 and index 9,
    // which does not exist.
    const auto v = Sequence("", {
                                    // An undecodable file leaves an empty background.
                                    Call("background_add", {Str("text.png"), Bool(false), Bool(false)}),
                                    Do("background_save", {Int32(0), Str("empty.png")}) + Int32(0),
                                    Colour(2, 2, 0x00FF00) +
                                        Do("background_set_alpha_from_background", {Int32(1), Int32(0)}) + Int32(0),
                                    Do("background_set_alpha_from_background", {Int32(1), Int32(9)}) + Int32(0),
                                });
    EXPECT_EQ(v, (std::vector<std::string>{"0", "0", "0", "0"}));
    EXPECT_EQ(Occurrences("background_save() failed - no bitmap data available\n"), 1u) << console.Text();
    // Just one of the two alpha calls gives this message, so an empty source and a missing one are
    // not reported alike.
    EXPECT_EQ(Occurrences("Both bitmaps need to be duplicated first\n"), 1u) << console.Text();
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/empty.png"));
}

// The result of the sequence is not looked at: the alpha can be seen only in the files it saves.
// The three colours get the indexes 0 for red, 1 for black and 2 for white, and white serves as
// its own source.
TEST_F(BackgroundBuiltins, AlphaFromAnotherBackgroundReachesTheSavedFile)
{
    StorageSandbox box;
    // Alpha becomes the source's mean of red, green and blue: black gives
    // transparent pixels, white leaves them opaque.
    Sequence("", {Colour(2, 2, 0x0000FF) + Colour(2, 2, 0) + Colour(2, 2, 0xFFFFFF) +
                      Do("background_set_alpha_from_background", {Int32(0), Int32(1)}) +
                      Do("background_save", {Int32(0), Str("clear.png")}) +
                      Do("background_set_alpha_from_background", {Int32(2), Int32(2)}) +
                      Do("background_save", {Int32(2), Str("white.png")}) + Int32(0)});
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> clear = ReadPng(box.Save() + "/clear.png", &w, &h);
    ASSERT_EQ(clear.size(), 16u);
    // Byte 3 is the alpha of the first pixel. The source is black, with mean (0 + 0 + 0) / 3 = 0,
    // so the red background turns transparent.
    EXPECT_EQ(clear[3], 0);
    const std::vector<uint8_t> white = ReadPng(box.Save() + "/white.png", &w, &h);
    ASSERT_EQ(white.size(), 16u);
    // White as its own source has the mean (255 + 255 + 255) / 3 = 255.
    EXPECT_EQ(white[3], 255);
}

TEST_F(BackgroundBuiltins, NamesOfMadeBackgroundsAreFoundAsAssets)
{
    const auto v = Sequence("", {
                                    Colour(1, 1, 0) + Colour(1, 1, 0) + Call("asset_get_index", {Str("__newbackground1")}),
                                    Call("asset_get_type", {Str("__newbackground0")}),
                                    Call("asset_get_index", {Str("__NEWBACKGROUND1")}),
                                    Do("background_delete", {Int32(1)}) +
                                        Call("asset_get_index", {Str("__newbackground1")}),
                                });
    // The second made background is found as index 1, and the type query answers 4 for a
    // background. The same name in capitals gives -1, so the lookup minds case, and a deleted
    // background's name is no longer found.
    EXPECT_EQ(v, (std::vector<std::string>{"1", "4", "-1", "-1"}));
}

} // namespace

namespace {

using namespace general;

TEST_F(BackgroundBuiltins, MadeBackgroundsAreKnownToTexturePrefetching)
{
    const auto v = Sequence("", {
                                    Colour(2, 2, 0) + Call("background_prefetch", {Int32(0)}),
                                    Call("background_flush", {Int32(0)}),
                                    Call("background_prefetch", {Int32(1)}),
                                });
    // The calls answer 0 whether or not the background is known, so only the console checks below
    // tell the two apart.
    EXPECT_EQ(v, (std::vector<std::string>{"0", "0", "0"}));
    // The text is searched without a builtin's name in front, so that a report from the prefetch
    // or from the flush would both count.
    EXPECT_EQ(Occurrences("Background id 0 not found"), 0u) << console.Text();
    EXPECT_EQ(Occurrences("background_prefetch: Background id 1 not found\n"), 1u) << console.Text();
}

} // namespace

} // namespace resource_background_builtins_test
