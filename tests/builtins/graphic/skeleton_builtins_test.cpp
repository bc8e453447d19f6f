// The skeleton builtins and the texture global scale and UV builtins called
// by game code: a game made by the builder with a small skeleton sprite,
// loaded through the real loader; each case runs on the interpreter as the
// code of an instance that shows the skeleton (or a bitmap sprite), and
// what is drawn is read from the pending vertex batch.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/objects/instance.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/builtins/graphic/skeleton_builtins.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/texture_handles.h"
#include "runner/assets/skeleton_sprite.h"
#include "tests/builtins/graphic/drawing_fixture.h"
#include "tools/gamedata/skeleton_writer.h"

namespace skeleton_builtins_test {

namespace {

using namespace drawing;

// The values are the positions of the AddSprite calls in SkeletonGame below, so a sprite inserted
// or moved there must be matched here.
constexpr int kBlock = 0, kTrimmed = 1, kDoll = 2, kHollow = 3;

// Fills only the slot, the name and the type; sizes, path and vertices keep the struct's defaults
// until the caller sets those its type needs.
gamedata::SkeletonAttachmentInfo Attach(const char* slot, const char* name, const char* type = "region")
{
    gamedata::SkeletonAttachmentInfo a;
    a.slot = slot;
    a.name = name;
    a.type = type;
    return a;
}

// A root with an arm 10 to the right; slots: a 10 x 20 body region, a
// 10 x 10 hit box (both on the root) and an empty spare. Skins "default"
// (body, hit box, and a 16 x 4 "wide" body not shown at first) and "alt"
// (a 4 x 4 body). "wave" turns the
// arm 90 degrees in 1 s (30 frames at 30 a second), "rest" lasts 0.5 s.
gamedata::SkeletonInfo Doll()
{
    // The numbers here come back in the expectations of many cases: sizes in the drawing cases,
    // key times in the durations, and names and their order in the lists.
    gamedata::SkeletonInfo s;
    // The arm's offset of 10 is what the "bone data" case reads back under "x", and "root" is what
    // it reads under "parent".
    s.bones = {{"root", "", 0, 0, 0, 0, 1, 1}, {"arm", "root", 5, 10, 0, 0, 1, 1}};
    // The third text is the attachment a slot shows at the start. "spare" names none, so its
    // attachment reads as an empty text, while the slot list reports "(none)" for it.
    s.slots = {{"body", "root", "body", {}}, {"hit", "root", "hitbox", {}}, {"spare", "root", "", {}}};
    gamedata::SkeletonAttachmentInfo body = Attach("body", "body");
    body.width = 10, body.height = 20;
    gamedata::SkeletonAttachmentInfo hit = Attach("hit", "hitbox", "boundingbox");
    // Four corners as x, y pairs, each 5 from the root. With the root at 0, 0 they give the
    // minimum -5, -5 and the maximum 5, 5 that the bounds case expects.
    hit.vertices = {-5, -5, 5, -5, 5, 5, -5, 5};
    // It has the same slot and name as the default skin's body, so after a change to "alt" the
    // slot still answers "body". Only the width, 4 instead of 10, tells the two apart.
    gamedata::SkeletonAttachmentInfo other = Attach("body", "body");
    other.path = "other";
    other.width = other.height = 4;
    // A second choice for the same slot, found by its name in the default skin. It borrows the
    // page region "body", so the page needs no third region.
    gamedata::SkeletonAttachmentInfo wide = Attach("body", "wide");
    wide.path = "body";
    wide.width = 16, wide.height = 4;
    s.skins = {{"default", {body, hit, wide}}, {"alt", {other}}};
    gamedata::SkeletonAnimationInfo wave;
    wave.name = "wave";
    // The keys are time and angle: 0 degrees at 0 s and 90 at 1 s. The last key's time gives the
    // length, so 1 s at 30 frames a second makes the 30 frames a case expects.
    wave.bones = {{"arm", "rotate", {{0, 0}, {1, 90}}, {}}};
    gamedata::SkeletonAnimationInfo rest;
    rest.name = "rest";
    // Both keys hold 0 degrees, so this animation moves nothing. It is there for its length of 0.5
    // s and as a second name to switch to.
    rest.bones = {{"arm", "rotate", {{0, 0}, {0.5f, 0}}, {}}};
    s.animations = {wave, rest};
    // The page is 16 x 16 with two 8 x 8 regions, one above the other. The names must match the
    // attachments' paths, or the attachments' names where no path is set.
    s.pages = {{"doll.png", 16, 16, {{"body", 0, 0, 8, 8}, {"other", 0, 8, 8, 8}}}};
    s.image = GameDataBuilder::PngImage(16, 16, std::vector<uint8_t>(16 * 16 * 4, 0xFF));
    s.imageWidth = s.imageHeight = 16;
    return s;
}

// A 64 x 32 page; sprite 0 an 8 x 8 block at (0, 0); sprite 1 a frame
// trimmed to the 6 x 7 pixels at (2, 1) of its 10 x 10, lying at (40, 8);
// sprite 2 the doll; sprite 3 a skeleton sprite without skeleton data.
GameDataBuilder SkeletonGame()
{
    GameDataBuilder b;
    b.Header().major = 2;
    // The frame counts of the animation cases rest on this speed: a 1 s animation has 30 frames
    // only at 30 a second.
    b.Header().gameSpeed = 30;
    b.AddTexture(GameDataBuilder::RawImage(64, 32, std::vector<uint8_t>(64 * 32 * 4, 0xFF)));
    gamedata::SpriteInfo block;
    block.name = "spr_block";
    block.width = block.height = 8;
    gamedata::TexturePageEntryInfo e;
    e.width = e.height = e.cropWidth = e.cropHeight = e.fullWidth = e.fullHeight = 8;
    block.frames.push_back(b.AddTexturePageEntry(e));
    b.AddSprite(block);
    gamedata::SpriteInfo trimmed;
    trimmed.name = "spr_trimmed";
    trimmed.width = trimmed.height = 10;
    trimmed.xOrigin = 3;
    // The source of the UV numbers in TextureUVsOfLiveRegionsOnly. On the 64 x 32 page the left
    // edge is 40 / 64 and the right (40 + 6) / 64, the top 8 / 32 and the bottom (8 + 7) / 32; the
    // kept shares of the full frame are 6 / 10 and 7 / 10.
    gamedata::TexturePageEntryInfo t;
    t.x = 40;
    t.y = 8;
    t.width = t.cropWidth = 6;
    t.height = t.cropHeight = 7;
    t.xOffset = 2;
    t.yOffset = 1;
    t.fullWidth = t.fullHeight = 10;
    trimmed.frames.push_back(b.AddTexturePageEntry(t));
    b.AddSprite(trimmed);
    gamedata::SpriteInfo doll;
    doll.name = "spr_doll";
    doll.extended = true;
    doll.kind = SPRITE_KIND_SKELETON;
    doll.kindData = gamedata::SkeletonPayload(Doll());
    b.AddSprite(doll);
    gamedata::SpriteInfo hollow;
    hollow.name = "spr_hollow";
    hollow.extended = true;
    hollow.kind = SPRITE_KIND_SKELETON;
    // The sprite has the skeleton kind but a payload of zeros only, so it passes a test of the
    // kind and still has nothing to draw or list.
    hollow.kindData = std::vector<uint8_t>(24, 0);
    b.AddSprite(hollow);
    return b;
}

// What a case answers: a number, a text, or (with a bitmap sprite) a string
// value without text.
struct Answer {
    enum Kind { Number, Text } kind;
    double number = 0;
    const char* text = "";
};
// N and T fill the field that matches the kind and leave the other neutral. The text is held as a
// bare pointer, so it must outlive the table of cases, as the string literals used here do.
Answer N(double n) { return {Answer::Number, n, ""}; }
Answer T(const char* t) { return {Answer::Text, 0, t}; }

// The kind is compared before the content, so a right number of another kind fails too. The ASSERT
// leaves only this helper: after a wrong kind the content is skipped, but the caller's loop goes
// on to its remaining checks.
void ExpectAnswer(const RValue& v, const Answer& a)
{
    if (a.kind == Answer::Number) {
        ASSERT_EQ(RValue_Kind(&v), VALUE_REAL) << ValueText(v);
        EXPECT_DOUBLE_EQ(v.val, a.number);
    } else {
        ASSERT_EQ(RValue_Kind(&v), VALUE_STRING);
        EXPECT_EQ(ValueText(v), a.text);
    }
}

// Joins two pieces of code that each leave a value. The pop between them drops the first value, so
// the case answers with the second one, which shows what the first call changed.
std::string Then(const std::string& first, const std::string& second) { return first + "popz.v\n" + second; }

class SkeletonBuiltins : public DrawingBuiltinsTest {
protected:
    void TearDown() override
    {
        // The scale is a global that outlives the fixture. Left at 64 by TextureGlobalScale, it
        // would shrink the images decoded by tests that run later in the same process.
        g_ImageDecode.textureGlobalScale = 1;
        DrawingBuiltinsTest::TearDown();
    }
    // The instance shows the sprite with a fresh skeleton state (made on
    // first use) at image 3.
    void Show(int sprite)
    {
        // The old state is retired before its pointer is cleared, so tracks, skin, slots and
        // run-time attachments changed by one case do not reach the next.
        Skeleton_Retire(self->m_pSkeleton);
        self->m_pSkeleton = nullptr;
        self->m_SpriteIndex = sprite;
        // Any value but 0 would do: a builtin that restarts the image leaves 0, one that does not
        // leaves 3, and the cases tell them apart by that.
        self->m_ImageIndex = 3;
    }
    // Asks the instance for its state, which is made here if the case has not made one. Call it
    // only while the doll is shown, and again after each Show, since Show retires the state an
    // earlier reference pointed to.
    CSkeletonInstance& State()
    {
        CSkeletonInstance* state = self->GetSkeletonInstance();
        EXPECT_NE(state, nullptr);
        return *state;
    }
};

// One row of AnimationsOnTracks: the code to run, its answer, and what the skeleton and the
// instance must look like afterwards.
struct Case {
    const char* what;
    std::string body;
    Answer answer;
    // After the case (with the doll): image_index, track 0's animation, the
    // number of tracks; a console text when one is expected.
    double imageIndex;
    // An empty text means that track 0 exists but plays nothing, as after a clear.
    const char* track0;
    // The length of the track list, not the number of tracks playing: clearing track 0 leaves it
    // at 1, and setting only track 1 raises it to 2.
    int tracks;
    // Null is an expectation as well: the case must then add no WARNING to the console.
    const char* console = nullptr;
};

// All bodies are loaded as one game, and body i is run for case i. Show before each run gives
// every case a fresh doll, whose track 0 starts with "wave", so the order of the rows does not
// affect their tracks.
TEST_F(SkeletonBuiltins, AnimationsOnTracks)
{
    const auto set = [](const char* name) { return Call("skeleton_animation_set", {Str(name)}); };
    const auto setExt = [](const char* name, int track) {
        return Call("skeleton_animation_set_ext", {Str(name), Int32(track)});
    };
    const auto getExt = [](int track) { return Call("skeleton_animation_get_ext", {Int32(track)}); };
    // Setting track 0 restarts image_index at 0; other tracks leave it at 3.
    // skeleton_animation_set falls back to the first animation, "wave", for an unknown or empty
    // name and still answers 1. For set_ext the track must lie from 0 to kSkeletonMaxTracks - 1:
    // just outside either end it answers -1 and the tracks stay as they were, while the last
    // allowed track grows the list to its full length.
    const std::vector<Case> cases = {
        {"set by name", set("rest"), N(1), 0, "rest", 1},
        {"set an unknown name", set("nope"), N(1), 0, "wave", 1},
        {"set without a name picks the first", Then(set("rest"), set("")), N(1), 0, "wave", 1},
        {"set_ext on track 1", Then(setExt("rest", 1), getExt(1)), T("rest"), 3, "wave", 2},
        {"set_ext result on track 1", setExt("rest", 1), N(1), 3, "wave", 2},
        {"set_ext on track 0", setExt("rest", 0), N(1), 0, "rest", 1},
        {"set_ext with an empty name off track 0", setExt("", 2), N(1), 3, "wave", 1},
        {"set_ext on track -1", setExt("rest", -1), N(-1), 3, "wave", 1},
        {"set_ext on the last track allowed", setExt("rest", kSkeletonMaxTracks - 1), N(1), 3, "wave",
         kSkeletonMaxTracks},
        {"set_ext past the track bound", setExt("rest", kSkeletonMaxTracks), N(-1), 3, "wave", 1},
        {"get", Call("skeleton_animation_get"), T("wave"), 3, "wave", 1},
        {"get_ext -1", getExt(-1), T(""), 3, "wave", 1},
        {"get_ext past the tracks", getExt(4), T(""), 3, "wave", 1},
        {"duration", Call("skeleton_animation_get_duration", {Str("rest")}), N(0.5), 3, "wave", 1},
        {"duration of an unknown name", Call("skeleton_animation_get_duration", {Str("nope")}), N(0), 3, "wave", 1,
         "WARNING: Could not find animation \"nope\"\n"},
        {"frames", Call("skeleton_animation_get_frames", {Str("wave")}), N(30), 3, "wave", 1},
        {"frames of an unknown name", Call("skeleton_animation_get_frames", {Str("nope")}), N(0), 3, "wave", 1,
         "WARNING: Could not find animation \"nope\"\n"},
        {"clear track 0", Then(Call("skeleton_animation_clear", {Int32(0)}), Call("skeleton_animation_get")), T(""), 3,
         "", 1},
        {"clear a track past the tracks", Call("skeleton_animation_clear", {Int32(5)}), N(0), 3, "wave", 1},
        {"set and get a frame",
         Then(Call("skeleton_animation_set_frame", {Int32(0), Num(15)}),
              Call("skeleton_animation_get_frame", {Int32(0)})),
         N(15), 3, "wave", 1},
        {"mix with an unknown name", Call("skeleton_animation_mix", {Str("wave"), Str("nope"), Num(1)}), N(1), 3,
         "wave", 1},
    };
    std::vector<std::string> bodies;
    for (const Case& c : cases) bodies.push_back(c.body);
    Load(SkeletonGame(), bodies);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        Show(kDoll);
        // The console text builds up over the whole loop, so each case is judged by what it adds
        // and not by the total.
        const size_t before = Occurrences("WARNING");
        ExpectAnswer(Run(i), c.answer);
        EXPECT_EQ(self->m_ImageIndex, c.imageIndex);
        EXPECT_STREQ(State().GetTrackAnimationName(0), c.track0);
        EXPECT_EQ(State().m_pAnimationState->tracksCount(), c.tracks);
        // The count before covers every WARNING, while this one covers the full expected text. The
        // two agree because both cases that expect a warning expect the same text: the first goes
        // from 0 to 1, the second from 1 to 2. A case with a different warning would need its own
        // count.
        if (c.console != nullptr) EXPECT_EQ(Occurrences(c.console), before + 1) << console.Text();
        else EXPECT_EQ(Occurrences("WARNING"), before);
    }
}

// Both calls answer 1, so the result cannot show whether a mix was stored. The test therefore
// reads the stored list: one entry, with the pair in the order it was given and the duration 0.25.
TEST_F(SkeletonBuiltins, MixesAreStoredForKnownPairsOnly)
{
    Load(SkeletonGame(), {Call("skeleton_animation_mix", {Str("wave"), Str("rest"), Num(0.25)}),
                          Call("skeleton_animation_mix", {Str("rest"), Str("nope"), Num(1)})});
    // Shown once for both runs, because the list is checked after them and must hold what the two
    // calls left in the same state.
    Show(kDoll);
    EXPECT_EQ(Run(0).val, 1.0);
    EXPECT_EQ(Run(1).val, 1.0);
    const SpineAnimationStateData* data = State().m_pAnimationStateData;
    ASSERT_EQ(data->mixes.size(), 1u);
    EXPECT_EQ(data->mixes[0].from->name, "wave");
    EXPECT_EQ(data->mixes[0].to->name, "rest");
    EXPECT_FLOAT_EQ(data->mixes[0].duration, 0.25f);
}

// With a bitmap sprite the instance has no skeleton state: every builtin
// answers its starting result, and image_index stays.
TEST_F(SkeletonBuiltins, WithoutASkeletonEachAnswersItsStartingResult)
{
    struct Row {
        std::string body;
        Answer answer;
    };
    // The starting result differs between builtins, 0, -1 or an empty text, and game code can tell
    // them apart. Apart from the missing skeleton the arguments are usable ones, such as a real
    // sprite for the attachment and a new map for the bone calls.
    const std::vector<Row> rows = {
        {Call("skeleton_animation_set", {Str("rest")}), N(0)},
        {Call("skeleton_animation_set_ext", {Str("rest"), Int32(0)}), N(-1)},
        {Call("skeleton_animation_get"), T("")},
        {Call("skeleton_animation_get_ext", {Int32(0)}), T("")},
        {Call("skeleton_animation_get_duration", {Str("rest")}), N(0)},
        {Call("skeleton_animation_get_frames", {Str("rest")}), N(0)},
        {Call("skeleton_animation_clear", {Int32(0)}), N(0)},
        {Call("skeleton_animation_get_frame", {Int32(0)}), N(-1)},
        {Call("skeleton_animation_set_frame", {Int32(0), Int32(4)}), N(0)},
        {Call("skeleton_animation_mix", {Str("wave"), Str("rest"), Num(1)}), N(-1)},
        {Call("skeleton_skin_set", {Str("alt")}), N(-1)},
        {Call("skeleton_skin_get"), T("")},
        {Call("skeleton_attachment_set", {Str("body"), Str("other")}), N(-1)},
        {Call("skeleton_attachment_get", {Str("body")}), T("")},
        {Call("skeleton_attachment_create",
              {Str("a"), Int32(kTrimmed), Int32(0), Int32(0), Int32(0), Int32(1), Int32(1), Int32(0)}),
         N(-1)},
        {Call("skeleton_collision_draw_set", {Bool(true)}), N(-1)},
        {Call("skeleton_bone_data_get", {Str("arm"), Call("ds_map_create")}), N(-1)},
        {Call("skeleton_bone_state_set", {Str("arm"), Call("ds_map_create")}), N(-1)},
        {Call("skeleton_get_num_bounds"), N(0)},
    };
    std::vector<std::string> bodies;
    for (const Row& r : rows) bodies.push_back(r.body);
    Load(SkeletonGame(), bodies);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].body);
        Show(kBlock);
        ExpectAnswer(Run(i), rows[i].answer);
        EXPECT_EQ(self->m_ImageIndex, 3.0f);
        // Asking must not make a state either: a bitmap sprite leaves the pointer null after every
        // builtin in the table.
        EXPECT_EQ(self->m_pSkeleton, nullptr);
    }
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

