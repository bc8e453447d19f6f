// The particle builtins: thin wrappers that read their arguments with the
// typed getters (indices, counts, kinds, colours and sprites as int32;
// positions, sizes, speeds, angles, scales, alphas and depths as float;
// flags as bool), call the particle operations and set a number result
// where they have one. An index that names no record does nothing and
// answers the default; only creating particles and streams says so.

#include "runner/particles/particle_builtins.h"

#include "runner/gamefile/game_header.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/particles/particles.h"
#include "runner/world/layers.h"

using builtin::SetReal;

namespace {

using Args = RValue*;

// --- types ---

// The type of argument 0, or null; the arguments after it are read first,
// so that every wrong kind is reported whether or not the type exists.
CParticleType* TypeArg(Args args) { return ParticleType_Data(Arg_GetInt32(args, 0)); }

// The number answered is the index that scripts pass back as argument 0 of the other type
// builtins.
void F_PartTypeCreate(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(&result, ParticleType_Create()); }

// The result parameter is unnamed and stays untouched here, as in the other builtins that have
// nothing to answer.
void F_PartTypeDestroy(RValue&, CInstance*, CInstance*, int, Args args) { ParticleType_Destroy(Arg_GetInt32(args, 0)); }

void F_PartTypeExists(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // The bool is turned into the number 1 or 0, because SetReal stores a number.
    SetReal(&result, ParticleType_Exists(Arg_GetInt32(args, 0)) ? 1 : 0);
}

void F_PartTypeClear(RValue&, CInstance*, CInstance*, int, Args args) { ParticleType_Clear(Arg_GetInt32(args, 0)); }

// Picks one of the numbered shapes for the type; the number is stored as given, with no range
// check here.
void F_PartTypeShape(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    const int32_t shape = Arg_GetInt32(args, 1);
    if (t == nullptr) return;
    t->shape = shape;
    // Clears a sprite set by an earlier part_type_sprite call, so that it does not outlast the new
    // shape. The reverse is not done: F_PartTypeSprite leaves the shape field as it was.
    t->sprite = -1;
}

void F_PartTypeSprite(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    const int32_t sprite = Arg_GetInt32(args, 1);
    // The three flags are read left to right, arguments 2, 3 and 4, before the null test below.
    const bool animate = Arg_GetBool(args, 2), stretch = Arg_GetBool(args, 3), random = Arg_GetBool(args, 4);
    if (t == nullptr) return;
    // The sprite index is kept as given; nothing here checks that it names a sprite.
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomImage = random;
}

// Min, max, increment and wiggle from arguments 1 to 4.
struct Range {
    // The order of these fields matters: ReadRange fills them by position, so min must stay first
    // and wiggle last.
    float min, max, increment, wiggle;
};
Range ReadRange(Args args)
{
    // A braced list is evaluated from left to right, so the arguments are read in the order 1, 2,
    // 3, 4; plain function call arguments would carry no such promise.
    return {Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4)};
}
// Copies a range into four fields given by reference, so that size, speed, direction and
// orientation can share it. Min is not compared with max: a pair given as 5 and 2 is stored that
// way round.
void Put(const Range& r, float& min, float& max, float& increment, float& wiggle)
{
    min = r.min;
    max = r.max;
    increment = r.increment;
    wiggle = r.wiggle;
}

void F_PartTypeSize(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    const Range r = ReadRange(args);
    // The null test must come before the call, since binding t->sizeMin to a reference already
    // needs a real record. ReadRange has run by then, so its arguments are read in either case.
    if (t != nullptr) Put(r, t->sizeMin, t->sizeMax, t->sizeIncrement, t->sizeWiggle);
}

void F_PartTypeSpeed(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    const Range r = ReadRange(args);
    // Same pattern as F_PartTypeSize, writing to the speed fields.
    if (t != nullptr) Put(r, t->speedMin, t->speedMax, t->speedIncrement, t->speedWiggle);
}

void F_PartTypeDirection(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    const Range r = ReadRange(args);
    // The values go in unchanged; no wrapping of angles is done here.
    if (t != nullptr) Put(r, t->directionMin, t->directionMax, t->directionIncrement, t->directionWiggle);
}

