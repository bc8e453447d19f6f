// The 3D model builtins of older games called by game code: a legacy game
// made by the builder, each case the code of one of its entries run on the
// interpreter. Models are read back from the model table, model files from
// the test's own save and bundle areas, and drawing from the vertex lists a
// model keeps for each texture it was drawn with.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/data/load_save.h"
#include "runner/foundation/error.h"
#include "runner/graphics/model.h"
#include "runner/graphics/png_write.h"
#include "runner/graphics/primitives3d.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "tests/builtins/graphic/drawing_fixture.h"
#include "tests/support/storage_sandbox.h"

namespace model_builtins_test {

namespace {

using namespace drawing;
namespace fs = std::filesystem;

// The texture values a script holds for "none".
constexpr double kNoTexture = -1;

// Fixture for the cases below. Models live in the global table and outlast the game that made
// them, which is what lets a case run script code through Eval and then inspect the result from
// C++ with Model_Get. Models made by one body are there for the later bodies of the same Eval, but
// not for the next Eval, so a case that calls Eval or Exec again has to build its models anew.
class ModelBuiltins : public DrawingBuiltinsTest {
protected:
    // The abort flag is a global, so it is put back before the base class tears down; a value left
    // by one case would otherwise carry over into the next.
    void TearDown() override
    {
        ErrorAbortFlag = false;
        DrawingBuiltinsTest::TearDown();
    }
    // Loads a legacy game with one entry per body and runs them in order;
    // returns their values (numbers).
    std::vector<double> Eval(const std::vector<std::string>& bodies)
    {
        // Models outlive a game's code; each case starts with none.
        Model_FreeAll();
        Load(DrawingGame(1), bodies);
        std::vector<double> out;
        // Body i becomes entry i, and the entries run in order, so a later body may rely on what
        // an earlier one made. Just the numeric value is kept, which is why a body made of
        // statements has to end in a value such as Int32(0).
        for (size_t i = 0; i < bodies.size(); ++i) out.push_back(Run(i).val);
        return out;
    }
    // Runs the statements as one entry for their effect.
    void Exec(const std::string& statements) { Eval({statements + Int32(0)}); }

    // Game code names a model by its plain index in the table. Since Eval empties the table first,
    // Model(0) is the first model the bodies create and Model(1) the second.
    static std::string Model(int32_t m) { return Int32(m); }
    // A text model file of the given commands (kind and ten values each).
    static std::string ModelFile(const std::vector<std::string>& lines)
    {
        // The second header line is taken from the number of commands, so header and body agree.
        // One vertex line, for example, gives "100", "1" and then the line itself. Lines end in a
        // bare newline here, while saved files use a carriage return and newline; the loader is
        // given both kinds in the cases below.
        std::string text = "100\n" + std::to_string(lines.size()) + "\n";
        for (const std::string& l : lines) text += l + "\n";
        return text;
    }
    static size_t Commands(int32_t m)
    {
        const C3DModel* model = Model_Get(m);
        // A missing model gives the largest size_t instead of 0, so it can't pass for a model that
        // exists but is empty.
        return model != nullptr ? model->commands.size() : size_t(-1);
    }

