// The room builtins, the asset lookups by name, prefetch and flush, and the
// sprite playback speed through game code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/world/room_table.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/constants.h"
#include "runner/foundation/rvalue.h"
#include "runner/builtins/general/resource_family.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/world/room.h"
#include "runner/assets/sprite.h"
#include "tests/builtins/general/resource_fixture.h"

namespace resource_room_builtins_test {

namespace {

using namespace general;

// Room indices follow the order of these lines: "first" is 0 and "second" is 1. The tests below
// count on 2 being the next free index and on 5, 7 and 9 naming no room.
constexpr const char* kRooms = R"(object thing
room first
room second
)";

using RoomBuiltins = ResourceBuiltinsTest;

// Covers three kinds of slot: one that was set, one outside the range a room has, and one in a
// room that does not exist. The snippets are built as text first, so that one setup can be put in
// front of several reads of the array in local "a".
TEST_F(RoomBuiltins, ViewportsCamerasAndMissingSlots)
{
    // Viewport 8 of an existing room still gives an array of full length, so game code can index
    // the result without testing it first. Only its contents, 0 in the elements read here, show
    // that nothing was there.
    const std::string viewport = Call("room_get_viewport", {Int32(0), Int32(8)}) + SetLocal("a");
    // The array comes back in the order of the setter's arguments after the room and view: the
    // flag first, then the four numbers. Element 0 is therefore the flag as 1, element 1 is the 1
    // passed next, and element 4 is the final 4.
    const std::string view0 = Do("room_set_viewport", {Int32(0), Int32(0), Bool(true), Int32(1), Int32(2), Int32(3),
                                                       Int32(4)}) +
                              Call("room_get_viewport", {Int32(0), Int32(0)}) + SetLocal("a");
    const auto v = Texts(kRooms, {
                                     viewport + Call("array_length_1d", {Local("a")}),
                                     viewport + Element("a", 0),
                                     viewport + Element("a", 4),
                                     view0 + Element("a", 0),
                                     view0 + Element("a", 1),
                                     view0 + Element("a", 4),
                                     Call("room_get_viewport", {Int32(7), Int32(0)}) + SetLocal("a") +
                                         Element("a", 3),
                                     Call("room_get_camera", {Int32(0), Int32(8)}),
                                     Call("room_get_camera", {Int32(0), Int32(1)}),
                                     Do("room_set_camera", {Int32(0), Int32(1), Int32(7)}) +
                                         Call("room_get_camera", {Int32(0), Int32(1)}),
                                 });
    // The values pair up with the snippets above by position, so a snippet added in the middle
    // needs its result at the same place here. For cameras -1 means both a slot outside the range
    // and an existing slot with no camera set; slot 1 goes from -1 to 7 once it is assigned.
    EXPECT_EQ(v, (std::vector<std::string>{"5", "0", "0", "1", "1", "4", "0", "-1", "-1", "7"}));
}

TEST_F(RoomBuiltins, TablesTilesAndInstances)
{
    // The entries build on each other and their order matters. room_add takes index 2, which the
    // name lookup after it reads, and the later room_duplicate therefore gets 3. The instance is
    // added to room 1 before that room is duplicated, so the copy has it too.
    const auto v = Sequence(kRooms, {
                                        Call("room_exists", {Int32(1)}),
                                        Call("room_get_name", {Int32(1)}),
                                        Call("room_name", {Int32(5)}),
                                        Call("room_add"),
                                        Call("room_get_name", {Int32(2)}),
                                        Call("room_duplicate", {Int32(9)}),
                                        Call("room_tile_add", {Int32(0), Int32(3), Int32(0), Int32(0), Int32(16),
                                                               Int32(16), Int32(0), Int32(0), Int32(0)}),
                                        Call("room_tile_add_ext", {Int32(9), Int32(3), Int32(0), Int32(0), Int32(16),
                                                                   Int32(16), Int32(0), Int32(0), Int32(0), Num(1),
                                                                   Num(1), Num(0.5)}),
                                        Call("room_instance_add", {Int32(9), Num(1), Num(2), Int32(0)}),
                                        Call("room_instance_add", {Int32(1), Num(10.7), Num(20), Int32(0)}),
                                        Call("room_assign", {Int32(0), Int32(9)}),
                                        Do("room_set_caption", {Int32(1), Str("Hello")}) +
                                            Do("room_set_width", {Int32(1), Int32(320)}) +
                                            Do("room_set_code", {Int32(1), Str("x = 1;")}) +
                                            Do("room_set_background_colour", {Int32(1), Int32(255), Bool(false)}) +
                                            Call("room_duplicate", {Int32(1)}),
                                        Call("room_instance_clear", {Int32(1)}),
                                    });
    // Calls that would give a new index or id answer -1 when they fail, while room_assign answers
    // 0. The failed duplicate of room 9 uses up no index, or the later copy of room 1 would be 4
    // instead of 3.
    EXPECT_EQ(v, (std::vector<std::string>{"1", "second", "<undefined>", "2", "__newroom2", "-1", "-1", "-1", "-1",
                                           "100001", "0", "3", "0"}));
    // Two reports come from the two tile calls. The second call names a missing room as well as a
    // missing background, and it is still the background that gets reported.
    EXPECT_EQ(Occurrences("Background does not exist."), 2u) << console.Text();
    EXPECT_EQ(Occurrences("Error assigning a room."), 1u);
    const CRoom* room = Room_Get(1);
    ASSERT_NE(room, nullptr);
    // The clear at the end of the sequence has already run by now, so the single record expected
    // here also pins that room_instance_clear leaves this list as it was.
    ASSERT_EQ(room->m_instanceRecords->size(), 1u);
    // The position is cut to a whole number and not rounded: 10.7 is kept as 10, where rounding
    // would give 11.
    EXPECT_EQ(room->m_instanceRecords->back().x, 10);
    // The record carries the same id that room_instance_add gave back to the game code.
    EXPECT_EQ(room->m_instanceRecords->back().id, 100001);
    // The copy takes the edited definition.
    const CRoom* copy = Room_Get(3);
    // Index 3 is the value room_duplicate returned in the sequence, so this check fails first if
    // the numbering of new rooms changes.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_caption, "Hello");
    EXPECT_EQ(copy->m_width, 320);
    EXPECT_EQ(copy->m_creationCodeText, "x = 1;");
    // Colour and flag are kept apart: passing false as the last argument still stores the 255 and
    // only turns the showing off.
    EXPECT_EQ(copy->m_colour, 255u);
    EXPECT_FALSE(copy->m_showColour);
    // The copy was made after the instance was added, so it starts with one record of its own.
    EXPECT_EQ(copy->m_instanceRecords->size(), 1u);
}

// Needs no loaded game: the conversion is a plain function and the tiles go into a room that lives
// on the stack.
TEST(RoomTiles, ColourWordOfTheAlpha)
{
    // Alpha fills the top byte and the lower three bytes stay FF. The alpha is held to 0..1 first,
    // so 2.0 gives FF and -1.0 gives 00. The product is cut, not rounded: 0.5 * 255 = 127.5
    // becomes 127, which is 7F.
    const std::pair<float, uint32_t> cases[] = {
        {0.5f, 0x7FFFFFFFu}, {2.0f, 0xFFFFFFFFu}, {-1.0f, 0x00FFFFFFu}, {1.0f, 0xFFFFFFFFu}, {0.0f, 0x00FFFFFFu}};
    for (auto [alpha, word] : cases) EXPECT_EQ(RoomTile_ColourWord(alpha), word) << alpha;
    CRoom room;
    // The first id is remembered instead of being compared with a fixed number; the test only asks
    // that the next tile gets the id that follows it.
    const int32_t first = room.AddTileData(3, 0, 0, 16, 16, 5, 6, 100, 2.0f, 3.0f, RoomTile_ColourWord(0.5f));
    EXPECT_EQ(room.AddTileData(3, 0, 0, 16, 16, 5, 6, 100, 1.0f, 1.0f, 0xFFFFFFFFu), first + 1);
    // Fatal on purpose, since the lines below index into the vector.
    ASSERT_EQ(room.m_tileRecords.size(), 2u);
    EXPECT_EQ(room.m_tileRecords[0].colour, 0x7FFFFFFFu);
    EXPECT_EQ(room.m_tileRecords[0].xScale, 2.0f);
}

// Assets found by name in the order of their kinds: objects come before
// scripts for the index, timelines before rooms; the type search starts
// with objects.
constexpr const char* kAssets = R"(object plain
object shared
timeline tl
script shared body
script scr_only body
room tl
room room_only
code body
push.i 0
conv.i.v
ret.v
end
)";

