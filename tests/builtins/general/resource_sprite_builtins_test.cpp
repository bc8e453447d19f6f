// The sprite resource builtins through game code: queries of sprites of the
// game data and of missing ones, the collision-shape setters and the
// instances they mark, the kind checks and their messages, loading from
// files, copying, deleting and saving.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/gamefile/run_state.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/bitmap32.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/png_write.h"
#include "runner/graphics/surface.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "tests/graphics/d3d_fixture.h"
#include "runner/assets/sprite.h"
#include "tests/builtins/general/sprite_builtins_fixture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/vector_sprites.h"
#include "tools/gamedata/skeleton_writer.h"

namespace resource_sprite_builtins_test {

namespace {

using namespace general;
using gamedata::GameDataBuilder;
using gamedata::SpriteInfo;

// A game whose sprite 0 is an 8 x 6 sprite of three frames with its origin
// at (2, 3), each frame a whole region of one page.
GameDataBuilder OneSprite(int32_t major = 2)
{
    // The callers rely on the sprite being added first, which gives it index 0; sprites added to
    // the returned builder follow from 1.
    GameDataBuilder b;
    b.Header().major = major;
    // The page data is four zero bytes, enough for tests of sizes, flags and messages. A test that
    // compares pixels read back from a page builds its own page with RawImage.
    b.AddTexture({0, 0, 0, 0});
    SpriteInfo s;
    s.name = "spr_box";
    s.width = 8;
    s.height = 6;
    s.xOrigin = 2;
    s.yOrigin = 3;
    // The box is inset by one pixel from the 8 x 6 frame. The automatic box (1, 1, 6, 4) therefore
    // differs from the full-image box (0, 0, 7, 5), and a test can tell which one is in use.
    s.bboxLeft = 1;
    s.bboxTop = 1;
    s.bboxRight = 6;
    s.bboxBottom = 4;
    // Set explicitly because the preload query reads it back as 0, while sprites added from a file
    // by the short form of sprite_add answer 1.
    s.preload = false;
    for (int i = 0; i < 3; ++i) {
        gamedata::TexturePageEntryInfo e;
        // Region, crop and full size are all equal, so no frame is trimmed or scaled on the page.
        e.width = e.cropWidth = e.fullWidth = 8;
        e.height = e.cropHeight = e.fullHeight = 6;
        // Frames refer to page entries by the index the builder returns, so the entry has to be
        // added before the frame is listed.
        s.frames.push_back(b.AddTexturePageEntry(e));
    }
    b.AddSprite(s);
    return b;
}

// Sprite 0 a bitmap sprite of the game data, 1 a vector sprite, 2 a
// skeleton sprite.
GameDataBuilder ThreeKinds()
{
    // The message tests address these sprites by number, so the order in which they are added is
    // part of the contract: 0 bitmap, 1 vector, 2 skeleton.
    GameDataBuilder b = OneSprite();
    // Vector frames are loaded: the kind checks still come first.
    b.AddSprite(vectors::VectorSprite("spr_vector", vectors::Square(0xFF0000FFu, 20.0f, 2)));
    SpriteInfo skeleton;
    skeleton.name = "spr_skeleton";
    // Kind and payload belong to the extended sprite form, so the flag goes together with the two
    // settings that follow.
    skeleton.extended = true;
    skeleton.kind = 2;
    gamedata::SkeletonInfo bones;  // one bone, no atlas pages, no image
    bones.jsonText = "{\"bones\":[{\"name\":\"root\"}]}";
    bones.atlasText = "";
    skeleton.kindData = gamedata::SkeletonPayload(bones);
    b.AddSprite(skeleton);
    return b;
}

// Writes an RGBA image as a PNG file in the save area.
void WritePng(const char* name, const std::vector<uint32_t>& pixels, int32_t w, int32_t h)
{
    // The words are written as bytes, which on a little-endian machine puts red first and alpha
    // last, the RGBA order. A failed assertion leaves only this helper: the calling test goes on
    // and fails later on the absent file.
    ASSERT_TRUE(write_png_file(name, reinterpret_cast<const uint8_t*>(pixels.data()), w, h));
}

// The pixels of a PNG file as words (red in the low byte), with its size.
std::vector<uint32_t> ReadPng(const std::string& path, int32_t* w, int32_t* h)
{
    // If the bytes cannot be decoded the result is an empty vector and the size stays 0 x 0, so a
    // comparison with expected pixels fails instead of reading stale values.
    const std::string bytes = StorageSandbox::Read(path);
    *w = *h = 0;
    // The pixels belong to the decoder. They are copied into the vector before PNG_FreeDecoder
    // releases them, and the pointer must not be used after that.
    const uint8_t* p = PNG_Decode(bytes.data(), static_cast<int32_t>(bytes.size()), w, h, false);
    if (p == nullptr) return {};
    // The width is widened first so that the product is computed in size_t and not in 32 bits.
    std::vector<uint32_t> words(static_cast<size_t>(*w) * *h);
    std::memcpy(words.data(), p, words.size() * 4);
    PNG_FreeDecoder(p);
    return words;
}

// A w x h image whose pixel (x, y) is opaque with red x and green y.
std::vector<uint32_t> Numbered(int32_t w, int32_t h)
{
    // Each pixel carries its own position, so a misplaced or shifted copy is visible in the value:
    // pixel (3, 1) is 0xFF000103. This works for coordinates up to 255, since each has one byte.
    std::vector<uint32_t> pixels;
    // Rows are the outer loop, so pixel (x, y) is found at index y * w + x. The expected images in
    // the tests are computed with that formula.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) pixels.push_back(0xFF000000u | uint32_t(y) << 8 | uint32_t(x));
    return pixels;
}

// The order matters: the expected lists are matched by position, and the missing-sprite test
// overwrites entry 0 (exists) and entries 1 and 2 (the names). A new query belongs at the end,
// with its value added to the expected list.
const std::vector<std::string> kQueries = {
    "sprite_exists",          "sprite_get_name",      "sprite_name",          "sprite_get_number",
    "sprite_get_width",       "sprite_get_height",    "sprite_get_xoffset",   "sprite_get_yoffset",
    "sprite_get_transparent", "sprite_get_smooth",    "sprite_get_preload",   "sprite_get_precise",
    "sprite_get_bbox_mode",   "sprite_get_bbox_left", "sprite_get_bbox_top",  "sprite_get_bbox_right",
    "sprite_get_bbox_bottom",
};

std::vector<std::string> QueriesOf(int32_t sprite)
{
    // Gives one step per query, in the order of kQueries, so the results of RunAll line up with
    // that list.
    std::vector<std::string> steps;
    for (const std::string& q : kQueries) steps.push_back(Call(q, {Int32(sprite)}));
    return steps;
}

using SpriteBuiltins = SpriteBuiltinsTest;

// Checks the complete set of queries twice, for the known sprite and for indices that name no
// sprite.
TEST_F(SpriteBuiltins, QueriesOfAGameDataSpriteAndOfMissingOnes)
{
    // The values follow kQueries: the sprite exists, its name appears twice through the two name
    // builtins, then 3 frames, 8 x 6, origin (2, 3), the four flags, box mode 0 and the box 1, 1,
    // 6, 4.
    EXPECT_EQ(RunAll(OneSprite(), QueriesOf(0)),
              (std::vector<std::string>{"1", "spr_box", "spr_box", "3", "8", "6", "2", "3", "1", "0", "0", "1", "0",
                                        "1", "1", "6", "4"}));
    // Every query of a missing sprite gives -1, flags included; the name
    // queries "<undefined>"; sprite_exists 0.
    for (int32_t missing : {1, -1, 1000}) {
        // With a single sprite in the game, 1 is just past the end, -1 is below the start and 1000
        // is far outside.
        SCOPED_TRACE(missing);
        std::vector<std::string> expected(kQueries.size(), "-1");
        expected[0] = "0";
        expected[1] = expected[2] = "<undefined>";
        EXPECT_EQ(RunAll(OneSprite(), QueriesOf(missing)), expected);
    }
    // Asking about a missing sprite is not an error for the game, so the queries must not print
    // anything.
    EXPECT_EQ(console.GameText(), "");
}

// Each case loads a fresh game, so no setter affects the next row. That is why the fourth row sees
// mode 0 again after the third row has set mode 1.
TEST_F(SpriteBuiltins, CollisionShapeSetters)
{
    struct Case {
        std::string step;
        std::vector<std::string> queries;  // after the step
        std::vector<std::string> expected;
    };
    const std::vector<std::string> box = {"sprite_get_bbox_mode", "sprite_get_bbox_left", "sprite_get_bbox_top",
                                          "sprite_get_bbox_right", "sprite_get_bbox_bottom"};
    // Edges are inclusive: the full-image box of the 8 x 6 frame ends at 7 and 5. The last row
    // changes sprite 9 and reads sprite 0, whose x offset must still be 2.
    const Case cases[] = {
        {Do("sprite_set_offset", {Int32(0), Int32(-4), Int32(7)}), {"sprite_get_xoffset", "sprite_get_yoffset"}, {"-4", "7"}},
        // An unknown mode keeps the mode and the box.
        {Do("sprite_set_bbox_mode", {Int32(0), Int32(3)}), box, {"0", "1", "1", "6", "4"}},
        // Full image: the box covers the frame.
        {Do("sprite_set_bbox_mode", {Int32(0), Int32(1)}), box, {"1", "0", "0", "7", "5"}},
        // A box given in automatic mode is not stored.
        {Do("sprite_set_bbox", {Int32(0), Int32(2), Int32(2), Int32(3), Int32(3)}), box, {"0", "1", "1", "6", "4"}},
        // Manual mode stores it.
        {Do("sprite_set_bbox_mode", {Int32(0), Int32(2)}) +
             Do("sprite_set_bbox", {Int32(0), Int32(2), Int32(2), Int32(3), Int32(3)}),
         box, {"2", "2", "2", "3", "3"}},
        {Do("sprite_set_precise", {Int32(0), Int32(0)}), {"sprite_get_precise"}, {"0"}},
        {Do("sprite_set_precise", {Int32(0), Int32(0)}) + Do("sprite_set_precise", {Int32(0), Int32(1)}),
         {"sprite_get_precise"}, {"1"}},
        // A missing sprite is ignored without a message.
        {Do("sprite_set_offset", {Int32(9), Int32(1), Int32(1)}) + Do("sprite_set_bbox_mode", {Int32(9), Int32(1)}) +
             Do("sprite_set_precise", {Int32(9), Int32(1)}),
         {"sprite_get_xoffset"}, {"2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The setters leave no value to read, so the step pushes a 0 of its own. That keeps one
        // result per step, and the extra first result is erased before the comparison.
        std::vector<std::string> steps = {c.step + "push.i 0\nconv.i.v\n"};
        for (const std::string& q : c.queries) steps.push_back(Call(q, {Int32(0)}));
        std::vector<std::string> values = RunAll(OneSprite(), steps);
        values.erase(values.begin());
        EXPECT_EQ(values, c.expected);
    }
    EXPECT_EQ(console.GameText(), "");
}

// An instance keeps a cached bounding box, and m_bBBoxDirty says that it must be computed again. A
// setter that failed to mark an instance would leave it colliding with its old shape.
TEST_F(SpriteBuiltins, ShapeChangesMarkTheInstancesThatShowTheSprite)
{
    GameDataBuilder b = OneSprite();
    SpriteInfo other;
    other.name = "spr_other";
    // The second sprite reuses page entry 0. Its picture does not matter here; it only has to be a
    // different sprite index.
    other.frames = {0};
    b.AddSprite(other);
    // Object 0 shows sprite 0 and object 1 shows sprite 1, so the object given to
    // instance_create_depth decides whether the instance should be marked.
    gamedata::ObjectInfo shows;
    shows.name = "o_shows";
    shows.sprite = 0;
    b.AddObject(shows);
    gamedata::ObjectInfo elsewhere;
    elsewhere.name = "o_other";
    elsewhere.sprite = 1;
    b.AddObject(elsewhere);
    // The second setter passes an unknown mode and the third a box that automatic mode does not
    // store. Both must still mark the instances, even though the shape stays as it was.
    const std::vector<std::string> setters = {
        Do("sprite_set_offset", {Int32(0), Int32(1), Int32(1)}),
        Do("sprite_set_bbox_mode", {Int32(0), Int32(3)}),
        Do("sprite_set_bbox", {Int32(0), Int32(0), Int32(0), Int32(1), Int32(1)}),
        Do("sprite_set_precise", {Int32(0), Int32(0)}),
        // Not shape setters of the marking kind: a missing sprite and the
        // mask builder.
        Do("sprite_set_offset", {Int32(7), Int32(1), Int32(1)}),
        Do("sprite_collision_mask",
           {Int32(0), Int32(0), Int32(1), Int32(0), Int32(0), Int32(1), Int32(1), Int32(1), Int32(0)}),
    };
    // The last of these steps deactivates object 0 before creating another instance of it. The two
    // older instances end up deactivated and the new one stays active, so one loop can check both
    // lists.
    std::vector<std::string> steps = {
        Call("instance_create_depth", {Num(10), Num(10), Num(0), Int32(0)}),
        Call("instance_create_depth", {Num(50), Num(10), Num(0), Int32(0)}),
        Call("instance_create_depth", {Num(90), Num(10), Num(0), Int32(1)}),
        Do("instance_deactivate_object", {Int32(0)}) + Call("instance_create_depth", {Num(130), Num(10), Num(0), Int32(0)}),
    };
    for (const std::string& s : setters) steps.push_back(s + "push.i 0\nconv.i.v\n");
    Load(b, steps);
    // Load can fail with a fatal assertion inside the helper, which does not end this function.
    // Going on would run steps of a game that is not there.
    ASSERT_FALSE(HasFatalFailure()) << console.Text();
    for (size_t i = 0; i < 4; ++i) Run(i);
    // As the run loop does after a step: deactivations take effect.
    UpdateActiveLists();
    // Two instances of sprite 0 deactivated, one active, one of sprite 1.
    std::vector<CInstance*> all;
    // Deactivated instances live in a list of their own. They must be marked too, or they would
    // come back with an outdated box.
    for (CInstanceList* list : {&CurrentRoom->m_active, &CurrentRoom->m_deactivated})
        for (CInstance* i = list->m_pFirst; i != nullptr; i = i->m_pNext) all.push_back(i);
    ASSERT_EQ(all.size(), 4u);
    // Confirms the intended split of two and two; without it the test could pass with no
    // deactivated instance at all.
    ASSERT_EQ(CurrentRoom->m_deactivated.m_count, 2);
    // Runs parallel to setters: the four shape setters mark, the missing sprite and
    // sprite_collision_mask do not. A new setter needs an entry here at the same position.
    const bool marks[] = {true, true, true, true, false, false};
    for (size_t k = 0; k < std::size(marks); ++k) {
        SCOPED_TRACE(k);
        // The flags are cleared before every setter, so a mark seen afterwards comes from that
        // setter and not from creation or the one before.
        for (CInstance* i : all) i->m_bBBoxDirty = false;
        // The first four steps created the instances, so setter k is step 4 + k.
        Run(4 + k);
        // The instance of sprite 1 must stay unmarked in all rounds, which rules out a setter that
        // simply marks everything.
        for (CInstance* i : all) EXPECT_EQ(i->m_bBBoxDirty, marks[k] && i->m_SpriteIndex == 0) << i->m_ID;
    }
}

// Pins which check answers first when several would apply, and the exact text, since the wording
// differs between builtins for the same kind of sprite.
TEST_F(SpriteBuiltins, VectorAndSkeletonSpritesAreRefusedWithTheirMessages)
{
    struct Case {
        std::string step;
        std::string value;
        std::string message;  // empty: none
    };
    // The first number is the sprite that is changed and the second the one read from, as the
    // destination and source messages show.
    const auto pair = [](const char* name, int32_t d, int32_t s) { return Do(name, {Int32(d), Int32(s)}); };
    // Appended to calls that return nothing, so that the step still gives a value; the expected
    // "0" in those rows is this one and not an answer of the builtin.
    const std::string zero = "push.i 0\nconv.i.v\n";
    // Sprites 1 and 2 are the vector and the skeleton sprite, 9 is missing. The pair (2, 1) shows
    // the order of the checks: the vector source is reported although the destination is a
    // skeleton. Several builtins also use the vector wording for the skeleton sprite, and
    // sprite_set_alpha_from_sprite ignores a missing source silently.
    const Case cases[] = {
        {Call("sprite_duplicate", {Int32(1)}), "0", "sprite_duplicate: not supported for vector sprites"},
        {Call("sprite_duplicate", {Int32(2)}), "0", "sprite_duplicate: not supported for skeleton based sprites"},
        {Call("sprite_duplicate", {Int32(9)}), "-1", ""},
        {Do("sprite_collision_mask", {Int32(1), Int32(0), Int32(0), Int32(0), Int32(0), Int32(1), Int32(1), Int32(0), Int32(0)}) + zero,
         "0", "sprite_collision_mask: not supported for vector sprites"},
        // The missing-sprite check comes before the four kind checks, which
        // go destination vector, source vector, destination skeleton,
        // source skeleton.
        {pair("sprite_assign", 1, 9) + zero, "0", "Cannot assign to or from non-existing sprite"},
        {pair("sprite_assign", 1, 1) + zero, "0",
         "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
        {pair("sprite_assign", 2, 1) + zero, "0",
         "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
        {pair("sprite_assign", 2, 2) + zero, "0",
         "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {pair("sprite_assign", 0, 2) + zero, "0",
         "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {pair("sprite_merge", 9, 0) + zero, "0", "Cannot merge to or from non-existing sprite"},
        {pair("sprite_merge", 0, 1) + zero, "0",
         "sprite_merge: not supported for vector sprites - source sprite is a vector sprite"},
        {pair("sprite_merge", 2, 0) + zero, "0",
         "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {pair("sprite_set_alpha_from_sprite", 1, 0) + zero, "0",
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite"},
        {pair("sprite_set_alpha_from_sprite", 0, 2) + zero, "0",
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a "
         "vector sprite"},
        {pair("sprite_set_alpha_from_sprite", 0, 9) + zero, "0", ""},
        {Do("sprite_save", {Int32(1), Int32(0), Str("v.png")}) + zero, "0", "sprite_save: not supported for vector sprites"},
        {Do("sprite_save_strip", {Int32(2), Str("v.png")}) + zero, "0", "sprite_save_strip: not supported for vector sprites"},
        {Do("sprite_add_from_screen", {Int32(1), Int32(0), Int32(0), Int32(4), Int32(4), Int32(0), Int32(0)}) + zero,
         "0", "sprite_add_from_screen: not supported with vector sprites"},
        {Do("sprite_add_from_surface", {Int32(2), Int32(0), Int32(0), Int32(0), Int32(4), Int32(4), Int32(0), Int32(0)}) + zero,
         "0", "sprite_add_from_surface: not supported with vector sprites"},
        {Do("sprite_set_precise", {Int32(1), Int32(1)}) + zero, "0",
         "sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The console keeps the lines of earlier cases, so only text from this position on belongs
        // to the current one.
        const size_t before = console.Lines().size();
        EXPECT_EQ(RunAll(ThreeKinds(), {c.step}), std::vector<std::string>{c.value});
        const std::string text = console.GameText(before);
        const auto count = [&text](const std::string& what) {
            size_t n = 0;
            // The search moves on by one character after a hit, so repeated messages are counted
            // wherever they stand in the text.
            for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
            return n;
        };
        // A row without a message demands complete silence, not merely the absence of a known
        // text.
        if (c.message.empty()) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_EQ(count(c.message), 1u) << text;
            // One message only: the later checks are not reached.
            EXPECT_EQ(count("ERROR in"), 1u) << text;
        }
    }
}

// Follows the lookup order, the splitting of a strip into frames and the numbering of new sprites
// through one sequence in a single game.
TEST_F(SpriteBuiltins, AddLoadsImageFilesFromTheSaveAreaThenTheBundle)
{
    StorageSandbox box;
    // PNG files are written to the save area, so strip.png is moved afterwards and exists only in
    // the bundle.
    WritePng("strip.png", Numbered(100, 4), 100, 4);
    // The 2 x 2 image is copied to the bundle, then the save area's file is overwritten with a 6 x
    // 2 one. The two copies differ in width, and a width of 6 proves which one was loaded.
    WritePng("both.png", Numbered(2, 2), 2, 2);
    std::filesystem::rename(box.Save() + "/strip.png", box.Bundle() + "/strip.png");
    StorageSandbox::Write(box.Bundle() + "/both.png", StorageSandbox::Read(box.Save() + "/both.png"));
    WritePng("both.png", Numbered(6, 2), 6, 2);
    // This file can be found but not decoded, so it tests a different failure from the missing
    // one.
    StorageSandbox::Write(box.Bundle() + "/broken.png", "not an image");

    // The short form takes two flags and then the origin, here (1, 2); the x offset of 1 is read
    // back below.
    const auto add = [](const char* name, int32_t frames) {
        return Call("sprite_add", {Str(name), Int32(frames), Int32(0), Int32(0), Int32(1), Int32(2)});
    };
    const std::vector<std::string> values = RunAll(
        OneSprite(), {
                         add("missing.png", 1),
                         // A failed add leaves no slot: the next add takes index 1.
                         add("strip.png", 3),
                         Call("sprite_get_number", {Int32(1)}),
                         Call("sprite_get_width", {Int32(1)}),
                         Call("sprite_get_height", {Int32(1)}),
                         Call("sprite_get_name", {Int32(1)}),
                         Call("sprite_get_xoffset", {Int32(1)}),
                         Call("sprite_get_preload", {Int32(1)}),
                         Call("sprite_get_transparent", {Int32(1)}),
                         // The save area's copy wins over the bundle's.
                         add("both.png", 0),
                         Call("sprite_get_width", {Int32(2)}),
                         Call("sprite_get_number", {Int32(2)}),
                         add("both.png", -2),
                         Call("sprite_get_number", {Int32(3)}),
                         add("broken.png", 1),
                         add("../outside.png", 1),
                         // The legacy form with its four flags.
                         Call("sprite_add", {Str("both.png"), Int32(2), Int32(1), Int32(1), Int32(0), Int32(0),
                                             Int32(0), Int32(0)}),
                         Call("sprite_get_width", {Int32(4)}),
                         Call("sprite_get_transparent", {Int32(4)}),
                         Call("sprite_get_precise", {Int32(4)}),
                         Call("sprite_exists", {Int32(5)}),
                         Call("asset_get_index", {Str("__newsprite4")}),
                     });
    // The 100-pixel strip in 3 frames gives 100 / 3 = 33 per frame, with the odd column dropped.
    // Frame counts of 0 and -2 both give one frame. The broken file and the path outside the area
    // answer -1 and use no index, so the legacy add gets 4, with 6 / 2 = 3 pixels per frame.
    EXPECT_EQ(values, (std::vector<std::string>{"-1", "1", "3", "33", "4", "__newsprite1", "1", "1", "0", "2", "6",
                                                "1", "3", "1", "-1", "-1", "4", "3", "1", "1", "0", "4"}));
}

// Saving works from frame images held in memory. A sprite loaded from a file has them and its
// duplicate does too, while a sprite of the game data only refers to a page.
TEST_F(SpriteBuiltins, SavingNeedsFrameImagesOfTheSpritesOwn)
{
    StorageSandbox box;
    const std::vector<uint32_t> image = Numbered(6, 3);
    std::vector<uint32_t> translucent = image;
    // Pixel 4 is column 4 of row 0, which is column 1 of the second frame. Its alpha of 0x40 shows
    // whether loading, duplicating or saving forces the pixels to opaque.
    translucent[4] = 0x40112233u;
    WritePng("in.png", translucent, 6, 3);
    // The saves are made from sprite 2, the duplicate of the loaded sprite 1, so the test also
    // shows that the copy has images of its own to save.
    const std::vector<std::string> values = RunAll(
        OneSprite(),
        {
            // A sprite of the game data has no frame images.
            Do("sprite_save", {Int32(0), Int32(0), Str("data.png")}) + Int32(0),
            Do("sprite_save_strip", {Int32(0), Str("strip0.png")}) + Int32(0),
            // Two frames of 3 x 3, loaded keeping their alpha.
            Call("sprite_add", {Str("in.png"), Int32(2), Int32(0), Int32(0), Int32(0), Int32(0)}),
            Call("sprite_duplicate", {Int32(1)}),
            Do("sprite_save", {Int32(2), Int32(1), Str("out/frame1.png")}) + Int32(0),
            Do("sprite_save", {Int32(2), Int32(2), Str("frame2.png")}) + Int32(0),
            Do("sprite_save_strip", {Int32(2), Str("strip.png")}) + Int32(0),
        });
    EXPECT_EQ(values, (std::vector<std::string>{"0", "0", "1", "2", "0", "0", "0"}));
    // One failure is sprite 0, which has no images, and the other is frame 2 of a sprite whose
    // frames are 0 and 1.
    EXPECT_EQ(Occurrences("sprite_save() failed - no bitmap data available\n"), 2u) << console.Text();
    EXPECT_EQ(Occurrences("sprite_save_strip() failed - Missing bitmap data\n"), 1u) << console.Text();
    // A failed save must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/data.png"));
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/strip0.png"));
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/frame2.png"));

    // An 8-bit RGBA file with the frame's pixels, alpha included.
    const std::string file = StorageSandbox::Read(box.Save() + "/out/frame1.png");
    // Guards the two byte reads below, which would otherwise run past the end of a missing or
    // short file.
    ASSERT_GT(file.size(), 26u);
    // A PNG starts with an 8-byte signature, 8 bytes of chunk length and type, and 4 bytes each of
    // width and height. Byte 24 is therefore the bit depth and byte 25 the colour type, where 6
    // means RGB with alpha.
    EXPECT_EQ(static_cast<uint8_t>(file[24]), 8);
    EXPECT_EQ(static_cast<uint8_t>(file[25]), 6);
    int32_t w = 0, h = 0;
    std::vector<uint32_t> expected;
    // The second frame is the right half of the 6 x 3 image, columns 3 to 5 of each row.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 3; x < 6; ++x) expected.push_back(translucent[size_t(y * 6 + x)]);
    // The path contains a folder that the test did not create, so the save has to create it as
    // well.
    EXPECT_EQ(ReadPng(box.Save() + "/out/frame1.png", &w, &h), expected);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 3);
    // The strip puts both frames side by side again, so it must equal the file the sprite was
    // loaded from.
    EXPECT_EQ(ReadPng(box.Save() + "/strip.png", &w, &h), translucent);
    EXPECT_EQ(w, 6);
}

// Runs against a recording device because surface pixels have to be read back. The steps are
// loaded first and run one by one after the surface has been created and filled.
TEST_F(SpriteBuiltins, CreatingFromTheScreenAndFromSurfaces)
{
    StorageSandbox box;
    const std::vector<std::string> steps = {
        // Nothing of the rectangle is visible: a new empty sprite.
        Call("sprite_create_from_screen", {Int32(-500), Int32(-500), Int32(10), Int32(10), Int32(0), Int32(0),
                                           Int32(0), Int32(0)}),
        Call("sprite_get_number", {Int32(1)}),
        Call("sprite_exists", {Int32(1)}),
        // Into a sprite without frame images of its own.
        Do("sprite_add_from_surface", {Int32(0), Int32(0), Int32(0), Int32(0), Int32(2), Int32(2), Int32(0), Int32(0)}) +
            Int32(0),
        // surface 0: 4 x 2 numbered pixels.
        Call("sprite_create_from_surface", {Int32(0), Int32(1), Int32(0), Int32(3), Int32(2), Int32(0), Int32(0),
                                            Int32(1), Int32(1)}),
        Call("sprite_get_width", {Int32(2)}),
        Call("sprite_get_preload", {Int32(2)}),
        // Partly outside: reported, the outside part zero.
        Do("sprite_add_from_surface", {Int32(2), Int32(0), Int32(2), Int32(0), Int32(3), Int32(2), Int32(0), Int32(0)}) +
            Call("sprite_get_number", {Int32(2)}),
        Do("sprite_save_strip", {Int32(2), Str("s.png")}) + Int32(0),
        Call("sprite_add_sprite", {Int32(0)}),
        Call("sprite_replace_sprite", {Int32(0), Int32(0)}),
    };
    Load(OneSprite(), steps);
    // The surface is a render target on a device, which keeps its pixels.
    d3d11::RecordingDevice device;
    // The back end lets the device go before the device itself ends.
    struct Detach {
        // Locals are destroyed in reverse order, so this runs before the device declared above it
        // goes away, also when an assertion leaves the test early. Declaring it before the device
        // would leave the back end with a dangling pointer.
        ~Detach()
        {
            GR_D3D_ResetAll();
            g_D3DHost.Reset();
        }
    } detach;
    // The recording object is passed for both arguments, so one object receives everything the
    // back end sends.
    GR_D3D_SetDevice(&device, &device);
    g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = 64;
    g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = 32;
    ASSERT_TRUE(GR_D3D_CheckDeviceCaps(0));
    const int32_t surface = Surface_Create(4, 2, -1);
    // The steps were written with surface number 0, so any other number would make them grab from
    // the wrong surface.
    ASSERT_EQ(surface, 0);
    const std::vector<uint32_t> pixels = Numbered(4, 2);
    // The pixels go straight into the texture behind the surface, with no drawing involved, so the
    // grabs can be compared exactly.
    GR_D3D_WritePixels(reinterpret_cast<const uint8_t*>(pixels.data()), Texture_Get(Surface_GetTexture(surface)), 4, 2);
    std::vector<std::string> values;
    for (size_t i = 0; i < steps.size(); ++i) values.push_back(Run(i));
    // The invisible screen grab still takes index 1, with no frames but existing. The surface grab
    // is therefore sprite 2, 3 wide, and has 2 frames after the partly outside one is added. The
    // last two calls answer -1.
    EXPECT_EQ(values, (std::vector<std::string>{"1", "0", "1", "0", "2", "3", "0", "2", "0", "-1", "-1"}));
    EXPECT_EQ(Occurrences("sprite_add_from_surface() requires the destination sprite to have been duplicated"), 1u);
    // Columns 2 to 4 are asked of a surface 4 wide, so one column lies outside. The grab is
    // reported but still carried out.
    EXPECT_EQ(Occurrences("Trying to grab data from outside surface bounds: x = 2, y = 0, w = 3, h = 2\n"), 1u);
    // sprite_add_sprite and sprite_replace_sprite are registered but refuse to work, one message
    // each.
    EXPECT_EQ(Occurrences("unsupported function"), 2u);
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> strip = ReadPng(box.Save() + "/s.png", &w, &h);
    ASSERT_EQ(w, 6);
    ASSERT_EQ(h, 2);
    // Each row of the strip holds 3 pixels of either frame. Frame 0 has surface columns 1 to 3,
    // frame 1 has columns 2 and 3 followed by the zero for the column outside. The second row
    // starts at index 4, hence 5, 6, 7.
    const std::vector<uint32_t> expected = {pixels[1], pixels[2], pixels[3], pixels[2], pixels[3], 0,
                                            pixels[5], pixels[6], pixels[7], pixels[6], pixels[7], 0};
    EXPECT_EQ(strip, expected);
}

// Follows slots and names through delete, duplicate, assign and merge. The steps share one game,
// so the index that a step expects depends on those before it.
TEST_F(SpriteBuiltins, DeletingDuplicatingAndAssigning)
{
    StorageSandbox box;
    WritePng("a.png", Numbered(4, 4), 4, 4);
    const std::vector<std::string> values = RunAll(
        OneSprite(), {
                         Call("sprite_delete", {Int32(5)}),
                         Call("sprite_duplicate", {Int32(0)}),
                         Call("sprite_get_number", {Int32(1)}),
                         Call("sprite_get_bbox_right", {Int32(1)}),
                         Call("sprite_get_name", {Int32(1)}),
                         Call("sprite_delete", {Int32(1)}),
                         Call("sprite_exists", {Int32(1)}),
                         Call("sprite_delete", {Int32(1)}),
                         Call("asset_get_index", {Str("__newsprite1")}),
                         // Adds always append: the deleted slot stays empty.
                         Call("sprite_add", {Str("a.png"), Int32(2), Int32(0), Int32(0), Int32(0), Int32(0)}),
                         Do("sprite_assign", {Int32(0), Int32(2)}) + Call("sprite_get_width", {Int32(0)}),
                         Call("sprite_get_name", {Int32(0)}),
                         Call("sprite_get_number", {Int32(0)}),
                         Do("sprite_merge", {Int32(2), Int32(0)}) + Call("sprite_get_number", {Int32(2)}),
                     });
    // Deleting answers 1 on success and -1 for sprite 5 or a second time. The 4 x 4 file in 2
    // frames gives sprites 2 wide. Assigning it to sprite 0 takes over width and frame count but
    // keeps the name "spr_box". Merging then adds the 2 frames of sprite 0 to the 2 of sprite 2.
    EXPECT_EQ(values, (std::vector<std::string>{"-1", "1", "3", "6", "__newsprite1", "1", "0", "-1", "-1", "2", "2",
                                                "spr_box", "2", "4"}));
    EXPECT_EQ(Occurrences("Error assigning a sprite."), 0u);
}

// Grabs from the application surface, once into a new sprite and twice into an existing one, with
// rectangles that lie partly or wholly outside.
TEST_F(SpriteBuiltins, GrabsOfTheScreenAreClippedToTheViewRectangle)
{
    StorageSandbox box;
    const std::vector<std::string> steps = {
        // Negative corners become 0; the rectangle is cut at the surface's
        // right and bottom edges.
        Call("sprite_create_from_screen", {Int32(-2), Int32(-1), Int32(3), Int32(9), Int32(0), Int32(0), Int32(0),
                                           Int32(0)}),
        Call("sprite_get_width", {Int32(1)}),
        Call("sprite_get_height", {Int32(1)}),
        Call("sprite_get_precise", {Int32(1)}),
        Do("sprite_save", {Int32(1), Int32(0), Str("grab.png")}) + Int32(0),
        // A frame added to a sprite of the game data follows its three.
        Do("sprite_add_from_screen", {Int32(0), Int32(1), Int32(0), Int32(2), Int32(2), Int32(0), Int32(0)}) +
            Call("sprite_get_number", {Int32(0)}),
        Do("sprite_save", {Int32(0), Int32(3), Str("added.png")}) + Int32(0),
        Do("sprite_add_from_screen", {Int32(0), Int32(10), Int32(0), Int32(2), Int32(2), Int32(0), Int32(0)}) +
            Call("sprite_get_number", {Int32(0)}),
    };
    Load(OneSprite(), steps);
    // The application surface of a recording device: 4 x 2 numbered pixels,
    // all of it in the view rectangle.
    d3d11::RecordingDevice device;
    // Declared after the device so that it is destroyed first and the back end lets go of the
    // device while it still exists.
    struct Detach {
        ~Detach()
        {
            GR_D3D_ResetAll();
            g_D3DHost.Reset();
        }
    } detach;
    GR_D3D_SetDevice(&device, &device);
    // The sizes must be set before the resources are recreated, because the application surface is
    // expected to be 4 x 2 when its pixels are written.
    g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = 4;
    g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = 2;
    GR_D3D_RecreateResources();
    const std::vector<uint32_t> pixels = Numbered(4, 2);
    // The application surface exists only after the call that recreates the resources, so this
    // write has to follow it.
    GR_D3D_WritePixels(reinterpret_cast<const uint8_t*>(pixels.data()), g_D3DDisplay.appSurface, 4, 2);
    // Opens the whole surface to the grabs, so the cuts seen below come from the surface's edges
    // and not from a smaller view.
    Graphics_SetViewRect(0, 0, 4, 2, 0);
    std::vector<std::string> values;
    for (size_t i = 0; i < steps.size(); ++i) values.push_back(Run(i));
    // The corner (-2, -1) moves to (0, 0) without shrinking the request, so the width stays 3,
    // while the height of 9 is cut to 2. The add at x = 10 finds nothing on a surface 4 wide, and
    // the count stays at 4.
    EXPECT_EQ(values, (std::vector<std::string>{"1", "3", "2", "1", "0", "4", "0", "4"}));
    int32_t w = 0, h = 0;
    // Columns 0 to 2 of both rows; indices 3 and 7 are the column beyond the requested width.
    EXPECT_EQ(ReadPng(box.Save() + "/grab.png", &w, &h),
              (std::vector<uint32_t>{pixels[0], pixels[1], pixels[2], pixels[4], pixels[5], pixels[6]}));
    // The added frame is stretched to the sprite's 8 x 6.
    const std::vector<uint32_t> added = ReadPng(box.Save() + "/added.png", &w, &h);
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 6);
    // The grab covers columns 1 and 2 of both rows. After stretching, the top left pixel must
    // still be (1, 0), index 1, and the bottom right one (2, 1), index 1 * 4 + 2 = 6.
    EXPECT_EQ(added[0], pixels[1]);
    EXPECT_EQ(added[8 * 6 - 1], pixels[6]);
}

// Replacing must keep the identity of the slot, index and name, while everything about the picture
// comes from the new file.
TEST_F(SpriteBuiltins, ReplaceLoadsIntoAnExistingSlot)
{
    StorageSandbox box;
    WritePng("r.png", Numbered(12, 5), 12, 5);
    // The short form has seven arguments and the legacy form nine; this builds the short one, with
    // the origin at (4, 1).
    const auto replace = [](int32_t sprite, const char* name, int32_t frames) {
        return Call("sprite_replace", {Int32(sprite), Str(name), Int32(frames), Int32(0), Int32(0), Int32(4), Int32(1)});
    };
    const std::vector<std::string> values = RunAll(
        OneSprite(), {
                         replace(7, "r.png", 1),
                         replace(0, "nothing.png", 1),
                         // Unchanged by the failed replace.
                         Call("sprite_get_width", {Int32(0)}),
                         replace(0, "r.png", 2),
                         Call("sprite_get_width", {Int32(0)}),
                         Call("sprite_get_number", {Int32(0)}),
                         Call("sprite_get_name", {Int32(0)}),
                         Call("sprite_get_precise", {Int32(0)}),
                         Call("sprite_get_preload", {Int32(0)}),
                         Call("sprite_get_xoffset", {Int32(0)}),
                         Call("asset_get_index", {Str("spr_box")}),
                         // An argument count of neither form.
                         Call("sprite_replace", {Int32(0), Str("r.png"), Int32(1), Int32(0), Int32(0), Int32(0),
                                                 Int32(0), Int32(0)}),
                         // The legacy form with its four flags.
                         Call("sprite_replace", {Int32(0), Str("r.png"), Int32(3), Int32(0), Int32(0), Int32(0),
                                                 Int32(0), Int32(0), Int32(0)}),
                         Call("sprite_get_width", {Int32(0)}),
                         Call("sprite_get_precise", {Int32(0)}),
                         Call("sprite_get_transparent", {Int32(0)}),
                     });
    // The results tell failures apart: -1 for a missing sprite or a wrong argument count, 0 for a
    // file that cannot be loaded, 1 for success. The 12-pixel image gives 12 / 2 = 6 and then 12 /
    // 3 = 4 per frame, and the zero flags of the legacy form clear precise, which the short form
    // had left at 1.
    EXPECT_EQ(values, (std::vector<std::string>{"-1", "0", "8", "1", "6", "2", "spr_box", "1", "1", "4", "0", "-1",
                                                "1", "4", "0", "0"}));
}

// A duplicate gets frame images by reading the page back, so it can be saved although its source
// cannot. A cropped frame has to be put back at its offset inside the full frame.
TEST_F(SpriteBuiltins, DuplicatesOfGameDataSpritesReadTheirFramesBackFromThePage)
{
    StorageSandbox box;
    // A 16 x 8 page of numbered pixels; sprite 0 (4 x 3) has a whole frame
    // at (4, 0) and a cropped one: a 2 x 2 region at (8, 4) placed at (1, 1).
    const std::vector<uint32_t> page = Numbered(16, 8);
    GameDataBuilder b;
    // The builder takes the page as bytes, so the words are copied over unchanged, four bytes per
    // pixel.
    std::vector<uint8_t> rgba(page.size() * 4);
    std::memcpy(rgba.data(), page.data(), rgba.size());
    b.AddTexture(GameDataBuilder::RawImage(16, 8, rgba));
    SpriteInfo s;
    s.name = "spr_page";
    s.width = 4;
    s.height = 3;
    s.bboxRight = 3;
    s.bboxBottom = 2;
    gamedata::TexturePageEntryInfo whole;
    // Starting at column 4 instead of 0 makes a copy that ignores the region's position show the
    // wrong red values.
    whole.x = 4;
    whole.width = whole.cropWidth = whole.fullWidth = 4;
    whole.height = whole.cropHeight = whole.fullHeight = 3;
    s.frames.push_back(b.AddTexturePageEntry(whole));
    gamedata::TexturePageEntryInfo cropped;
    cropped.x = 8;
    cropped.y = 4;
    // The region covers 2 x 2 pixels of a 4 x 3 frame, so the rest of the frame has no pixels on
    // the page and must come out as zero.
    cropped.xOffset = cropped.yOffset = 1;
    cropped.width = cropped.cropWidth = 2;
    cropped.height = cropped.cropHeight = 2;
    cropped.fullWidth = 4;
    cropped.fullHeight = 3;
    s.frames.push_back(b.AddTexturePageEntry(cropped));
    b.AddSprite(s);
    const std::vector<std::string> steps = {
        Do("sprite_save", {Int32(0), Int32(0), Str("data.png")}) + Int32(0),
        Call("sprite_duplicate", {Int32(0)}),
        Call("sprite_get_number", {Int32(1)}),
        Do("sprite_save", {Int32(1), Int32(0), Str("dup0.png")}) + Int32(0),
        Do("sprite_save", {Int32(1), Int32(1), Str("dup1.png")}) + Int32(0),
    };
    Load(b, steps);
    d3d11::RecordingDevice device;
    struct Detach {
        ~Detach()
        {
            GR_D3D_ResetAll();
            g_D3DHost.Reset();
        }
    } detach;
    // The device is attached after loading and before the first step, since the duplicate needs it
    // to read the page.
    GR_D3D_SetDevice(&device, &device);
    std::vector<std::string> values;
    for (size_t i = 0; i < steps.size(); ++i) values.push_back(Run(i));
    EXPECT_EQ(values, (std::vector<std::string>{"0", "1", "2", "0", "0"}));
    // The only failed save is the one of sprite 0 itself; both frames of the duplicate are
    // written.
    EXPECT_EQ(Occurrences("sprite_save() failed - no bitmap data available\n"), 1u) << console.Text();
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/data.png"));
    int32_t w = 0, h = 0;
    std::vector<uint32_t> frame0;
    // Rebuilds the whole frame from the page: columns 4 to 7 of rows 0 to 2, with 16 pixels to a
    // page row.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 4; x < 8; ++x) frame0.push_back(page[size_t(y * 16 + x)]);
    EXPECT_EQ(ReadPng(box.Save() + "/dup0.png", &w, &h), frame0);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    // The four pixels of the cropped region at (8, 4): indices 72 and 73 in row 4, then 88 and 89
    // in row 5.
    const uint32_t a = page[4 * 16 + 8], b2 = page[4 * 16 + 9], c = page[5 * 16 + 8], d = page[5 * 16 + 9];
    // Row 0 is empty because the region starts one row down. The rows below have a zero on either
    // side, since the region fills columns 1 and 2 of 4.
    EXPECT_EQ(ReadPng(box.Save() + "/dup1.png", &w, &h),
              (std::vector<uint32_t>{0, 0, 0, 0, 0, a, b2, 0, 0, c, d, 0}));
}

} // namespace

namespace {

// A region drawn smaller than its source on the page (target 2 wide of a
// 4-wide source): the copy's regions keep a factor of 1 and still draw.
TEST_F(SpriteBuiltins, DuplicatesOfRegionsDrawnSmallerThanTheirSourceStillDraw)
{
    StorageSandbox box;
    GameDataBuilder b;
    const std::vector<uint32_t> page = Numbered(8, 4);
    std::vector<uint8_t> rgba(page.size() * 4);
    std::memcpy(rgba.data(), page.data(), rgba.size());
    b.AddTexture(GameDataBuilder::RawImage(8, 4, rgba));
    SpriteInfo s;
    s.name = "spr_small";
    s.width = 4;
    s.height = 4;
    s.bboxRight = 3;
    s.bboxBottom = 3;
    gamedata::TexturePageEntryInfo e;
    // The region is 4 x 4 on the page but drawn 2 x 2, a factor of one half. Taking that factor
    // over into the copy is what this test guards against.
    e.width = 4;
    e.height = 4;
    e.cropWidth = 2;
    e.cropHeight = 2;
    e.fullWidth = e.fullHeight = 4;
    s.frames.push_back(b.AddTexturePageEntry(e));
    b.AddSprite(s);
    const std::vector<std::string> steps = {Call("sprite_duplicate", {Int32(0)})};
    Load(b, steps);
    d3d11::RecordingDevice device;
    struct Detach {
        ~Detach()
        {
            GR_D3D_ResetAll();
            g_D3DHost.Reset();
        }
    } detach;
    // Attached before the only step runs, because duplicating reads the source region back from
    // the page.
    GR_D3D_SetDevice(&device, &device);
    ASSERT_EQ(Run(0), "1");
    // The builtin queries do not show page entries, so the copy is looked up directly and its
    // region sizes are checked.
    const CSprite* copy = Sprite_Data(1);
    ASSERT_NE(copy, nullptr);
    // Fatal checks, because the entry is dereferenced below and a copy without regions would crash
    // the test program.
    ASSERT_NE(copy->m_ppEntries, nullptr);
    const TPageEntry* entry = copy->m_ppEntries[0];
    ASSERT_NE(entry, nullptr);
    // Drawn size equal to source size is the factor of 1.
    EXPECT_EQ(entry->cropWidth, entry->w);
    EXPECT_EQ(entry->cropHeight, entry->h);
    // Two zeros would also be equal and satisfy the checks above, but such a region would draw
    // nothing.
    EXPECT_GT(entry->cropWidth, 0);
    EXPECT_EQ(entry->fullWidth, entry->cropWidth);
}

} // namespace

} // namespace resource_sprite_builtins_test