    // Made afresh for each test with the fixture. Files written to it stay in place across the
    // several Eval calls of one test, so a case can write its files once and load them in many
    // games.
    StorageSandbox box;
};

TEST_F(ModelBuiltins, CreationReusesDestroyedSlotsAndInvalidModelsAreIgnored)
{
    // Four entries share one table. The first two fill slots 0 and 1. The third frees 0 and gets 0
    // back. The fourth destroys 1 twice, where the second destroy meets an empty slot and must do
    // nothing, and then gets 1 back.
    const std::vector<double> v = Eval({
        Call("d3d_model_create"),
        Call("d3d_model_create"),
        Do("d3d_model_destroy", {Model(0)}) + Call("d3d_model_create"),
        Do("d3d_model_destroy", {Model(1)}) + Do("d3d_model_destroy", {Model(1)}) + Call("d3d_model_create"),
    });
    // A table that just grew would give 2 and 3 for the last two creations.
    EXPECT_EQ(v, (std::vector<double>{0, 1, 0, 1}));

    // Two models; every builtin that takes one leaves the table as it was
    // for an index that names none, and returns 0.
    const std::vector<std::string> calls = {
        Call("d3d_model_vertex", {Model(99), Num(0), Num(0), Num(0)}),
        Call("d3d_model_vertex", {Model(-1), Num(0), Num(0), Num(0)}),
        Call("d3d_model_primitive_begin", {Model(2), Int32(4)}),
        Call("d3d_model_primitive_end", {Model(99)}),
        Call("d3d_model_block", {Model(99), Num(0), Num(0), Num(0), Num(1), Num(1), Num(1), Num(1), Num(1)}),
        Call("d3d_model_clear", {Model(99)}),
        Call("d3d_model_destroy", {Model(99)}),
        Call("d3d_model_draw", {Model(99), Num(0), Num(0), Num(0), Num(kNoTexture)}),
        Call("d3d_model_save_buffer", {Model(99), Int32(0)}),
    };
    // Model(2) in the list is the first index past a table of two, next to the far index 99 and
    // the negative -1. A new game for each call means that damage done by one call can't hide or
    // cause a failure in the next.
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        // Each game starts with its own two models.
        const std::vector<double> r =
            Eval({Do("d3d_model_create") + Do("d3d_model_create") +
                      Do("d3d_model_vertex", {Model(0), Num(1), Num(2), Num(3)}) + Int32(0),
                  calls[i]});
        // r[0] belongs to the setup entry; the call under test is the second entry, so its value
        // is r[1].
        EXPECT_EQ(r[1], 0.0);
        EXPECT_EQ(g_Models.slots.size(), 2u);
        // Model 0 was given one vertex and model 1 none, so a call that fell through to either of
        // them, by adding, clearing or destroying, would change one of these counts.
        EXPECT_EQ(Commands(0), 1u);
        EXPECT_EQ(Commands(1), 0u);
    }
    // Bad indices must also stay silent: the console is searched after all the games have run, so
    // an error from any of the calls above would show here.
    EXPECT_EQ(console.Text().find("ERROR"), std::string::npos) << console.Text();
}

// All the recording calls go to one model, so the command at position n must be the one that case
// n recorded. Kind, value order, integer or float storage and zero filling of unused values are
// then checked from the same table.
TEST_F(ModelBuiltins, EachRecordingBuiltinAppendsOneCommandOfItsKind)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the model
        int32_t kind;
        std::vector<double> values;     // value 1 on; integers where the kind keeps them
    };
    const std::string x = Num(1), y = Num(2), z = Num(3);
    // The values are listed in the order the builtin takes its arguments, not counting the model.
    // Names spelt colour and color must record the same kind. The cone passes 7.6 steps and
    // expects 7, so a fractional count is cut down, not rounded to 8.
    const Case cases[] = {
        {"d3d_model_primitive_begin", {Int32(5)}, kModelBegin, {5}},
        {"d3d_model_primitive_end", {}, kModelEnd, {}},
        {"d3d_model_vertex", {x, y, z}, kModelVertex, {1, 2, 3}},
        // c_red with alpha 0.5: the colour travels as the int 255.
        {"d3d_model_vertex_colour", {x, y, z, Int32(0x0000FF), Num(0.5)}, kModelVertexColour, {1, 2, 3, 255, 0.5}},
        {"d3d_model_vertex_color", {x, y, z, Int32(0xFFFFFF), Num(1)}, kModelVertexColour, {1, 2, 3, 0xFFFFFF, 1}},
        {"d3d_model_vertex_texture", {x, y, z, Num(0.25), Num(0.75)}, kModelVertexTexture, {1, 2, 3, 0.25, 0.75}},
        {"d3d_model_vertex_texture_colour",
         {x, y, z, Num(0.25), Num(0.75), Int32(0x00FF00), Num(0.5)},
         kModelVertexTextureColour,
         {1, 2, 3, 0.25, 0.75, 0x00FF00, 0.5}},
        {"d3d_model_vertex_texture_color",
         {x, y, z, Num(0), Num(1), Int32(7), Num(1)},
         kModelVertexTextureColour,
         {1, 2, 3, 0, 1, 7, 1}},
        {"d3d_model_vertex_normal", {x, y, z, Num(0), Num(0), Num(-1)}, kModelVertexNormal, {1, 2, 3, 0, 0, -1}},
        {"d3d_model_vertex_normal_colour",
         {x, y, z, Num(0), Num(1), Num(0), Int32(0xFF0000), Num(0.25)},
         kModelVertexNormalColour,
         {1, 2, 3, 0, 1, 0, 0xFF0000, 0.25}},
        {"d3d_model_vertex_normal_color",
         {x, y, z, Num(1), Num(0), Num(0), Int32(1), Num(1)},
         kModelVertexNormalColour,
         {1, 2, 3, 1, 0, 0, 1, 1}},
        {"d3d_model_vertex_normal_texture",
         {x, y, z, Num(0), Num(0), Num(1), Num(0.5), Num(0.5)},
         kModelVertexNormalTexture,
         {1, 2, 3, 0, 0, 1, 0.5, 0.5}},
        {"d3d_model_vertex_normal_texture_colour",
         {x, y, z, Num(0), Num(0), Num(1), Num(0.5), Num(0.5), Int32(0x123456), Num(0.75)},
         kModelVertexNormalTextureColour,
         {1, 2, 3, 0, 0, 1, 0.5, 0.5, 0x123456, 0.75}},
        {"d3d_model_vertex_normal_texture_color",
         {x, y, z, Num(0), Num(0), Num(1), Num(1), Num(0), Int32(2), Num(1)},
         kModelVertexNormalTextureColour,
         {1, 2, 3, 0, 0, 1, 1, 0, 2, 1}},
        {"d3d_model_block",
         {Num(0), Num(0), Num(0), Num(4), Num(5), Num(6), Num(2), Num(3)},
         kModelBlock,
         {0, 0, 0, 4, 5, 6, 2, 3}},
        // closed true and 16 steps: ints 1 and 16.
        {"d3d_model_cylinder",
         {Num(0), Num(0), Num(0), Num(1), Num(1), Num(1), Num(1), Num(1), Bool(true), Int32(16)},
         kModelCylinder,
         {0, 0, 0, 1, 1, 1, 1, 1, 1, 16}},
        {"d3d_model_cone",
         {Num(0), Num(0), Num(0), Num(1), Num(1), Num(2), Num(1), Num(1), Bool(false), Num(7.6)},
         kModelCone,
         {0, 0, 0, 1, 1, 2, 1, 1, 0, 7}},
        {"d3d_model_ellipsoid",
         {Num(-1), Num(-1), Num(-1), Num(1), Num(1), Num(1), Num(2), Num(1), Int32(24)},
         kModelEllipsoid,
         {-1, -1, -1, 1, 1, 1, 2, 1, 24}},
        {"d3d_model_wall",
         {Num(0), Num(0), Num(0), Num(10), Num(0), Num(5), Num(1), Num(2)},
         kModelWall,
         {0, 0, 0, 10, 0, 5, 1, 2}},
        {"d3d_model_floor",
         {Num(0), Num(0), Num(0), Num(10), Num(10), Num(0), Num(3), Num(3)},
         kModelFloor,
         {0, 0, 0, 10, 10, 0, 3, 3}},
    };
    // Entry 0 creates the model that the others record into, which shifts the result of case n to
    // results[n + 1].
    std::vector<std::string> bodies = {Call("d3d_model_create")};
    for (const Case& c : cases) {
        std::vector<std::string> args = {Model(0)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        bodies.push_back(Call(c.name, args));
    }
    const std::vector<double> results = Eval(bodies);
    const C3DModel* model = Model_Get(0);
    ASSERT_NE(model, nullptr);
    // Fatal on a mismatch, because the loop below indexes the commands by case number and could
    // run past the end if a call had recorded nothing.
    ASSERT_EQ(model->commands.size(), std::size(cases));
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(results[n + 1], 0.0);
        const C3DModelCommand& got = model->commands[n];
        EXPECT_EQ(got.kind, c.kind);
        for (int32_t k = 0; k < 10; ++k) {
            // All ten values are compared, not just those the builtin was given. A vertex lists
            // three, so values 4 to 10 must be zero, and nothing from an earlier command may show
            // through.
            const double want = size_t(k) < c.values.size() ? c.values[size_t(k)] : 0.0;
            // A command has a float and an integer array, and the kind decides which one holds a
            // given value. For d3d_model_vertex_colour the colour is at k = 3, so i[3] is 255 and
            // f[3] stays 0, while the alpha at k = 4 is read from f[4] as 0.5.
            if (C3DModel_IsIntegerValue(c.kind, k)) {
                EXPECT_EQ(got.i[k], static_cast<int32_t>(want)) << "value " << k + 1;
                EXPECT_EQ(got.f[k], 0.0f) << "value " << k + 1;
            } else {
                EXPECT_FLOAT_EQ(got.f[k], static_cast<float>(want)) << "value " << k + 1;
            }
        }
    }
}