using AssetBuiltins = ResourceBuiltinsTest;

// Each name is looked up twice, for its index and for its type, because an index alone can be
// ambiguous. "tl" is timeline 0 and also room 0, so only the type tells which of the two was
// found.
TEST_F(AssetBuiltins, IndexAndTypeByName)
{
    // A built-in constant that names no asset.
    Code_Constant_InitBuiltins();
    const auto v = Texts(kAssets, {
                                      Call("asset_get_index", {Str("shared")}),
                                      Call("asset_get_type", {Str("shared")}),
                                      Call("asset_get_index", {Str("tl")}),
                                      Call("asset_get_type", {Str("tl")}),
                                      Call("asset_get_index", {Str("scr_only")}),
                                      Call("asset_get_type", {Str("scr_only")}),
                                      Call("asset_get_index", {Str("room_only")}),
                                      Call("asset_get_type", {Str("room_only")}),
                                      Call("asset_get_index", {Str("c_red")}),
                                      Call("asset_get_type", {Str("c_red")}),
                                      Call("asset_get_index", {Str("nothing")}),
                                      Call("asset_get_type", {Str("nothing")}),
                                  });
    // "shared" is object 1 and script 0, and the pair 1, 0 shows that the object wins both
    // searches. "tl" gives type 8 where "room_only" gives 3, so the timeline was found first.
    // "c_red" gives the constant's value 255 as its index but -1 as its type, and a wholly unknown
    // name gives -1 for both.
    EXPECT_EQ(v, (std::vector<std::string>{"1", "0", "0", "8", "1", "6", "1", "3", "255", "-1", "-1", "-1"}));
}