TEST_F(SkeletonBuiltins, SkinsAttachmentsAndBones)
{
    const auto attachment = [](const char* slot) { return Call("skeleton_attachment_get", {Str(slot)}); };
    // The value is passed as ready code, so a row can give either a name, to pick an attachment
    // the slot knows, or a number, to name a sprite.
    const auto setTo = [](const char* slot, const std::string& value) {
        return Call("skeleton_attachment_set", {Str(slot), value});
    };
    // A prefix that makes a new map and keeps it in the local "m", so the bone rows can pass it to
    // a builtin and then look into it.
    const std::string map = Call("ds_map_create") + SetLocal("m");
    const auto find = [](const char* key) { return Call("ds_map_find_value", {Local("m"), Str(key)}); };
    struct Row {
        const char* what;
        std::string body;
        Answer answer;
        // Checked for every row, so the default of 0 also demands that a refused or purely named
        // change adds no run-time attachment.
        int runtimeAttachments = 0;
    };
    // Positions matter: rows 1 and 17 are run again by number after the loop, so new rows belong
    // at the end. A sprite set twice gives one run-time attachment, since the second call finds
    // the first one's. The bone state row clears the map between writing and reading, so the 7 it
    // finds must come from the bone and not be left over in the map.
    const std::vector<Row> rows = {
        {"the default skin", Call("skeleton_skin_get"), T("default")},
        {"another skin", Then(Call("skeleton_skin_set", {Str("alt")}), Call("skeleton_skin_get")), T("alt")},
        {"its attachment", Then(Call("skeleton_skin_set", {Str("alt")}), attachment("body")), T("body")},
        {"skin_set's result", Call("skeleton_skin_set", {Str("alt")}), N(1)},
        {"a slot's attachment", attachment("body"), T("body")},
        {"an empty slot", attachment("spare"), T("")},
        {"an unknown slot", attachment("nope"), T("")},
        {"set by name", Then(setTo("body", Str("wide")), attachment("body")), T("wide")},
        {"set by a name the slot lacks", Then(setTo("body", Str("hitbox")), attachment("body")), T("body")},
        {"an unknown slot changes nothing", Then(setTo("nope", Int32(kTrimmed)), attachment("body")), T("body")},
        {"set's result with an unknown slot", setTo("nope", Str("wide")), N(1)},
        {"a number that names no sprite empties the slot", Then(setTo("body", Int32(-1)), attachment("body")), T("")},
        {"a sprite becomes an attachment named after it",
         Then(setTo("spare", Int32(kTrimmed)), attachment("spare")), T("spr_trimmed"), 1},
        {"once", Then(Then(setTo("spare", Int32(kTrimmed)), setTo("spare", Int32(kTrimmed))), attachment("spare")),
         T("spr_trimmed"), 1},
        {"create",
         Call("skeleton_attachment_create",
              {Str("patch"), Int32(kTrimmed), Int32(0), Int32(1), Int32(2), Num(2), Num(2), Int32(45)}),
         N(1), 1},
        {"create with a negative subimage",
         Call("skeleton_attachment_create",
              {Str("patch"), Int32(kTrimmed), Int32(-1), Int32(0), Int32(0), Int32(1), Int32(1), Int32(0)}),
         N(-1)},
        {"create from no sprite",
         Call("skeleton_attachment_create",
              {Str("patch"), Int32(77), Int32(0), Int32(0), Int32(0), Int32(1), Int32(1), Int32(0)}),
         N(-1)},
        {"collision drawing on", Call("skeleton_collision_draw_set", {Bool(true)}), N(1)},
        {"bone data", map + Then(Call("skeleton_bone_data_get", {Str("arm"), Local("m")}), find("x")), N(10)},
        {"bone data's parent", map + Then(Call("skeleton_bone_data_get", {Str("arm"), Local("m")}), find("parent")),
         T("root")},
        {"bone data of an unknown bone", map + Call("skeleton_bone_data_get", {Str("leg"), Local("m")}), N(0)},
        {"bone data into no map", Call("skeleton_bone_data_get", {Str("arm"), Int32(99)}), N(0)},
        {"bone state written and read",
         map + Do("ds_map_add", {Local("m"), Str("y"), Int32(7)}) +
             Do("skeleton_bone_state_set", {Str("arm"), Local("m")}) + Do("ds_map_clear", {Local("m")}) +
             Then(Call("skeleton_bone_state_get", {Str("arm"), Local("m")}), find("y")),
         N(7)},
        {"bone data written", map + Do("ds_map_add", {Local("m"), Str("length"), Int32(9)}) +
                                  Call("skeleton_bone_data_set", {Str("arm"), Local("m")}),
         N(1)},
    };
    std::vector<std::string> bodies;
    for (const Row& r : rows) bodies.push_back(r.body);
    Load(SkeletonGame(), bodies);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        Show(kDoll);
        ExpectAnswer(Run(i), rows[i].answer);
        // Read after the run, from the same state the case changed; a new Show would bring the
        // count back to 0.
        EXPECT_EQ(State().m_RuntimeCount, rows[i].runtimeAttachments);
    }
    Show(kDoll);
    // Row 17, "collision drawing on", run again on a fresh doll: its answer of 1 alone does not
    // show that the flag was set.
    Run(17);
    EXPECT_TRUE(State().m_DrawBounds);
    // The skin's own attachment of the body's name is in the slot now.
    Show(kDoll);
    Run(1);
    const SpineSlot* body = SpineSkeleton_FindSlot(State().m_pSkeleton, "body");
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->attachment, nullptr);
    // Both skins name this attachment "body", so the name proves nothing. The width does: 4
    // belongs to "alt", 10 to the default skin. The cast holds because Attach makes a region
    // unless told otherwise.
    EXPECT_EQ(static_cast<const SpineRegionAttachment*>(body->attachment)->width, 4.0f);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