TEST_F(ModelBuiltins, LoadingLooksInTheSaveAreaThenTheBundleAndSaysWhatItCannotFind)
{
    StorageSandbox::Write(box.Bundle() + "/bundled.d3d", ModelFile({"2 1 2 3 0 0 0 0 0 0 0"}));
    StorageSandbox::Write(box.Bundle() + "/both.d3d", ModelFile({"2 1 2 3 0 0 0 0 0 0 0"}));
    // The same name holds three commands here and one in the bundle, so the number of commands
    // after loading tells which area the file came from.
    StorageSandbox::Write(box.Save() + "/both.d3d",
                          ModelFile({"0 4 0 0 0 0 0 0 0 0 0", "3 1 2 3 255 0.5 0 0 0 0 0", "1 0 0 0 0 0 0 0 0 0 0"}));
    // Written by hand, not through ModelFile, because its first line has to be 99 where the helper
    // puts 100.
    StorageSandbox::Write(box.Save() + "/old.d3d", "99\n1\n2 1 2 3 0 0 0 0 0 0 0\n");
    // This file does exist on disk, yet the name that climbs out to it is expected to be reported
    // as not found.
    StorageSandbox::Write(box.Root() + "/outside.d3d", ModelFile({"2 1 2 3 0 0 0 0 0 0 0"}));
    // Model 0 starts with one vertex. A load that fails leaves that count at 1, while the file
    // with the other version number brings it down to 0.
    const std::string create = Do("d3d_model_create") + Do("d3d_model_vertex", {Model(0), Num(9), Num(9), Num(9)});
    struct Case {
        const char* name;
        int32_t model;
        double result;
        size_t commands;  // of model 0 afterwards
        bool reported;
    };
    // The result says whether the file was found, not whether a model was filled: old.d3d and the
    // load into model 99 both return 1. The report on the console goes with a result of 0.
    const Case cases[] = {
        {"bundled.d3d", 0, 1, 1, false},
        {"both.d3d", 0, 1, 3, false},  // the save area's
        // A file of another version is found, but its model is emptied.
        {"old.d3d", 0, 1, 0, false},
        // Found, but the model does not exist: nothing loaded anywhere.
        {"both.d3d", 99, 1, 1, false},
        {"missing.d3d", 0, 0, 1, true},
        {"../outside.d3d", 0, 0, 1, true},
        {"", 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The console text builds up over the whole loop, so the messages are counted before and
        // after instead of being expected to number one.
        const size_t before = Occurrences("d3d_model_load - unable to find file");
        const std::vector<double> r = Eval({create + Call("d3d_model_load", {Model(c.model), Str(c.name)})});
        EXPECT_EQ(r[0], c.result);
        EXPECT_EQ(Commands(0), c.commands);
        // Loading into index 99 must not create that model or grow the table.
        EXPECT_EQ(g_Models.slots.size(), 1u);
        // The newline closes the match, so the message has to end with exactly the name the script
        // passed.
        EXPECT_EQ(Occurrences("d3d_model_load - unable to find file " + std::string(c.name) + "\n"),
                  c.reported ? 1u : 0u);
        // The shorter text counts the message for whatever name, which catches a report that
        // carries a different name from the one asked for.
        EXPECT_EQ(Occurrences("d3d_model_load - unable to find file"), c.reported ? before + 1 : before);
    }
}

// The limit under test is on the full path, not on the name: 1023 bytes fit and 1024 do not. Both
// loading and saving are tried on either side of it.
TEST_F(ModelBuiltins, ANameWhosePathDoesNotFitIsNeitherFoundNorWritten)
{
    // A name of folders whose save-area path is exactly `length` bytes.
    const std::string root = box.Save() + "/";
    // The length is made up of folders of 199 letters and a slash, then a last part of 1 to 200
    // letters, so no single part passes the 255 bytes many file systems allow. With a root of 40
    // bytes and a length of 1023, four folders bring the path to 840 and the last part gets 183
    // letters.
    auto nameOfPath = [&](size_t length) {
        std::string name;
        while (root.size() + name.size() + 200 < length) name += std::string(199, 'd') + "/";
        name += std::string(length - root.size() - name.size(), 'm');
        return name;
    };
    const std::string fits = nameOfPath(1023);
    const std::string tooLong = nameOfPath(1024);
    // Checks that the runner builds the same path as the lambda assumed. Without this the two
    // names might not sit on either side of the limit.
    ASSERT_EQ(LoadSave_SavePath(fits.c_str()).size(), 1023u);
    ASSERT_EQ(LoadSave_SavePath(tooLong.c_str()).size(), 1024u);
    StorageSandbox::Write(root + fits, ModelFile({"2 1 2 3 0 0 0 0 0 0 0"}));
    // Both files are really there, so when the longer one is not found the reason is its length
    // and not its absence.
    StorageSandbox::Write(root + tooLong, ModelFile({"2 1 2 3 0 0 0 0 0 0 0"}));
    const std::string create = Do("d3d_model_create");
    // The second entry loads into the model made by the first.
    const std::vector<double> r = Eval({create + Call("d3d_model_load", {Model(0), Str(fits)}),
                                        Call("d3d_model_load", {Model(0), Str(tooLong)})});
    EXPECT_EQ(r, (std::vector<double>{1, 0}));
    EXPECT_EQ(Occurrences("d3d_model_load - unable to find file " + tooLong + "\n"), 1u);

    // Saving under a name that does not fit makes neither file nor folder.
    const std::string longFolder = tooLong.substr(0, tooLong.find('/'));
    // Both names start with the same folder, so this removes the two files written above. After
    // it, a folder of that name can only come from a save.
    fs::remove_all(root + longFolder);
    Exec(Do("d3d_model_create") + Do("d3d_model_vertex", {Model(0), Num(1), Num(2), Num(3)}) +
         Do("d3d_model_save", {Model(0), Str(tooLong)}));
    EXPECT_FALSE(fs::exists(root + longFolder));
    // The same steps with the name one byte shorter do write a file, which shows that the missing
    // folder above was due to the length. The eight characters read back are the two header lines:
    // 100 and a count of 1, with their line ends.
    Exec(Do("d3d_model_create") + Do("d3d_model_vertex", {Model(0), Num(1), Num(2), Num(3)}) +
         Do("d3d_model_save", {Model(0), Str(fits)}));
    EXPECT_EQ(StorageSandbox::Read(root + fits).substr(0, 8), "100\r\n1\r\n");
}

// The order matters to scripts: the folder is made before the model index is looked at, so a save
// of an invalid model leaves an empty folder behind. A name that leads out of the save area has to
// be turned down before that step.
TEST_F(ModelBuiltins, SavingMakesTheFolderFirstAndWritesOnlyInTheSaveArea)
{
    const std::string save = box.Save();
    const std::string record = Do("d3d_model_create") + Do("d3d_model_block", {Model(0), Num(0), Num(0), Num(0), Num(1),
                                                                                Num(2), Num(3), Num(1), Num(1)});
    // An invalid model still gets its folder, but no file.
    Exec(record + Do("d3d_model_save", {Model(99), Str("first/second/m.d3d")}));
    EXPECT_TRUE(fs::is_directory(save + "/first/second"));
    EXPECT_FALSE(fs::exists(save + "/first/second/m.d3d"));
    // Backslashes name folders too.
    Exec(record + Do("d3d_model_save", {Model(0), Str("win\\dir\\m.d3d")}) +
         Do("d3d_model_save", {Model(0), Str("top.d3d")}));
    // Equal contents show that the name with backslashes ended up in win/dir, and was not taken as
    // one file name with backslashes in it.
    EXPECT_EQ(StorageSandbox::Read(save + "/win/dir/m.d3d"), StorageSandbox::Read(save + "/top.d3d"));
    // Eight characters of header, then the start of the only command's line: its kind comes first,
    // and a block is written as 10.
    EXPECT_EQ(StorageSandbox::Read(save + "/top.d3d").substr(0, 10), "100\r\n1\r\n10");
    // Names that leave the save area make nothing anywhere.
    for (const std::string& name :
         std::vector<std::string>{"../escape/m.d3d", box.Root() + "/escape/m.d3d", "C:/escape/m.d3d"}) {
        SCOPED_TRACE(name);
        Exec(record + Do("d3d_model_save", {Model(0), Str(name)}));
        // The folder is looked for under the sandbox root and, in the next check, beside the save
        // area, since the climbing name and the absolute one would put it in different places.
        EXPECT_FALSE(fs::exists(box.Root() + "/escape"));
        EXPECT_FALSE(fs::exists(fs::path(save).parent_path() / "escape"));
    }
    // What one model saved another loads as it was.
    const std::vector<double> r = Eval({record + Do("d3d_model_vertex_colour", {Model(0), Num(1), Num(2), Num(3),
                                                                                   Int32(0x0000FF), Num(0.5)}) +
                                            Do("d3d_model_save", {Model(0), Str("sub/round.d3d")}) +
                                            Do("d3d_model_create") +
                                            Call("d3d_model_load", {Model(1), Str("sub/round.d3d")})});
    EXPECT_EQ(r[0], 1.0);
    const C3DModel* a = Model_Get(0);
    const C3DModel* b = Model_Get(1);
    ASSERT_EQ(b->commands.size(), 2u);
    for (size_t n = 0; n < 2; ++n) {
        EXPECT_EQ(b->commands[n].kind, a->commands[n].kind);
        // The arrays are compared byte by byte, so the trip through text must give back the same
        // bits, and values a command doesn't use must match as well.
        EXPECT_EQ(std::memcmp(b->commands[n].f, a->commands[n].f, sizeof a->commands[n].f), 0);
        EXPECT_EQ(std::memcmp(b->commands[n].i, a->commands[n].i, sizeof a->commands[n].i), 0);
    }
    // The two models agreeing is not enough, as both could have lost the colour. It follows x, y
    // and z, so it is at index 3, and must be the integer 255.
    EXPECT_EQ(b->commands[1].i[3], 255);
}

// The vertex lists a model keeps for its first texture.
std::vector<uint8_t> CachedVertices(int32_t m)
{
    std::vector<uint8_t> all;
    const C3DModel* model = Model_Get(m);
    // A missing or undrawn model gives an empty vector. A drawn one gives at least the three end
    // marks, so the two can be told apart.
    if (model == nullptr || model->caches.empty()) return all;
    const GR_ModelCache& lists = model->caches[0]->lists;
    for (int32_t list = 0; list < 3; ++list) {
        // Copies the counted vertices and not the whole buffer, so spare room at its end can't
        // affect a comparison. The mark after each list keeps the split visible: two vertices and
        // then one differs from one and then two, though the vertex bytes are the same.
        all.insert(all.end(), lists.vertices[list].begin(),
                   lists.vertices[list].begin() + ptrdiff_t(lists.counts[list]) * ptrdiff_t(sizeof(Graphics_Vertex36)));
        all.push_back(0xEE);  // where one list ends
    }
    return all;
}

TEST_F(ModelBuiltins, AModelPassedThroughABufferDrawsAsBeforeAndLoadingSaysSoEveryTime)
{
    // Seven commands: a strip's begin, four vertices, its end and a cylinder. The vertices are of
    // four different kinds within one strip, so the buffer has to carry mixed layouts and the
    // integers of colour and steps.
    const std::string record =
        Do("d3d_model_create") + Do("d3d_model_primitive_begin", {Model(0), Int32(kPrimTriangleStrip)}) +
        Do("d3d_model_vertex_texture", {Model(0), Num(0), Num(0), Num(0), Num(0), Num(0)}) +
        Do("d3d_model_vertex_colour", {Model(0), Num(8), Num(0), Num(0), Int32(0x00FF00), Num(0.5)}) +
        Do("d3d_model_vertex_normal_texture", {Model(0), Num(0), Num(8), Num(0), Num(0), Num(0), Num(1), Num(0), Num(1)}) +
        Do("d3d_model_vertex", {Model(0), Num(8), Num(8), Num(0)}) + Do("d3d_model_primitive_end", {Model(0)}) +
        Do("d3d_model_cylinder", {Model(0), Num(10), Num(0), Num(0), Num(20), Num(10), Num(5), Num(1), Num(1),
                                  Bool(true), Int32(12)});
    const std::string buffer = Call("buffer_create", {Int32(16), Int32(1), Int32(1)}) + SetLocal("b");
    const std::vector<double> r = Eval({
        record + buffer + Do("d3d_model_save_buffer", {Model(0), Local("b")}) + Do("d3d_model_create") +
            // Model 1 had a command of its own: loading replaces it.
            Do("d3d_model_vertex", {Model(1), Num(5), Num(5), Num(5)}) +
            Do("d3d_model_load_buffer", {Model(1), Local("b")}) +
            Call("d3d_model_load_buffer", {Model(99), Local("b")}),
        Do("d3d_model_draw", {Model(0), Num(0), Num(0), Num(0), Num(kNoTexture)}) +
            Call("d3d_model_draw", {Model(1), Num(30), Num(0), Num(0), Num(kNoTexture)}),
    });
    EXPECT_EQ(r, (std::vector<double>{0, 0}));
    // One message comes from loading model 1 and one from model 99, so it is printed even when
    // there is no model to load into.
    EXPECT_EQ(Occurrences("Calling d3d_model_load_buffer\n"), 2u);
    // Model 1 had a vertex before loading; 7 commands rather than 8 show that it was replaced and
    // not added to.
    ASSERT_EQ(Commands(1), Commands(0));
    ASSERT_EQ(Commands(0), 7u);
    const std::vector<uint8_t> first = CachedVertices(0);
    // The three end marks plus more than seven vertices. This keeps the next comparison from
    // passing on two empty results.
    EXPECT_GT(first.size(), 3u + 7 * sizeof(Graphics_Vertex36));
    // The models were drawn at x 0 and x 30, yet their lists must be equal: the kept vertices are
    // in the model's own space, and the draw position is not worked into them.
    EXPECT_EQ(CachedVertices(1), first);
    EXPECT_EQ(console.Text().find("ERROR"), std::string::npos) << console.Text();
}

TEST_F(ModelBuiltins, DrawingTakesScriptTextureValuesAndRefusesOthers)
{
    const std::string record =
        Do("d3d_model_create") + Do("d3d_model_floor", {Model(0), Num(0), Num(0), Num(0), Num(10), Num(10), Num(0),
                                                        Num(1), Num(1)});
    // The value from the getter goes through a script local before it is drawn with, as game code
    // would do it, so it must survive being stored as an ordinary script value.
    Eval({record + Call("background_get_texture", {Int32(0)}) + SetLocal("t") +
          Do("d3d_model_draw", {Model(0), Num(0), Num(0), Num(0), Local("t")}) + Int32(0)});
    const C3DModel* model = Model_Get(0);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->caches.size(), 1u);
    const GR_ModelCache& lists = model->caches[0]->lists;
    // The background's region lies at x 60 to 80 of the page's 100 pixels.
    EXPECT_NE(lists.texture, nullptr);
    // A floor is two triangles, so six vertices. The check is fatal because the copy below reads
    // exactly six from the list.
    ASSERT_EQ(lists.counts[kModelTriangles], 6);
    std::vector<Graphics_Vertex36> v(6);
    std::memcpy(v.data(), lists.vertices[kModelTriangles].data(), 6 * sizeof(Graphics_Vertex36));
    for (const Graphics_Vertex36& vertex : v) {
        // 60 / 100 and 80 / 100 give the range 0.6 to 0.8: the model's 0 to 1 is squeezed into the
        // background's part of the page. The small margin allows for float rounding.
        EXPECT_GE(vertex.u, 0.6f - 1e-6f);
        EXPECT_LE(vertex.u, 0.8f + 1e-6f);
    }
    EXPECT_EQ(console.Text().find("ERROR"), std::string::npos) << console.Text();

    // A run-time sprite's texture id: its own texture, coordinates as given.
    const std::vector<uint8_t> pixels(6 * 3 * 4, 0xFF);
    ASSERT_TRUE(write_png_file("pic.png", pixels.data(), 6, 3));
    const std::string added = Call("sprite_add", {Str("pic.png"), Int32(1), Bool(false), Bool(false), Int32(0), Int32(0)});
    // The text of the sprite_add call is nested as an argument, so the sprite is made while this
    // line runs and its index goes straight to the getter.
    Eval({record + Call("sprite_get_texture", {added, Int32(0)}) + SetLocal("t") +
          Do("d3d_model_draw", {Model(0), Num(0), Num(0), Num(0), Local("t")}) + Int32(0)});
    ASSERT_EQ(Model_Get(0)->caches.size(), 1u);
    const C3DModelCache& own = *Model_Get(0)->caches[0];
    // The list is kept under the value the script passed. Resolving that key must lead to a
    // texture id and not to a region of a page, and the list's texture must be the one that id
    // stands for.
    const TextureArg id = TextureHandle_Resolve(own.textureKey);
    ASSERT_EQ(id.kind, TextureArg::Id);
    ASSERT_TRUE(Texture_Valid(id.id));
    EXPECT_EQ(own.lists.texture, Texture_Get(id.id));
    std::memcpy(v.data(), own.lists.vertices[kModelTriangles].data(), 6 * sizeof(Graphics_Vertex36));
    // The search starts from the wrong ends, 1 for the lowest and 0 for the highest, so that the
    // vertices themselves move both.
    float lowest = 1, highest = 0;
    for (const Graphics_Vertex36& vertex : v) {
        lowest = std::min(lowest, vertex.u);
        highest = std::max(highest, vertex.u);
    }
    // Exact equality is meant here: a sprite with a texture of its own needs no squeezing, so the
    // floor's 0 and 1 must arrive untouched, unlike the 0.6 to 0.8 above.
    EXPECT_EQ(lowest, 0.0f);
    EXPECT_EQ(highest, 1.0f);
    EXPECT_EQ(console.Text().find("ERROR"), std::string::npos) << console.Text();

    // A number no getter handed out is refused, never followed.
    Eval({record + Do("d3d_model_draw", {Model(0), Num(0), Num(0), Num(0), Num(123456789)}) + Int32(0)});
    // The count covers the whole test, so it also shows that the two draws with real texture
    // values did not print this message.
    EXPECT_EQ(Occurrences("Illegal texture supplied."), 1u) << console.Text();
}

} // namespace

} // namespace model_builtins_test