void F_PartTypeOrientation(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    const Range r = ReadRange(args);
    // The flag sits after the four range values, which take arguments 1 to 4, and like them is
    // read before the null test.
    const bool relative = Arg_GetBool(args, 5);
    if (t == nullptr) return;
    Put(r, t->orientationMin, t->orientationMax, t->orientationIncrement, t->orientationWiggle);
    t->orientationRelative = relative;
}

void F_PartTypeScale(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    // Two independent factors, not a range: argument 1 goes to the x scale and argument 2 to the y
    // scale.
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    if (t == nullptr) return;
    t->xScale = x;
    t->yScale = y;
}

void F_PartTypeLife(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    // Unlike the float ranges above, life is a pair of whole numbers without increment or wiggle.
    const int32_t min = Arg_GetInt32(args, 1), max = Arg_GetInt32(args, 2);
    if (t == nullptr) return;
    t->lifeMin = min;
    t->lifeMax = max;
}

void F_PartTypeStep(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    // The second type is kept as a bare index and is not looked up here, so the call also accepts
    // an index that names no type at the moment.
    const int32_t number = Arg_GetInt32(args, 1), type = Arg_GetInt32(args, 2);
    if (t == nullptr) return;
    t->stepNumber = number;
    t->stepType = type;
}

void F_PartTypeDeath(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    // Same arguments as F_PartTypeStep, but kept in fields of their own, so setting one pair
    // leaves the other alone.
    const int32_t number = Arg_GetInt32(args, 1), type = Arg_GetInt32(args, 2);
    if (t == nullptr) return;
    t->deathNumber = number;
    t->deathType = type;
}

void F_PartTypeGravity(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    // Gravity is given as an amount and a direction, not as x and y parts.
    const float amount = Arg_GetFloat(args, 1), direction = Arg_GetFloat(args, 2);
    if (t == nullptr) return;
    t->gravityAmount = amount;
    t->gravityDirection = direction;
}

// A colour mode and its first `n` colour words from arguments 1 to n.
void SetColours(Args args, int32_t mode, int n)
{
    CParticleType* t = TypeArg(args);
    // Room for three words, the most a caller asks for; n must not exceed 3, or both loops would
    // run past this array.
    int32_t words[3] = {};
    // Offset by one because argument 0 is the type: with n = 2 this reads arguments 1 and 2.
    for (int i = 0; i < n; ++i) words[i] = Arg_GetInt32(args, i + 1);
    if (t == nullptr) return;
    t->colourMode = mode;
    // Only the first n words are replaced. Calling part_type_colour1 after part_type_colour3
    // changes colours[0] and the mode, while colours[1] and colours[2] keep their old values.
    for (int i = 0; i < n; ++i) t->colours[i] = words[i];
}

void F_PartTypeColour1(RValue&, CInstance*, CInstance*, int, Args args) { SetColours(args, 0, 1); }
void F_PartTypeColour2(RValue&, CInstance*, CInstance*, int, Args args) { SetColours(args, 1, 2); }
void F_PartTypeColour3(RValue&, CInstance*, CInstance*, int, Args args) { SetColours(args, 2, 3); }
// Takes two colours just as F_PartTypeColour2 does; the mode, 5 instead of 1, is all that tells
// the two apart.
void F_PartTypeColourMix(RValue&, CInstance*, CInstance*, int, Args args) { SetColours(args, 5, 2); }

// Six channel limits from arguments 1 to 6.
template <void (*Set)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>
void F_PartTypeColourRange(RValue&, CInstance*, CInstance*, int, Args args)
{
    // Passes on the index instead of a record, because the setter takes an index. The setter is a
    // template argument, so each use yields a separate function with the plain builtin signature
    // that the tables need.
    const int32_t type = Arg_GetInt32(args, 0);
    int32_t v[6];
    // Reading in a loop fixes the order of the arguments; reading them inside the call below would
    // leave it unspecified.
    for (int i = 0; i < 6; ++i) v[i] = Arg_GetInt32(args, i + 1);
    Set(type, v[0], v[1], v[2], v[3], v[4], v[5]);
}