TEST_F(SkeletonBuiltins, BoundsOfTheHitBox)
{
    Load(SkeletonGame(), {Call("skeleton_get_minmax"), Call("skeleton_get_num_bounds"),
                          Call("skeleton_get_bounds", {Int32(0)}), Call("skeleton_get_bounds", {Int32(1)}),
                          Call("skeleton_get_bounds", {Int32(-1)})});
    Show(kDoll);
    // The first of a new state: its bounds held no polygon yet.
    EXPECT_EQ(Numbers(Run(0)), (std::vector<double>{0, 0, 0, 0}));
    // The same call again on the same state now sees the hit box, so the two runs must stay in
    // this order with no Show between them.
    EXPECT_EQ(Numbers(Run(0)), (std::vector<double>{-5, -5, 5, 5}));
    // Only the hit box counts as a polygon; the body is a region and adds none.
    EXPECT_EQ(Run(1).val, 1.0);
    const RValue& polygon = Run(2);
    ASSERT_EQ(RValue_Kind(&polygon), VALUE_ARRAY);
    const RValueArrayRow& row = polygon.pArray->m_rows[0];
    // The row is the number of corners, the attachment's name, then x and y of each corner: 1 + 1
    // + 4 * 2 = 10 values.
    ASSERT_EQ(row.m_length, 10);
    EXPECT_EQ(row.m_values[0].val, 4.0);
    EXPECT_EQ(ValueText(row.m_values[1]), "hitbox");
    // Comparing sizes without signs accepts the corners in any order, since each coordinate of the
    // box is 5 or -5.
    for (int i = 2; i < 10; ++i) EXPECT_EQ(std::fabs(row.m_values[i].val), 5.0) << i;
    // n equal to the polygon count, or negative: [0, ""].
    for (size_t c : {3u, 4u}) {
        const RValue& none = Run(c);
        ASSERT_EQ(RValue_Kind(&none), VALUE_ARRAY);
        ASSERT_EQ(none.pArray->m_rows[0].m_length, 2);
        EXPECT_EQ(none.pArray->m_rows[0].m_values[0].val, 0.0);
        EXPECT_EQ(RValue_Kind(&none.pArray->m_rows[0].m_values[1]), VALUE_STRING);
        EXPECT_EQ(ValueText(none.pArray->m_rows[0].m_values[1]), "");
    }
    // Without a skeleton: zeros and [0, ""].
    Show(kBlock);
    // The state of the doll above already held the box, so zeros here show that nothing of it is
    // carried over to the bitmap sprite.
    EXPECT_EQ(Numbers(Run(0)), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(Run(3).pArray->m_rows[0].m_length, 2);
}

// The line-list vertices waiting in the batch (the 16-byte format).
struct LineVertex {
    float x, y, z;
    uint32_t colour;
};
// Copies the waiting vertices out, so later drawing cannot change the result. It answers an empty
// list when the batch holds another primitive or vertex size, which keeps triangle data from being
// read as lines.
std::vector<LineVertex> PendingLines()
{
    std::vector<LineVertex> out;
    if (g_D3DBatch.kind != kPrimLineList || g_D3DBatch.stride != 16) return out;
    out.resize(static_cast<size_t>(g_D3DBatch.count));
    std::memcpy(out.data(), g_D3DBatch.memory.data(), out.size() * sizeof(LineVertex));
    return out;
}

// Builds the arguments in the order the draw builtins take them. With a skin there are 11: first,
// animation, skin, frame, the five placing values, colour and a closing 1. Without one the skin
// and the closing 1 are left out, which gives the 9 of the collision call.
std::vector<std::string> DrawArgs(int first, const char* animation, const char* skin, double frame, int colour)
{
    std::vector<std::string> a = {Int32(first), Str(animation)};
    if (skin != nullptr) a.push_back(Str(skin));
    a.push_back(Num(frame));
    // The first two are the position, and the "alt" check below measures its corners from (60,
    // 60).
    for (int v : {60, 60, 1, 1, 0}) a.push_back(Int32(v));
    a.push_back(Int32(colour));
    if (skin != nullptr) a.push_back(Int32(1));
    return a;
}

TEST_F(SkeletonBuiltins, DrawingBySpriteTimeAndInstance)
{
    const std::string green = Do("draw_set_colour", {Int32(0x00FF00)});
    // The numbers beside the calls are the ones passed to Run below, so a new call belongs at the
    // end.
    Load(SkeletonGame(), {
                             Call("draw_skeleton", DrawArgs(kDoll, "wave", "default", 0, 0xFFFFFF)),      // 0
                             Call("draw_skeleton", DrawArgs(kBlock, "wave", "default", 0, 0xFFFFFF)),     // 1
                             Call("draw_skeleton", DrawArgs(kHollow, "wave", "default", 0, 0xFFFFFF)),    // 2
                             Call("draw_skeleton_time", DrawArgs(kDoll, "rest", "alt", 0.25, 0xFFFFFF)),  // 3
                             green + Call("draw_skeleton_collision", DrawArgs(kDoll, "wave", nullptr, 0, 0xFF)),  // 4
                             Call("draw_skeleton_instance", DrawArgs(100001, "wave", "default", 0, 0xFFFFFF)),  // 5
                             Call("draw_skeleton_instance", DrawArgs(999, "wave", "default", 0, 0xFFFFFF)),     // 6
                             Call("draw_skeleton_instance", DrawArgs(-4, "wave", "default", 0, 0xFFFFFF)),      // 7
                             Call("draw_skeleton_instance", DrawArgs(100002, "wave", "default", 0, 0xFFFFFF)),  // 8
                         });
    Show(kDoll);
    // Cleared before each measured run, so what is found in the batch comes from that call alone.
    ClearPendingBatch();
    EXPECT_EQ(Run(0).val, -1.0);
    std::vector<BatchVertex> v = PendingVertices();
    // A quad is two triangles of three vertices each, so 6 means exactly one attachment was drawn.
    ASSERT_EQ(v.size(), 6u);  // the body's quad; the hit box is not drawn
    EXPECT_EQ(g_D3DBatch.kind, kPrimTriangleList);
    // Neither a bitmap sprite nor a skeleton sprite without skeleton data
    // draws (the instance shows a bitmap: no state of its own to draw).
    Show(kBlock);
    for (size_t b : {1u, 2u}) {
        ClearPendingBatch();
        EXPECT_EQ(Run(b).val, -1.0);
        EXPECT_EQ(g_D3DBatch.count, 0) << b;
    }
    ClearPendingBatch();
    EXPECT_EQ(Run(3).val, -1.0);
    v = PendingVertices();
    ASSERT_EQ(v.size(), 6u);
    // The "alt" body is 4 x 4, centred on (60, 60).
    for (const BatchVertex& p : v) {
        // Half of the 4 x 4 size lies on each side of the centre, so every corner is 2 away on
        // both axes. The default body, 10 x 20, would give 5 and 10.
        EXPECT_NEAR(std::fabs(p.x - 60), 2, 1e-4);
        EXPECT_NEAR(std::fabs(p.y - 60), 2, 1e-4);
    }
    // The outline takes the draw colour, not the colour argument (red).
    ClearPendingBatch();
    Run(4);
    const std::vector<LineVertex> lines = PendingLines();
    ASSERT_FALSE(lines.empty());
    // The draw colour 0x00FF00 arrives with full alpha in the top byte. Had the argument 0xFF been
    // used, the green byte would be 0.
    for (const LineVertex& l : lines) EXPECT_EQ(l.colour, 0xFF00FF00u);

    // Instances by id: self shows the doll; another shows a bitmap.
    Show(kDoll);
    // draw_skeleton_instance finds its target by id, so self has to be registered before run 5; it
    // is taken out again at the end of the test.
    ASSERT_TRUE(Instance_AddId(self->m_ID, self));
    auto* plain = new CInstance(10, 10, 100002, -1, false);
    plain->m_SpriteIndex = kBlock;
    ASSERT_TRUE(Instance_AddId(plain->m_ID, plain));
    ClearPendingBatch();
    EXPECT_EQ(Run(5).val, -1.0);
    EXPECT_EQ(PendingVertices().size(), 6u);
    ClearPendingBatch();
    // One clear serves all three runs, as none of them may add a vertex. 999 and -4 are not found
    // as instances; 100002 is found but shows a bitmap, which is reported with a different
    // message.
    Run(6);
    Run(7);
    Run(8);
    EXPECT_EQ(g_D3DBatch.count, 0);
    EXPECT_EQ(Occurrences("skeleton_draw_instance: could not find specified instance 999\n"), 1u);
    EXPECT_EQ(Occurrences("skeleton_draw_instance: could not find specified instance -4\n"), 1u);
    EXPECT_EQ(Occurrences("skeleton_draw_instance: specified instance 100002 does not have skeleton data\n"), 1u);
    delete plain;
    Instance_RemoveId(self->m_ID);
}

TEST_F(SkeletonBuiltins, ListsOfAnimationsSkinsAndSlots)
{
    const std::string list = Call("ds_list_create") + SetLocal("l");
    // Every case begins with a new list in the local "l", lets the builtin fill it, and answers
    // with what the last piece reads from it.
    const auto listed = [&](const char* builtin, int sprite, const std::string& then) {
        return list + Do(builtin, {Int32(sprite), Local("l")}) + then;
    };
    const auto at = [](int i) { return Call("ds_list_find_value", {Local("l"), Int32(i)}); };
    // Each entry of the slot list is itself a map, so it is stored in a local before a key is
    // read. Entry 2 is "spare", the slot without an attachment.
    const std::string slotMap = at(2) + SetLocal("m");
    Load(SkeletonGame(), {
                             listed("skeleton_animation_list", kDoll, at(1)),                         // 0
                             listed("skeleton_skin_list", kDoll, Call("ds_list_size", {Local("l")})),  // 1
                             listed("skeleton_skin_list", kDoll, at(1)),                              // 2
                             listed("skeleton_slot_data", kDoll,
                                    slotMap + Call("ds_map_find_value", {Local("m"), Str("attachment")})),  // 3
                             listed("skeleton_slot_data", kDoll,
                                    at(0) + SetLocal("m") + Call("ds_map_find_value", {Local("m"), Str("bone")})),  // 4
                             Call("skeleton_animation_list", {Int32(kDoll), Int32(-1)}),  // 5
                             listed("skeleton_slot_data", kBlock, Int32(0)),            // 6
                             listed("skeleton_skin_list", kTrimmed, Int32(0)),          // 7
                             Call("skeleton_animation_list", {Int32(kDoll), Int32(99)}),  // 8
                             listed("skeleton_animation_list", kHollow, Call("ds_list_size", {Local("l")})),  // 9
                         });
    // Entries keep the order of Doll and count from 0, so index 1 is "rest" after "wave", and
    // "alt" after "default" in the skin list.
    EXPECT_EQ(ValueText(Run(0)), "rest");
    EXPECT_EQ(Run(1).val, 2.0);
    EXPECT_EQ(ValueText(Run(2)), "alt");
    EXPECT_EQ(ValueText(Run(3)), "(none)");
    EXPECT_EQ(ValueText(Run(4)), "root");
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
    // Result -1 after the report.
    struct Refusal {
        size_t c;
        const char* message;
    };
    // Two kinds of refusal: cases 5 and 8 name lists that do not exist, and cases 6 and 7 pass a
    // real list with a bitmap sprite.
    for (const Refusal& r : {Refusal{5, "Data structure with index does not exist."},
                             Refusal{6, "skeleton_slot_map: Sprite is not a Skeleton"},
                             Refusal{7, "skeleton_skin_list: Sprite is not a Skeleton"},
                             Refusal{8, "Data structure with index does not exist."}}) {
        // The error state is reset before each refusal, so one report does not carry over into the
        // next run.
        Error_Reset();
        const size_t before = Occurrences(r.message);
        Run(r.c);
        EXPECT_EQ(Occurrences(r.message), before + 1) << r.message;
    }
    // A skeleton sprite without skeleton data lists nothing and reports nothing.
    Error_Reset();
    // The list's size is read back as 0, so the hollow sprite passes the kind check that refuses
    // bitmap sprites but adds no entry.
    EXPECT_EQ(Run(9).val, 0.0);
    EXPECT_EQ(Occurrences("skeleton_animation_list: Sprite is not a Skeleton"), 0u) << console.Text();
}

TEST_F(SkeletonBuiltins, ShortCallsAreRefused)
{
    // Seven arguments, one short of the eight the builtin takes. The sprite is a valid one, so the
    // number of arguments is the only ground for refusal.
    const std::vector<std::string> create = {Str("patch"), Int32(kTrimmed), Int32(0), Int32(0),
                                             Int32(0),     Int32(1),        Int32(1)};
    std::vector<std::string> instance = DrawArgs(100001, "wave", "default", 0, 0xFFFFFF);
    // Takes the closing argument off the full 11 and leaves 10.
    instance.pop_back();
    Load(SkeletonGame(), {Call("skeleton_attachment_create", create), Call("draw_skeleton_instance", instance)});
    Show(kDoll);
    Run(0);
    EXPECT_TRUE(Reported("DoCall :: Execution Error - skeleton_attachment_create takes 8 argument(s) but was called "
                         "with 7"))
        << console.Text();
    // The refusal comes before any work: no attachment was made from the arguments that were
    // given.
    EXPECT_EQ(State().m_RuntimeCount, 0);
    Error_Reset();
    // With self registered and showing the doll, a full call would draw its quad, so the empty
    // batch below results from the short call and not from a missing instance.
    ASSERT_TRUE(Instance_AddId(self->m_ID, self));
    ClearPendingBatch();
    Run(1);
    EXPECT_TRUE(Reported("DoCall :: Execution Error - draw_skeleton_instance takes 11 argument(s) but was called "
                         "with 10"))
        << console.Text();
    EXPECT_EQ(g_D3DBatch.count, 0);
    Instance_RemoveId(self->m_ID);
}

// Only a live page region handed out to scripts has UVs of its own.
TEST_F(SkeletonBuiltins, TextureUVsOfLiveRegionsOnly)
{
    const std::string uvs = "texture_get_uvs";
    // Keeps the texture value in "t", deletes the background, and only then asks for the UVs. The
    // value itself is unchanged, but its region is gone, so the answer must be that of a whole
    // texture.
    const std::string kept = Call("background_create_colour", {Int32(8), Int32(4), Int32(0xFF00)}) + SetLocal("b") +
                             Call("background_get_texture", {Local("b")}) + SetLocal("t") +
                             Do("background_delete", {Local("b")}) + Call(uvs, {Local("t")});
    const std::string surface = Call("surface_get_texture", {Call("surface_create", {Int32(8), Int32(8)})});
    Load(SkeletonGame(), {
                             Call(uvs, {Call("sprite_get_texture", {Int32(kTrimmed), Int32(0)})}),
                             Call("sprite_get_uvs", {Int32(kTrimmed), Int32(0)}),
                             Call(uvs, {Int32(0)}),
                             Call(uvs, {Int32(20000)}),
                             Call(uvs, {Int32(-1)}),
                             Call(uvs, {surface}),
                             kept,
                             Call(uvs, {Num(1e15)}),
                             Call("background_get_texture",
                                  {Call("background_create_colour", {Int32(8), Int32(4), Int32(0xFF00)})}),
                         });
    // Left, top, right and bottom as shares of the page, then the trim offsets 2 and 1, then the
    // kept shares of the 10 x 10 frame. Both builtins must agree on all eight.
    const std::vector<double> region = {40.0 / 64, 8.0 / 32, 46.0 / 64, 15.0 / 32, 2, 1, 0.6, 0.7};
    EXPECT_EQ(Numbers(Run(0)), region);
    EXPECT_EQ(Numbers(Run(1)), region);
    const std::vector<double> whole = {0, 0, 1, 1, 0, 0, 1, 1};
    // Cases 2 to 7: plain numbers that name no region, a surface's texture, the kept value and a
    // number far out of range. All get the answer for a whole texture and, as checked at the end,
    // none reports an error.
    for (size_t c = 2; c < 8; ++c) EXPECT_EQ(Numbers(Run(c)), whole) << c;
    // A run-time background's texture value is a region of its own while
    // the background lives (the kept value above outlived its region).
    const RValue& live = Run(8);
    EXPECT_EQ(TextureHandle_Resolve(static_cast<double>(live.v64)).kind, TextureArg::Entry);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

// The scale divides the sizes of images decoded after it is set; anything
// but a positive power of two ends the game.
TEST_F(SkeletonBuiltins, TextureGlobalScale)
{
    const std::vector<uint8_t> png = GameDataBuilder::PngImage(8, 6, std::vector<uint8_t>(8 * 6 * 4, 0xFF));
    // Decodes the same 8 x 6 image under the scale in force at the moment of the call. Only the
    // sizes are wanted, so the pixels are freed at once.
    const auto decoded = [&png]() {
        int32_t w = 0, h = 0;
        const uint8_t* pixels = PNG_Decode(png.data(), static_cast<int32_t>(png.size()), &w, &h, true);
        PNG_FreeDecoder(pixels);
        return std::vector<int32_t>{w, h};
    };
    // The 0 after each call gives the code a value to answer with, since Do leaves none.
    Load(SkeletonGame(), {Do("texture_global_scale", {Int32(1)}) + Int32(0),
                          Do("texture_global_scale", {Int32(2)}) + Int32(0),
                          Do("texture_global_scale", {Int32(64)}) + Int32(0)});
    Run(0);
    EXPECT_EQ(g_ImageDecode.textureGlobalScale, 1);
    EXPECT_EQ(decoded(), (std::vector<int32_t>{8, 6}));
    Run(1);
    EXPECT_EQ(g_ImageDecode.textureGlobalScale, 2);
    // Both sides are divided by the scale: 8 / 2 = 4 and 6 / 2 = 3.
    EXPECT_EQ(decoded(), (std::vector<int32_t>{4, 3}));
    Run(2);
    EXPECT_EQ(g_ImageDecode.textureGlobalScale, 64);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();

    // 3 is positive but no power of two; 0 and -2 are not positive.
    for (int bad : {3, 0, -2}) {
        Load(SkeletonGame(), {Do("texture_global_scale", {Int32(bad)}) + Int32(0)});
        // The call ends the process, so it runs in a child process and the loop goes on in this
        // one. The expected text is matched against the child's stderr, which is why the console
        // is echoed there first; the brackets and dots are escaped because the text is a regular
        // expression.
        EXPECT_EXIT((EchoConsoleToStderr(), GameChangedFlag = false, Run(0)), ::testing::ExitedWithCode(1),
                    "texture global scale needs to be a positive power of 2 integer \\(i\\.e\\. 1, 2, 4, 8\\.\\.\\.\\.\\)")
            << bad;
    }
}

} // namespace

} // namespace skeleton_builtins_test
