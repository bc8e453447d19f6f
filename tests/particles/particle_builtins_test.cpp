// The particle builtins in played games: the family's registration for
// games without and with room layers, the type setters and their other
// names, missing indices, systems put on layers by name or id, emitters'
// streams and their messages, and particles made by a script.

#include <string>
#include <vector>

#include "runner/run/builtin_families.h"
#include "runner/gamefile/game_header.h"
#include "runner/builtins/graphic/three_d_family.h"
#include "runner/builtins/general/misc_builtins.h"
#include "runner/particles/particle_builtins.h"
#include "tests/particles/particle_game.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/registration_table.h"

namespace particle_builtins_test {

namespace {

using namespace particlegame;

// Names in registration order, with the argument count after each; the type or system index is
// part of the count, so part_type_sprite has 5 for the type and four values. The order is checked
// as well, so a new builtin must go into the row where it is registered. There are 35 rows here.
constexpr const char* kTypeRows =
    "part_type_create 0 1  part_type_destroy 1 1  part_type_exists 1 1  part_type_clear 1 1\n"
    "part_type_shape 2 1  part_type_sprite 5 1  part_type_size 5 1  part_type_scale 3 1  part_type_life 3 1\n"
    "part_type_step 3 1  part_type_death 3 1  part_type_speed 5 1  part_type_direction 5 1\n"
    "part_type_orientation 6 1  part_type_gravity 3 1  part_type_colour1 2 1  part_type_colour2 3 1\n"
    "part_type_colour3 4 1  part_type_colour_mix 3 1  part_type_colour_rgb 7 1  part_type_colour_hsv 7 1\n"
    "part_type_alpha1 2 1  part_type_alpha2 3 1  part_type_alpha3 4 1  part_type_blend 2 1\n"
    "part_type_color1 2 1  part_type_color2 3 1  part_type_color3 4 1  part_type_color 4 1\n"
    "part_type_colour 4 1  part_type_color_mix 3 1  part_type_color_rgb 7 1  part_type_color_hsv 7 1\n"
    "part_type_alpha 4 1\n"
    "part_system_create 0 1\n";
// Kept apart because these three rows come between part_system_create and part_system_destroy when
// the game has room layers, and are missing otherwise.
constexpr const char* kLayerRows = "part_system_create_layer 2 1  part_system_get_layer 1 1  part_system_layer 2 1\n";
constexpr const char* kSystemRows =
    "part_system_destroy 1 1  part_system_exists 1 1  part_system_clear 1 1  part_system_draw_order 2 1\n"
    "part_system_depth 2 1  part_system_position 3 1  part_system_automatic_update 2 1\n"
    "part_system_automatic_draw 2 1  part_system_update 1 1  part_system_drawit 1 1\n"
    "part_particles_create 5 1  part_particles_create_colour 6 1  part_particles_clear 1 1\n"
    "part_particles_count 1 1  part_particles_create_color 6 1\n"
    "part_emitter_create 1 1  part_emitter_destroy 2 1  part_emitter_destroy_all 1 1  part_emitter_exists 2 1\n"
    "part_emitter_clear 2 1  part_emitter_region 8 1  part_emitter_burst 4 1  part_emitter_stream 4 1\n"
    "effect_create_below 5 1  effect_create_above 5 1  effect_clear 0 1\n";

// The name of the last builtin a registrar adds, or of the first.
std::string Registered(void (*registrar)(), bool last)
{
    // Emptying the table first makes index 0 and the last index belong to this registrar. It also
    // means a call here throws away whatever was registered before.
    Code_Function_FreeAll();
    registrar();
    return Builtin_Count > 0 ? Builtin_Table[last ? Builtin_Count - 1 : 0].Name() : "";
}

using ParticleBuiltins = ParticleGame;

} // namespace

TEST(ParticleFamily, RegistersItsTableAfterThe3DFamilyWithTheLayerBuiltinsOnlyForGamesWithLayers)
{
    // Each pair gives another name and the name whose function it must share. Both part_type_color
    // and part_type_colour, without a number, stand for the three-colour setter.
    const char* const aliases[][2] = {
        {"part_type_color1", "part_type_colour1"},       {"part_type_color2", "part_type_colour2"},
        {"part_type_color3", "part_type_colour3"},       {"part_type_color", "part_type_colour3"},
        {"part_type_colour", "part_type_colour3"},       {"part_type_color_mix", "part_type_colour_mix"},
        {"part_type_color_rgb", "part_type_colour_rgb"}, {"part_type_color_hsv", "part_type_colour_hsv"},
        {"part_type_alpha", "part_type_alpha3"},
        {"part_particles_create_color", "part_particles_create_colour"},
    };
    for (bool layers : {false, true}) {
        SCOPED_TRACE(layers ? "with room layers" : "without room layers");
        // The registrar reads this flag as it runs, so it must be set before the call.
        g_GameHeader.newFormat = layers;
        Code_Function_FreeAll();
        InitParticleFunctions();
        const std::string table = std::string(kTypeRows) + (layers ? kLayerRows : "") + kSystemRows;
        // 35 type rows, the last being part_system_create, and 26 system rows make 61; the three
        // layer rows make 64.
        const int32_t rows = layers ? 64 : 61;
        ExpectRegisteredInOrder(table.c_str(), rows);
        for (const auto& pair : aliases)
            EXPECT_EQ(RegisteredFunction(pair[0]), RegisteredFunction(pair[1])) << pair[0];
        // These pairs have the same argument counts, so the table alone would not notice one
        // function standing behind both names.
        EXPECT_NE(RegisteredFunction("part_type_colour_rgb"), RegisteredFunction("part_type_colour_hsv"));
        EXPECT_NE(RegisteredFunction("effect_create_below"), RegisteredFunction("effect_create_above"));

        // Between the 3D family and the Misc family of the start-up order.
        const std::string before = Registered(Init3DFunctions, true), after = Registered(Function_Misc_Init, false);
        // Registered left just the Misc family in the table. It is emptied again so that the full
        // start-up registration begins from nothing.
        Code_Function_FreeAll();
        InitTESLFunctions();
        int32_t first = -1, last = -1;
        ASSERT_TRUE(Code_Function_Find("part_type_create", &first));
        ASSERT_TRUE(Code_Function_Find("effect_clear", &last));
        // The distance between the first and last names equals the row count, so nothing from
        // another family lies between them. With 61 rows and the first at index 100, the last
        // would be at 160.
        EXPECT_EQ(last - first + 1, rows);
        EXPECT_STREQ(Builtin_Table[first - 1].Name(), before.c_str());
        EXPECT_STREQ(Builtin_Table[last + 1].Name(), after.c_str());
    }
    // Both the table and the format flag are global, so they are put back for the tests that run
    // after this one.
    Code_Function_FreeAll();
    g_GameHeader.newFormat = false;
}

// Each setter writes its own fields and nothing else, read with the
// getters' rules (a life of 30.9 is 30 steps).
TEST_F(ParticleBuiltins, TypeSettersWriteTheirFields)
{
    Build();
    Play();
    // A setter, the values it is given and the fields to look at afterwards. Many rows also name a
    // neighbouring field that the setter must leave at its default.
    struct Case {
        const char* name;
        std::vector<double> arguments;  // after the type
        std::vector<std::pair<const char*, double>> fields;
    };
    // Finds a field by its short name and gives it as a double, so that one comparison serves
    // integers, floats and flags alike.
    auto field = [](const CParticleType& t, const std::string& f) -> double {
        const std::pair<const char*, double> all[] = {
            {"sprite", t.sprite}, {"animate", t.animate}, {"stretch", t.stretch}, {"random", t.randomImage},
            {"shape", t.shape}, {"sizeMin", t.sizeMin}, {"sizeMax", t.sizeMax}, {"sizeInc", t.sizeIncrement},
            {"sizeWiggle", t.sizeWiggle}, {"xscale", t.xScale}, {"yscale", t.yScale}, {"lifeMin", t.lifeMin},
            {"lifeMax", t.lifeMax}, {"stepNumber", t.stepNumber}, {"stepType", t.stepType},
            {"deathNumber", t.deathNumber}, {"deathType", t.deathType}, {"speedMin", t.speedMin},
            {"speedMax", t.speedMax}, {"speedInc", t.speedIncrement}, {"speedWiggle", t.speedWiggle},
            {"dirMin", t.directionMin}, {"dirMax", t.directionMax}, {"dirInc", t.directionIncrement},
            {"dirWiggle", t.directionWiggle}, {"orMin", t.orientationMin}, {"orMax", t.orientationMax},
            {"orInc", t.orientationIncrement}, {"orWiggle", t.orientationWiggle},
            {"orRelative", t.orientationRelative}, {"gravity", t.gravityAmount},
            {"gravityDir", t.gravityDirection}, {"mode", t.colourMode}, {"c1", t.colours[0]},
            {"c2", t.colours[1]}, {"c3", t.colours[2]}, {"c4", t.colours[3]}, {"c5", t.colours[4]},
            {"c6", t.colours[5]}, {"a1", t.alpha1}, {"a2", t.alpha2}, {"a3", t.alpha3}, {"additive", t.additive},
        };
        for (const auto& [name, value] : all)
            if (f == name) return value;
        // A misspelt name in the table must fail the test. Without this the 0 returned below could
        // match an expected 0 and pass unseen.
        ADD_FAILURE() << "no field " << f;
        return 0;
    };
    // The colour setters also choose the mode: 0 for one colour, 1 for two, 2 for three, 3 for
    // rgb, 4 for hsv and 5 for mix. One alpha fills the three fields; two alphas put their mean in
    // the middle, so 1 and 0 give 1, 0.5 and 0. A colour that was not given stays 0xFFFFFF.
    const Case cases[] = {
        {"part_type_shape", {5}, {{"shape", 5}, {"sprite", -1}}},
        {"part_type_sprite", {2, 0, 1, 1}, {{"sprite", 2}, {"animate", 0}, {"stretch", 1}, {"random", 1}}},
        {"part_type_size", {0.5, 1.5, 0.25, 0.125}, {{"sizeMin", 0.5}, {"sizeMax", 1.5}, {"sizeInc", 0.25},
                                                     {"sizeWiggle", 0.125}, {"xscale", 1}}},
        {"part_type_scale", {2, 3}, {{"xscale", 2}, {"yscale", 3}, {"sizeMin", 1}}},
        {"part_type_life", {30.9, 40.2}, {{"lifeMin", 30}, {"lifeMax", 40}}},
        {"part_type_step", {-4, 7}, {{"stepNumber", -4}, {"stepType", 7}, {"deathNumber", 0}}},
        {"part_type_death", {3, 9}, {{"deathNumber", 3}, {"deathType", 9}, {"stepNumber", 0}}},
        {"part_type_speed", {1, 2, -0.5, 0.25}, {{"speedMin", 1}, {"speedMax", 2}, {"speedInc", -0.5},
                                                 {"speedWiggle", 0.25}}},
        {"part_type_direction", {10, 20, 1, 5}, {{"dirMin", 10}, {"dirMax", 20}, {"dirInc", 1}, {"dirWiggle", 5}}},
        {"part_type_orientation", {0, 90, 2, 3, 1}, {{"orMin", 0}, {"orMax", 90}, {"orInc", 2}, {"orWiggle", 3},
                                                     {"orRelative", 1}}},
        {"part_type_gravity", {0.5, 180}, {{"gravity", 0.5}, {"gravityDir", 180}}},
        {"part_type_colour1", {0x0000FF}, {{"mode", 0}, {"c1", 0x0000FF}, {"c2", 0xFFFFFF}}},
        {"part_type_colour2", {1, 2}, {{"mode", 1}, {"c1", 1}, {"c2", 2}, {"c3", 0xFFFFFF}}},
        {"part_type_colour3", {1, 2, 3}, {{"mode", 2}, {"c1", 1}, {"c2", 2}, {"c3", 3}}},
        {"part_type_colour_mix", {4, 5}, {{"mode", 5}, {"c1", 4}, {"c2", 5}, {"c3", 0xFFFFFF}}},
        {"part_type_colour_rgb", {1, 2, 3, 4, 5, 6}, {{"mode", 3}, {"c1", 1}, {"c4", 4}, {"c6", 6}}},
        {"part_type_colour_hsv", {6, 5, 4, 3, 2, 1}, {{"mode", 4}, {"c1", 6}, {"c5", 2}, {"c6", 1}}},
        {"part_type_alpha1", {0.25}, {{"a1", 0.25}, {"a2", 0.25}, {"a3", 0.25}}},
        {"part_type_alpha2", {1, 0}, {{"a1", 1}, {"a2", 0.5}, {"a3", 0}}},
        {"part_type_alpha3", {0.75, 0.5, 0.25}, {{"a1", 0.75}, {"a2", 0.5}, {"a3", 0.25}}},
        {"part_type_blend", {1}, {{"additive", 1}}},
        // The other names reach the same setters.
        {"part_type_color", {7, 8, 9}, {{"mode", 2}, {"c1", 7}, {"c2", 8}, {"c3", 9}}},
        {"part_type_colour", {7, 8, 9}, {{"mode", 2}, {"c3", 9}}},
        {"part_type_color1", {7}, {{"mode", 0}, {"c1", 7}}},
        {"part_type_alpha", {0.75, 0.5, 0.25}, {{"a1", 0.75}, {"a2", 0.5}, {"a3", 0.25}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new type for each case, so a field the setter does not write still has its default and
        // not a value from the case before.
        const int32_t t = static_cast<int32_t>(Call("part_type_create"));
        // The type's index goes in front of the case's values, as the setters expect: a scale of 2
        // and 3 becomes the call with type, 2, 3.
        std::vector<double> arguments = {static_cast<double>(t)};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        Call(c.name, arguments);
        for (const auto& [name, value] : c.fields) EXPECT_EQ(field(Type(t), name), value) << name;
        Call("part_type_destroy", {static_cast<double>(t)});
    }

    // The shape takes the place of a sprite the type had.
    const int32_t t = static_cast<int32_t>(Call("part_type_create"));
    Call("part_type_sprite", {static_cast<double>(t), 0, 1, 0, 0});
    // Makes sure the sprite was really set. Otherwise the -1 after the shape could be the default
    // and would prove nothing.
    EXPECT_EQ(Type(t).sprite, 0);
    Call("part_type_shape", {static_cast<double>(t), 4});
    EXPECT_EQ(Type(t).sprite, -1);
    EXPECT_EQ(Type(t).shape, 4);
}

// Missing types, systems and emitters (below 0, past the table, emptied)
// change nothing and answer the defaults; only creating particles says so.
TEST_F(ParticleBuiltins, MissingIndicesDoNothingAndAnswerTheDefaults)
{
    Build();
    Play();
    const double type = Call("part_type_create"), system = Call("part_system_create");
    Call("part_emitter_create", {system});
    // Destroying the type leaves its index inside the table with nothing behind it, which is the
    // emptied case of the loop below.
    Call("part_type_destroy", {type});
    // Drops what the start of the game printed, so that the empty text expected later speaks for
    // the calls in the two loops alone.
    console.Clear();
    // Below the table, emptied, and past its end, in that order.
    for (double missing : {-1.0, type, type + 5}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(Call("part_type_exists", {missing}), 0);
        Call("part_type_size", {missing, 2, 2, 0, 0});
        Call("part_type_colour3", {missing, 1, 2, 3});
        Call("part_type_alpha2", {missing, 1, 0});
        Call("part_type_clear", {missing});
        Call("part_type_destroy", {missing});
    }
    // The last value is far beyond what a 32-bit index can hold, so it must not turn into the
    // index of the living system on its way through the conversion.
    for (double missing : {-1.0, system + 1, 1e12}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(Call("part_system_exists", {missing}), 0);
        EXPECT_EQ(Call("part_particles_count", {missing}), 0);
        EXPECT_EQ(Call("part_emitter_create", {missing}), -1);
        EXPECT_EQ(Call("part_emitter_exists", {missing, 0}), 0);
        Call("part_system_depth", {missing, 5});
        Call("part_system_position", {missing, 1, 2});
        Call("part_system_automatic_draw", {missing, 0});
        Call("part_system_update", {missing});
        Call("part_system_drawit", {missing});
        Call("part_particles_clear", {missing});
        Call("part_emitter_region", {missing, 0, 0, 1, 0, 1, 0, 0});
        Call("part_emitter_destroy_all", {missing});
        Call("part_system_clear", {missing});
        Call("part_system_destroy", {missing});
        Call("effect_clear");
    }
    EXPECT_EQ(console.Text(), "") << "all of it silent";
    // The setters called on the destroyed index have not brought the type back.
    EXPECT_EQ(ParticleType_Data(static_cast<int32_t>(type)), nullptr);
    // The living system and its emitter are counted to show that none of the calls on missing
    // indices fell on them, nor did effect_clear or the refused emitter creations add anything.
    EXPECT_EQ(g_Particles.systemCount, 1);
    EXPECT_EQ(System(static_cast<int32_t>(system)).emitterCount, 1);

    // This call has a living system and a missing type; in the next one both are missing.
    Call("part_particles_create", {system, 0, 0, type, 3});
    Call("part_particles_create_colour", {system + 1, 0, 0, type, 255, 3});
    // Once, though the type is missing in both calls: the system is looked at first, and its
    // absence ends the second call. The colour version reports under the plain name.
    EXPECT_EQ(Said("part_particles_create :: particle type does not exist!\n"), 1u);
    EXPECT_EQ(Said("part_particles_create :: particle system does not exist!\n"), 1u);
    EXPECT_EQ(Call("part_particles_count", {system}), 0);
}

// A script's particles where it made them, in its colour, stepped and
// cleared by the builtins; and a system that draws only when asked to.
TEST_F(ParticleBuiltins, ParticlesMadeByAScriptAreCountedSteppedAndCleared)
{
    Build();
    Play();
    const double s = Call("part_system_create"), t = Call("part_type_create");
    // Lowest and highest speed are equal, so the speed is 2 without chance. With the direction
    // left at its default a step moves a particle 2 along x.
    Call("part_type_speed", {t, 2, 2, 0, 0});
    // Ten steps of life, more than this test takes, so no particle dies and upsets the counts.
    Call("part_type_life", {t, 10, 10});
    Call("part_system_position", {s, 100, 50});
    Call("part_particles_create", {s, 10, 20, t, 3});
    Call("part_particles_create_color", {s, 30, 40, t, 0x00FF00, 2});
    // Three and two particles. The test stops here on another count, because the lines below read
    // particles 0 and 4.
    ASSERT_EQ(Call("part_particles_count", {s}), 5);
    const CParticleSystem& system = System(static_cast<int32_t>(s));
    // The system's position of 100, 50 is kept beside the particles and not added to their
    // coordinates, so x is still the 10 the script gave.
    EXPECT_EQ(system.particles[0].x, 10.0f);
    EXPECT_EQ(system.particles[0].colour, 0xFFFFFFu);
    EXPECT_EQ(system.particles[4].y, 40.0f);
    EXPECT_EQ(system.particles[4].colour, 0x00FF00u);
    EXPECT_EQ(system.x, 100.0f);

    // The frame steps it while its automatic update is on, the builtin
    // whatever the flag.
    Call("part_system_automatic_update", {s, 0});
    // The frame's update leaves this system alone, since its flag is off: x stays 10. The builtin
    // below then moves it from 10 to 12.
    ParticleSystem_UpdateAll();
    EXPECT_EQ(system.particles[0].x, 10.0f);
    Call("part_system_update", {s});
    EXPECT_EQ(system.particles[0].x, 12.0f);

    // Off, the room does not draw it; drawit does, in its draw order.
    Call("part_system_automatic_draw", {s, 0});
    EXPECT_FALSE(ParticleSystem_DrawsAutomatically(static_cast<int32_t>(s)));
    // A draw order of 0 turns the drawing round, so that the particle made last is drawn first.
    Call("part_system_draw_order", {s, 0});
    EXPECT_FALSE(system.oldestFirst);
    // Empties the batch so that the vertices counted below come from this drawit alone.
    ClearPendingBatch();
    Call("part_system_drawit", {s});
    const std::vector<BatchVertex> drawn = PendingVertices();
    // Five particles of two triangles each: 5 times 6 vertices is 30. Vertices 0 to 5 belong to
    // the first particle drawn and 24 to 29 to the last.
    ASSERT_EQ(drawn.size(), 30u);
    // The mask drops the top byte and leaves the colour. The green particles were made after the
    // white ones, so green comes first and white last.
    EXPECT_EQ(drawn[0].colour & 0xFFFFFFu, 0x00FF00u) << "newest first";
    EXPECT_EQ(drawn[29].colour & 0xFFFFFFu, 0xFFFFFFu);

    // Clearing takes the particles and leaves the system, whose index can still be used until it
    // is destroyed.
    Call("part_particles_clear", {s});
    EXPECT_EQ(Call("part_particles_count", {s}), 0);
    EXPECT_EQ(Call("part_system_exists", {s}), 1);
    Call("part_system_destroy", {s});
    EXPECT_EQ(Call("part_system_exists", {s}), 0);
}

TEST_F(ParticleBuiltins, EmitterStreamsSayWhatIsMissingAndADestroyedEmitterKeepsItsStreamSilently)
{
    Build();
    Play();
    const double s = Call("part_system_create"), t = Call("part_type_create");
    const double e = Call("part_emitter_create", {s});
    const double other = Call("part_emitter_create", {s});
    // The emitter gets a region before it is destroyed, so that a missing region cannot be the
    // reason why nothing streams from it later.
    Call("part_emitter_region", {s, e, 5, 5, 6, 6, 0, 0});
    console.Clear();
    struct Case {
        std::vector<double> call;
        const char* said;
    };
    // A system past the end and one below 0, then an emitter below 0 and one past the two that
    // exist (0 and 1). The emitter and type given in the first two rows are good, so the message
    // is due to the system.
    const Case cases[] = {
        {{s + 1, e, t, 1}, "part_emitter_stream :: particle system does not exist!\n"},
        {{-1, e, t, 1}, "part_emitter_stream :: particle system does not exist!\n"},
        {{s, -1, t, 1}, "part_emitter_stream :: specified emitter does not exist\n"},
        {{s, 2, t, 1}, "part_emitter_stream :: specified emitter does not exist\n"},
    };
    for (const Case& c : cases) {
        console.Clear();
        Call("part_emitter_stream", c.call);
        EXPECT_EQ(console.Text(), c.said);
    }

    // Destroyed, the emitter's slot remains: the stream is stored without a
    // word, and nothing streams from it.
    Call("part_emitter_destroy", {s, e});
    console.Clear();
    Call("part_emitter_stream", {s, e, t, 3});
    EXPECT_EQ(console.Text(), "");
    // The slot is read directly, because part_emitter_exists answers 0 for a destroyed emitter and
    // would not show what was stored.
    const CParticleEmitter* record = ParticleEmitter_Data(static_cast<int32_t>(s), static_cast<int32_t>(e));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->streamNumber, 3);
    EXPECT_EQ(record->streamType, t);
    Call("part_system_update", {s});
    EXPECT_EQ(Call("part_particles_count", {s}), 0);

    // A live emitter streams every step; a burst places at once.
    Call("part_emitter_region", {s, other, 7, 7, 8, 8, 0, 0});
    Call("part_emitter_stream", {s, other, t, 2});
    Call("part_system_update", {s});
    // One step streams 2 particles. The burst then adds 4 without a step, which makes 6.
    EXPECT_EQ(Call("part_particles_count", {s}), 2);
    Call("part_emitter_burst", {s, other, t, 4});
    EXPECT_EQ(Call("part_particles_count", {s}), 6);
    // Particle 5 is the last of the burst. It has not been stepped yet, so it is still where the
    // emitter put it.
    EXPECT_EQ(System(static_cast<int32_t>(s)).particles[5].x, 7.0f);
    // Clearing takes the stream away, so the step that follows adds nothing to the six particles.
    Call("part_emitter_clear", {s, other});
    Call("part_system_update", {s});
    EXPECT_EQ(Call("part_particles_count", {s}), 6) << "cleared: no stream";

    // Exists: only a live emitter inside the slots of a live system.
    struct Exists {
        double system, emitter, answer;
    };
    // In turn: the living emitter, the destroyed one whose slot remains, one past the slots, one
    // below 0, and a good emitter index in a system that is not there.
    for (const Exists& x : {Exists{s, other, 1}, Exists{s, e, 0}, Exists{s, 2, 0}, Exists{s, -1, 0},
                            Exists{s + 1, other, 0}}) {
        EXPECT_EQ(Call("part_emitter_exists", {x.system, x.emitter}), x.answer) << x.system << " " << x.emitter;
    }
    Call("part_emitter_destroy_all", {s});
    EXPECT_EQ(Call("part_emitter_exists", {s, other}), 0);
    // Destroying them together gives up the slots as well, so numbering starts again at 0.
    // Destroying a single emitter left its slot in place, as seen above.
    EXPECT_EQ(Call("part_emitter_create", {s}), 0);
}

// Games with room layers: systems made on and moved to layers found by name
// (any letter case) or id, in the running room or the target room.
TEST_F(ParticleBuiltins, SystemsGoOnLayersFoundByNameOrId)
{
    // Two rooms, with name, id and depth for each layer. Smoke has id 5 in both but depth 100 in
    // the first and 300 in the second, so the depth tells which room's layer a system is on.
    Build({Layer("Instances", 1, 0), Layer("Smoke", 5, 100), Layer("Sparks", 6, -50)},
          {Layer("Instances", 1, 0), Layer("Smoke", 5, 300)});
    Play();
    const double byName = CallWith("part_system_create_layer", {T("sMOKE"), N(1)});
    ASSERT_GE(byName, 0);
    // The layer is found through the system's element, which shows that the system was really
    // placed there and does not just remember an id.
    EXPECT_EQ(LayerHolding(System(static_cast<int32_t>(byName)).elementId)->m_id, 5);
    // The system takes over the depth of the layer it was put on.
    EXPECT_EQ(System(static_cast<int32_t>(byName)).depth, 100.0f);
    EXPECT_EQ(Call("part_system_get_layer", {byName}), 5);

    const double byId = Call("part_system_create_layer", {6, 1});
    EXPECT_EQ(Call("part_system_get_layer", {byId}), 6);
    // Without the second argument the system belongs to the room and is to go when the room ends,
    // unlike the one made by name with a 1.
    const double alone = CallWith("part_system_create_layer", {T("Sparks")});
    ASSERT_GE(alone, 0);
    EXPECT_TRUE(System(static_cast<int32_t>(alone)).destroyAtRoomEnd) << "one argument: not persistent";
    // An unknown name or id answers -1 instead of falling back to another layer.
    EXPECT_EQ(CallWith("part_system_create_layer", {T("Nothing"), N(1)}), -1);
    EXPECT_EQ(Call("part_system_create_layer", {77}), -1);

    // On the dynamic layer of its depth a system has no layer of its own.
    const double free = Call("part_system_create");
    // No layer of this room lies at depth 20, so the system gets a dynamic layer made for that
    // depth.
    Call("part_system_depth", {free, 20});
    EXPECT_TRUE(LayerHolding(System(static_cast<int32_t>(free)).elementId)->m_dynamic);
    EXPECT_EQ(Call("part_system_get_layer", {free}), -1);
    // The same -1 for a system that does not exist, so the answer alone does not tell the two
    // cases apart.
    EXPECT_EQ(Call("part_system_get_layer", {free + 10}), -1);

    // Moving answers -1 all the same; an unknown layer leaves it where it is.
    EXPECT_EQ(CallWith("part_system_layer", {N(free), T("SPARKS")}), -1);
    // The answer of the move says nothing about its success, so the layer is looked up after each
    // one.
    EXPECT_EQ(LayerHolding(System(static_cast<int32_t>(free)).elementId)->m_id, 6);
    EXPECT_EQ(Call("part_system_get_layer", {free}), 6);
    EXPECT_EQ(CallWith("part_system_layer", {N(free), T("nothing")}), -1);
    EXPECT_EQ(Call("part_system_get_layer", {free}), 6);
    EXPECT_EQ(Call("part_system_layer", {free, 5}), -1);
    EXPECT_EQ(Call("part_system_get_layer", {free}), 5);

    // A name in the target room: the system shows in the running room at
    // depth 0 until that room starts, then on its layer there.
    Call("layer_set_target_room", {1});
    // The name is looked up in room 1 because the target is set at this moment. The target is
    // reset straight after, so that later calls mean the running room again.
    const double later = CallWith("part_system_create_layer", {T("smoke"), N(1)});
    Call("layer_reset_target_room");
    ASSERT_GE(later, 0);
    // The running room has a Smoke at depth 100 as well. Depth 0 shows that the system was not put
    // on that one by mistake.
    EXPECT_EQ(LayerHolding(System(static_cast<int32_t>(later)).elementId)->m_depth, 0);
    NextRoom();
    // Made with one argument, this system ends with the first room, while the persistent one below
    // lives on in the second.
    EXPECT_EQ(Call("part_system_exists", {alone}), 0) << "gone with its room";
    EXPECT_EQ(Call("part_system_exists", {byName}), 1);
    const CLayer* smoke = LayerHolding(System(static_cast<int32_t>(later)).elementId);
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->m_id, 5);
    // 300 is the depth of Smoke in the second room, so the waiting system has moved to the layer
    // it was made for.
    EXPECT_EQ(smoke->m_depth, 300);
}

} // namespace particle_builtins_test