// Holds the null test for the three alpha builtins, which can therefore hand over the result of
// TypeArg unchecked. All three fields are written each time, so no alpha from an earlier call
// remains.
void SetAlphas(CParticleType* t, float a1, float a2, float a3)
{
    if (t == nullptr) return;
    t->alpha1 = a1;
    t->alpha2 = a2;
    t->alpha3 = a3;
}

void F_PartTypeAlpha1(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    const float a = Arg_GetFloat(args, 1);
    // One value fills all three fields: 0.5 gives 0.5, 0.5, 0.5, a constant alpha.
    SetAlphas(t, a, a, a);
}

// The middle alpha halfway between the two.
void F_PartTypeAlpha2(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    const float a1 = Arg_GetFloat(args, 1), a3 = Arg_GetFloat(args, 2);
    // Alphas 1 and 0 are stored as 1, 0.5 and 0, the same as part_type_alpha3 called with those
    // three values.
    SetAlphas(t, a1, (a1 + a3) / 2.0f, a3);
}

void F_PartTypeAlpha3(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    // The three alphas are stored as given, with no clamping here.
    const float a1 = Arg_GetFloat(args, 1), a2 = Arg_GetFloat(args, 2), a3 = Arg_GetFloat(args, 3);
    SetAlphas(t, a1, a2, a3);
}

void F_PartTypeBlend(RValue&, CInstance*, CInstance*, int, Args args)
{
    CParticleType* t = TypeArg(args);
    const bool additive = Arg_GetBool(args, 1);
    // A false flag is stored too, so the same builtin switches additive blending off again.
    if (t != nullptr) t->additive = additive;
}

// --- systems ---

void F_PartSystemCreate(RValue& result, CInstance*, CInstance*, int, Args)
{
    // The -1 stands where F_PartSystemCreateLayer passes a layer id, so no layer is chosen here;
    // true is the persistent flag.
    SetReal(&result, ParticleSystem_Create(-1, true));
}

// The layer argument in the target room of the layer functions (else the
// running room): a name, letter case ignored, or an id.
CLayer* LayerArg(Args args, int i) { return LayerBuiltin_Layer(LayerBuiltin_Room(), args, i); }

// Persistent is false when the call gave the layer alone.
void F_PartSystemCreateLayer(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    const CLayer* layer = LayerArg(args, 0);
    // The count is tested first, and && then skips the read, so an argument that was not given is
    // never touched.
    const bool persistent = argc >= 2 && Arg_GetBool(args, 1);
    // When the layer is not found, no system is made and the answer is -1.
    SetReal(&result, layer != nullptr ? ParticleSystem_Create(layer->m_id, persistent) : -1);
}

void F_PartSystemGetLayer(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const CParticleSystem* s = ParticleSystem_Data(Arg_GetInt32(args, 0));
    // An index that names no system answers -1.
    SetReal(&result, s != nullptr ? s->layerId : -1);
}

// Answers -1 whether or not it moved the system.
void F_PartSystemLayer(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const int32_t system = Arg_GetInt32(args, 0);
    // When no layer matches, the system stays on the layer it had. The layer is handed on by its
    // id, not by pointer.
    if (const CLayer* layer = LayerArg(args, 1)) ParticleSystem_SetLayer(system, layer->m_id);
    SetReal(&result, -1);
}

void F_PartSystemDestroy(RValue&, CInstance*, CInstance*, int, Args args)
{
    ParticleSystem_Destroy(Arg_GetInt32(args, 0));
}

void F_PartSystemExists(RValue& result, CInstance*, CInstance*, int, Args args)
{
    SetReal(&result, ParticleSystem_Exists(Arg_GetInt32(args, 0)) ? 1 : 0);
}

void F_PartSystemClear(RValue&, CInstance*, CInstance*, int, Args args) { ParticleSystem_Clear(Arg_GetInt32(args, 0)); }

// A flag of the system from argument 1.
template <bool CParticleSystem::*Flag>
void F_PartSystemFlag(RValue&, CInstance*, CInstance*, int, Args args)
{
    // The flag is a pointer to member chosen at compile time, so this one body serves draw order,
    // automatic update and automatic drawing; kSystemRows names the field for each.
    CParticleSystem* s = ParticleSystem_Data(Arg_GetInt32(args, 0));
    const bool value = Arg_GetBool(args, 1);
    if (s != nullptr) s->*Flag = value;
}