using TextureBuiltins = ResourceBuiltinsTest;

// Sprite 0 is a bitmap sprite of two frames, sprite 1 a skeleton sprite.
// Sprite 0 has two frames, sprite 1 is a skeleton sprite.
constexpr const char* kSprites = "sprite spr_bitmap frames 2\nsprite spr_skeleton skeleton\n";

// Writes code that builds an array in local "a" from snippets that each push one element, so an
// array can mix numbers and strings. The caller appends the call that reads the local. A second
// use within the same snippet would replace the first array.
std::string ArrayOf(const std::vector<std::string>& elements)
{
    // The array is created at its final length, and the loop then fills in every index from 0
    // upwards.
    std::string text = Call("array_create", {Int32(static_cast<int32_t>(elements.size()))}) + SetLocal("a");
    for (size_t i = 0; i < elements.size(); ++i)
        text += Do("array_set", {Local("a"), Int32(static_cast<int32_t>(i)), elements[i]});
    return text;
}

TEST_F(TextureBuiltins, PrefetchAndFlushOfSprites)
{
    // The mixed array puts a string between a good index and a missing one, to show that a wrong
    // type is reported and skipped while the walk goes on to 99. The array with a second row is
    // refused as a whole before its entries count.
    const auto v = Sequence(kSprites, {
                                    Call("sprite_prefetch", {Int32(5)}),
                                    Call("sprite_prefetch", {Int32(1)}),
                                    Call("sprite_prefetch", {Int32(0)}),
                                    Call("sprite_flush", {Int32(0)}),
                                    ArrayOf({Num(0), Str("x"), Num(99)}) +
                                        Call("sprite_prefetch_multi", {Local("a")}),
                                    Call("array_create", {Int32(1)}) + SetLocal("a") +
                                        Do("array_set_2D", {Local("a"), Num(1), Num(0), Num(5)}) +
                                        Call("sprite_prefetch_multi", {Local("a")}),
                                    Call("sprite_flush_multi", {Int32(3)}),
                                    ArrayOf({Num(1), Num(77)}) + Call("sprite_flush_multi", {Local("a")}),
                                    Call("background_prefetch", {Int32(0)}),
                                    ArrayOf({Num(2)}) + Call("background_flush_multi", {Local("a")}),
                                });
    // A missing sprite or background answers 0, just like a successful call, so only the console
    // text tells them apart. The -1 is kept for skeleton sprites and for parameters that are not a
    // usable array.
    EXPECT_EQ(v, (std::vector<std::string>{"0", "-1", "0", "0", "0", "-1", "-1", "-1", "0", "0"}));
    for (const char* line : {
             "sprite_prefetch: Sprite id 5 not found\n",
             "sprite_prefetch: not supported for vector sprites (sprite id 1)\n",
             "sprite_prefetch_multi: array entry 1 has wrong type\n",
             "sprite_prefetch_multi: Sprite id 99 not found\n",
             "sprite_prefetch_multi: array parameter invalid\n",
             "sprite_flush_multi: parameter should be array of sprite indices\n",
             "sprite_flush_multi: not supported for vector sprites (sprite id 1)\n",
             "background_prefetch: Background id 0 not found\n",
             "background_flush_multi: Background id 2 not found\n",
         })
        EXPECT_EQ(Occurrences(line), 1u) << line << console.Text();
    // The vector sprite ends the array form before the later entries.
    EXPECT_EQ(Occurrences("Sprite id 77 not found"), 0u);
}