void F_PartSystemDepth(RValue&, CInstance*, CInstance*, int, Args args)
{
    // The index is read into a local first, so that argument 0 is read before argument 1; inside
    // one call the order would be unspecified.
    const int32_t system = Arg_GetInt32(args, 0);
    // Depth goes through an operation of the particle system, whereas the flags and the position
    // are written straight into the record.
    ParticleSystem_SetDepth(system, Arg_GetFloat(args, 1));
}

void F_PartSystemPosition(RValue&, CInstance*, CInstance*, int, Args args)
{
    // Sets the position fields of the system alone; no particle is touched here.
    CParticleSystem* s = ParticleSystem_Data(Arg_GetInt32(args, 0));
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    if (s == nullptr) return;
    s->x = x;
    s->y = y;
}

void F_PartSystemUpdate(RValue&, CInstance*, CInstance*, int, Args args)
{
    // Runs an update on request; the automaticUpdate flag is not consulted here.
    ParticleSystem_Update(Arg_GetInt32(args, 0));
}

// In the system's draw order, whether or not it draws automatically.
void F_PartSystemDrawit(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t system = Arg_GetInt32(args, 0);
    // The count gives the bounds for both directions below: start, end just past the last one
    // drawn, and step. With 3 particles, oldest first passes 0, 3, 1 and visits 0, 1, 2; the other
    // way passes 2, -1, -1 and visits 2, 1, 0. With none, start equals end (0 and 0, or -1 and
    // -1), so nothing is drawn.
    const int32_t count = ParticleSystem_ParticleCount(system);
    if (ParticleSystem_OldestFirst(system)) ParticleSystem_Draw(system, 0, count, 1);
    else ParticleSystem_Draw(system, count - 1, -1, -1);
}

void F_PartParticlesCreate(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t system = Arg_GetInt32(args, 0);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    // The type comes before the number, and both after the position; all are read before the
    // system is looked at.
    const int32_t type = Arg_GetInt32(args, 3), number = Arg_GetInt32(args, 4);
    ParticleSystem_CreateParticles(system, x, y, type, number);
}

void F_PartParticlesCreateColour(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t system = Arg_GetInt32(args, 0);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    // The colour takes argument 4, which moves the number to argument 5, one place later than in
    // F_PartParticlesCreate.
    const int32_t type = Arg_GetInt32(args, 3), colour = Arg_GetInt32(args, 4), number = Arg_GetInt32(args, 5);
    // The getter yields a signed word and the operation takes an unsigned one; the cast keeps the
    // bits, so -1 becomes 0xFFFFFFFF.
    ParticleSystem_CreateParticlesColour(system, x, y, type, static_cast<uint32_t>(colour), number);
}

void F_PartParticlesClear(RValue&, CInstance*, CInstance*, int, Args args)
{
    ParticleSystem_ClearParticles(Arg_GetInt32(args, 0));
}

void F_PartParticlesCount(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // Uses the same count that F_PartSystemDrawit takes its bounds from.
    SetReal(&result, ParticleSystem_ParticleCount(Arg_GetInt32(args, 0)));
}

// --- emitters ---

void F_PartEmitterCreate(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // An emitter is named by its system and its index together, so the number answered here must
    // be passed along with the same system index later.
    SetReal(&result, ParticleEmitter_Create(Arg_GetInt32(args, 0)));
}

void F_PartEmitterDestroy(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t system = Arg_GetInt32(args, 0), emitter = Arg_GetInt32(args, 1);
    ParticleEmitter_Destroy(system, emitter);
}

void F_PartEmitterDestroyAll(RValue&, CInstance*, CInstance*, int, Args args)
{
    // Needs the system alone, as it covers all its emitters.
    ParticleEmitter_DestroyAll(Arg_GetInt32(args, 0));
}

void F_PartEmitterExists(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const int32_t system = Arg_GetInt32(args, 0), emitter = Arg_GetInt32(args, 1);
    SetReal(&result, ParticleEmitter_Exists(system, emitter) ? 1 : 0);
}

void F_PartEmitterClear(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t system = Arg_GetInt32(args, 0), emitter = Arg_GetInt32(args, 1);
    ParticleEmitter_Clear(system, emitter);
}