// A flush releases the device objects of the page texture that a game-data
// sprite's frames lie on.
TEST_F(TextureBuiltins, SpriteFlushReleasesTheFramesPageTexture)
{
    // The result is not looked at. Running a snippet loads the game text, which has to happen
    // before Sprite_Data can find the sprite.
    Sequence(kSprites, {Call("sprite_exists", {Int32(0)})});
    const CSprite* sprite = Sprite_Data(0);
    ASSERT_NE(sprite, nullptr);
    // The cast below holds only for sprites whose frames are page entries, hence the fatal check
    // ahead of it.
    ASSERT_TRUE(sprite->UsesDataEntries());
    const auto* entry = reinterpret_cast<const TPageEntry*>(sprite->GetTexture(1));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(Texture_Valid(entry->texture));
    GR_Texture* page = Texture_Get(entry->texture);
    // Stands for an upload to the device. The texture holds the pointer from here on and the flush
    // has to let go of it, so the test does not delete it.
    page->objects = new GR_TextureObjects;

    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("sprite_flush", &id));
    // Starts at -1 so that the 0 expected afterwards must have been written by the builtin.
    RValue result = RValue_Real(-1.0);
    RValue arg = RValue_Real(0.0);
    ASSERT_TRUE(Builtin_Call(id, result, nullptr, nullptr, 1, &arg));
    EXPECT_EQ(result.val, 0.0);
    EXPECT_EQ(page->objects, nullptr);
    // Only the device objects go; the texture slot itself stays valid, so the page remains usable
    // for the frames on it.
    EXPECT_TRUE(Texture_Valid(entry->texture));
}

TEST_F(TextureBuiltins, SpriteSpeedAndSpeedType)
{
    const auto v = Sequence(kSprites, {
                                    Call("sprite_get_speed", {Int32(0)}),
                                    Call("sprite_get_speed_type", {Int32(0)}),
                                    Call("sprite_set_speed", {Int32(0), Num(2.25), Int32(1)}),
                                    Call("sprite_get_speed", {Int32(0)}),
                                    Call("sprite_get_speed_type", {Int32(0)}),
                                    Call("sprite_get_speed", {Int32(7)}),
                                    Call("sprite_get_speed_type", {Int32(7)}),
                                    Call("sprite_set_speed", {Int32(7), Num(1), Int32(1)}),
                                });
    // The first two values are those of a sprite whose data names no speed: 30 with type 0. After
    // the set call both the fraction 2.25 and type 1 read back. For the missing sprite the getters
    // give -1 and the setter gives 0, each with one report, which makes the three counted below.
    EXPECT_EQ(v, (std::vector<std::string>{"30", "0", "0", "2.25", "1", "-1", "-1", "0"}));
    EXPECT_EQ(Occurrences("Sprite id 7 not found\n"), 3u) << console.Text();
}

} // namespace

} // namespace resource_room_builtins_test