void F_PartEmitterRegion(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t system = Arg_GetInt32(args, 0), emitter = Arg_GetInt32(args, 1);
    // Both x bounds come first, then both y bounds, not two corner points: a region from (10, 20)
    // to (30, 40) is given as 10, 30, 20, 40.
    const float xMin = Arg_GetFloat(args, 2), xMax = Arg_GetFloat(args, 3);
    const float yMin = Arg_GetFloat(args, 4), yMax = Arg_GetFloat(args, 5);
    const int32_t shape = Arg_GetInt32(args, 6), distribution = Arg_GetInt32(args, 7);
    ParticleEmitter_Region(system, emitter, xMin, xMax, yMin, yMax, shape, distribution);
}

void F_PartEmitterBurst(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t system = Arg_GetInt32(args, 0), emitter = Arg_GetInt32(args, 1);
    const int32_t type = Arg_GetInt32(args, 2), number = Arg_GetInt32(args, 3);
    // Takes the same four arguments as F_PartEmitterStream, but prints no message here when the
    // system or emitter is missing.
    ParticleEmitter_Burst(system, emitter, type, number);
}

// A destroyed emitter whose slot is still there takes the stream silently
// (and does not stream).
void F_PartEmitterStream(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t system = Arg_GetInt32(args, 0), emitter = Arg_GetInt32(args, 1);
    const int32_t type = Arg_GetInt32(args, 2), number = Arg_GetInt32(args, 3);
    // Tested before the emitter, so that the message tells a missing system from a missing
    // emitter.
    if (!ParticleSystem_Exists(system)) {
        DebugConsole->Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    // Asks for the record and not ParticleEmitter_Exists, which is why an emitter that is
    // destroyed but still has its slot passes this test.
    if (ParticleEmitter_Data(system, emitter) == nullptr) {
        DebugConsole->Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    ParticleEmitter_Stream(system, emitter, type, number);
}

// --- effects ---

template <bool Below>
void F_EffectCreate(RValue&, CInstance*, CInstance*, int, Args args)
{
    // There is no system argument: scripts name only the kind, place, size and colour, and the
    // template flag, fixed by the table row, says whether the effect goes below or above.
    const int32_t kind = Arg_GetInt32(args, 0);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    const int32_t size = Arg_GetInt32(args, 3), colour = Arg_GetInt32(args, 4);
    Effect_Create(Below, kind, x, y, size, colour);
}

void F_EffectClear(RValue&, CInstance*, CInstance*, int, Args) { Effect_Clear(); }

// Each row holds the script name, the function and the argument count. The count includes argument
// 0, so it is one more than the highest index read: F_PartTypeOrientation reads up to argument 5
// and has 6. Rows that share a function need the same count, so change them together. The names
// without a number, such as part_type_color and part_type_alpha, take the three-value form.
constexpr BuiltinRow kTypeRows[] = {
    {"part_type_create", F_PartTypeCreate, 0},
    {"part_type_destroy", F_PartTypeDestroy, 1},
    {"part_type_exists", F_PartTypeExists, 1},
    {"part_type_clear", F_PartTypeClear, 1},
    {"part_type_shape", F_PartTypeShape, 2},
    {"part_type_sprite", F_PartTypeSprite, 5},
    {"part_type_size", F_PartTypeSize, 5},
    {"part_type_scale", F_PartTypeScale, 3},
    {"part_type_life", F_PartTypeLife, 3},
    {"part_type_step", F_PartTypeStep, 3},
    {"part_type_death", F_PartTypeDeath, 3},
    {"part_type_speed", F_PartTypeSpeed, 5},
    {"part_type_direction", F_PartTypeDirection, 5},
    {"part_type_orientation", F_PartTypeOrientation, 6},
    {"part_type_gravity", F_PartTypeGravity, 3},
    {"part_type_colour1", F_PartTypeColour1, 2},
    {"part_type_colour2", F_PartTypeColour2, 3},
    {"part_type_colour3", F_PartTypeColour3, 4},
    {"part_type_colour_mix", F_PartTypeColourMix, 3},
    {"part_type_colour_rgb", F_PartTypeColourRange<ParticleType_SetColourRGB>, 7},
    {"part_type_colour_hsv", F_PartTypeColourRange<ParticleType_SetColourHSV>, 7},
    {"part_type_alpha1", F_PartTypeAlpha1, 2},
    {"part_type_alpha2", F_PartTypeAlpha2, 3},
    {"part_type_alpha3", F_PartTypeAlpha3, 4},
    {"part_type_blend", F_PartTypeBlend, 2},
    // Other names of the same builtins.
    {"part_type_color1", F_PartTypeColour1, 2},
    {"part_type_color2", F_PartTypeColour2, 3},
    {"part_type_color3", F_PartTypeColour3, 4},
    {"part_type_color", F_PartTypeColour3, 4},
    {"part_type_colour", F_PartTypeColour3, 4},
    {"part_type_color_mix", F_PartTypeColourMix, 3},
    {"part_type_color_rgb", F_PartTypeColourRange<ParticleType_SetColourRGB>, 7},
    {"part_type_color_hsv", F_PartTypeColourRange<ParticleType_SetColourHSV>, 7},
    {"part_type_alpha", F_PartTypeAlpha3, 4},
};

// Added for every game, unlike the layer rows that follow.
constexpr BuiltinRow kSystemCreateRows[] = {
    {"part_system_create", F_PartSystemCreate, 0},
};

// Games with room layers only.
constexpr BuiltinRow kSystemLayerRows[] = {
    {"part_system_create_layer", F_PartSystemCreateLayer, 2},
    {"part_system_get_layer", F_PartSystemGetLayer, 1},
    {"part_system_layer", F_PartSystemLayer, 2},
};

// System, particle, emitter and effect builtins that do not depend on the game's format. For
// part_system_draw_order, a true argument means oldest first, since the row binds the oldestFirst
// field.
constexpr BuiltinRow kSystemRows[] = {
    {"part_system_destroy", F_PartSystemDestroy, 1},
    {"part_system_exists", F_PartSystemExists, 1},
    {"part_system_clear", F_PartSystemClear, 1},
    {"part_system_draw_order", F_PartSystemFlag<&CParticleSystem::oldestFirst>, 2},
    {"part_system_depth", F_PartSystemDepth, 2},
    {"part_system_position", F_PartSystemPosition, 3},
    {"part_system_automatic_update", F_PartSystemFlag<&CParticleSystem::automaticUpdate>, 2},
    {"part_system_automatic_draw", F_PartSystemFlag<&CParticleSystem::automaticDraw>, 2},
    {"part_system_update", F_PartSystemUpdate, 1},
    {"part_system_drawit", F_PartSystemDrawit, 1},
    {"part_particles_create", F_PartParticlesCreate, 5},
    {"part_particles_create_colour", F_PartParticlesCreateColour, 6},
    {"part_particles_clear", F_PartParticlesClear, 1},
    {"part_particles_count", F_PartParticlesCount, 1},
    {"part_particles_create_color", F_PartParticlesCreateColour, 6},
    {"part_emitter_create", F_PartEmitterCreate, 1},
    {"part_emitter_destroy", F_PartEmitterDestroy, 2},
    {"part_emitter_destroy_all", F_PartEmitterDestroyAll, 1},
    {"part_emitter_exists", F_PartEmitterExists, 2},
    {"part_emitter_clear", F_PartEmitterClear, 2},
    {"part_emitter_region", F_PartEmitterRegion, 8},
    {"part_emitter_burst", F_PartEmitterBurst, 4},
    {"part_emitter_stream", F_PartEmitterStream, 4},
    {"effect_create_below", F_EffectCreate<true>, 5},
    {"effect_create_above", F_EffectCreate<false>, 5},
    {"effect_clear", F_EffectClear, 0},
};

} // namespace

// Registers the particle builtins. It has to run after the game header is filled in, because
// newFormat is read once, here.
void InitParticleFunctions()
{
    Code_Function_AddRows(kTypeRows);
    Code_Function_AddRows(kSystemCreateRows);
    // Without the new format these three names are not added by this function, while
    // part_system_create is available either way.
    if (g_GameHeader.newFormat) Code_Function_AddRows(kSystemLayerRows);
    Code_Function_AddRows(kSystemRows);
}
