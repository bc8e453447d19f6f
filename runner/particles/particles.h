#pragma once
// Particle types, particle systems and their emitters: cheap, numerous,
// short-lived images that need no instances. A type says how a particle
// looks, moves and changes over its life; a system holds live particles
// that are stepped and drawn together, at one depth or (in games with room
// layers) through a particle element on a layer; an emitter of a system
// makes particles of a type inside a region, in a burst or every step.
// Types and systems live in two tables and emitters in one table per
// system; an index is what scripts see, and creation takes the first free
// slot. Everything runs on the runner thread.

#include <cstdint>

struct TPageEntry;

// A particle type; the defaults are those `ParticleType_Create` and
// `ParticleType_Clear` set. Colours are 24-bit words, red in the low byte.
struct CParticleType {
    int32_t sprite;  // drawn when it names a sprite, else the shape
    bool animate, stretch, randomImage;
    int32_t shape;  // a built-in shape, 0 to 13
    float sizeMin, sizeMax, sizeIncrement, sizeWiggle;
    float xScale, yScale;
    int32_t lifeMin, lifeMax;  // steps
    int32_t deathType, deathNumber;  // a negative number -n: one with chance 1 in n
    int32_t stepType, stepNumber;
    float speedMin, speedMax, speedIncrement, speedWiggle;  // pixels a step
    float directionMin, directionMax, directionIncrement, directionWiggle;  // degrees, 0 to the right
    float gravityAmount, gravityDirection;
    float orientationMin, orientationMax, orientationIncrement, orientationWiggle;
    bool orientationRelative;  // the motion direction is added to the drawn angle
    // 0 one colour, 1 two, 2 three, 3 RGB ranges, 4 HSV ranges, 5 a mix.
    int32_t colourMode;
    // Modes 0 to 2 and 5: colours 1 to 3; modes 3 and 4: min and max of
    // the three channels (0 to 255).
    int32_t colours[6];
    float alpha1, alpha2, alpha3;  // at birth, mid-life and death
    bool additive;
};

struct CParticle {
    bool alive;
    int32_t type;
    int32_t age, lifetime;  // steps
    float x, y;             // relative to the system's position
    float xPrevious, yPrevious;
    float speed;      // never below 0
    float direction;  // degrees
    float angle;      // the drawn orientation, degrees
    uint32_t colour;
    float alpha;
    float size;
    int32_t imageSeed;   // 0 to 9999 with a random image, else 0
    int32_t wiggleSeed;  // 0 to 99999: the phase of the wiggles
};

// Region shapes and distributions of an emitter.
enum : int32_t { kEmitterRectangle = 0, kEmitterEllipse = 1, kEmitterDiamond = 2, kEmitterLine = 3 };
enum : int32_t { kDistributionLinear = 0, kDistributionGaussian = 1, kDistributionInverseGaussian = 2 };

struct CParticleEmitter {
    bool exists;  // cleared by a destroy; the record stays in its slot
    int32_t streamNumber;
    float xMin, xMax, yMin, yMax;
    int32_t distribution, shape;
    int32_t streamType;
};

struct CParticleSystem {
    // Live particles in birth order, one contiguous block of `capacity`
    // records from the memory manager.
    int32_t capacity;
    CParticle* particles;
    int32_t count;
    int32_t emitterCount;
    CParticleEmitter** emitters;
    bool oldestFirst;  // the draw order
    float depth;
    float x, y;  // added to every particle where it is drawn
    bool automaticUpdate, automaticDraw;
    int32_t elementId;  // its particle element in the current room, -1 for none
    int32_t layerId;    // the layer it was put on, -1 for the dynamic layer of its depth
    bool destroyAtRoomEnd;
};

constexpr int32_t kParticleShapeCount = 14;
// A system holds at most this many particles (64 MiB of records): what a
// script or a chain of spawns asks for beyond it is not made.
constexpr int32_t kMaxParticlesPerSystem = 1000000;
// Where a drawing depth query finds no system.
constexpr float kNoParticleDepth = -1.0e9f;
// The types the ready-made effects write and fill.
constexpr int32_t kEffectTypeCount = 35;

// The tables, the shape textures and the game's replacement images of the
// shapes. Records come from the memory manager.
struct ParticleState {
    CParticleType** types = nullptr;
    int32_t typeCount = 0;
    CParticleSystem** systems = nullptr;
    int32_t systemCount = 0;
    // Texture ids (-1 for none); freed by Particle_FreeAll.
    int32_t shapeTextures[kParticleShapeCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // Regions in the loaded game data, or null.
    TPageEntry* shapeImages[kParticleShapeCount] = {};
    // The effects' systems, below and above everything (-1 until the first
    // effect). A restart keeps the indices while it empties the table, so
    // that the next effect uses a system of the game's that took the slot.
    int32_t effectBelow = -1, effectAbove = -1;
    // Whether the effects' types are made (cleared with the type table),
    // and their indices.
    bool effectTypesMade = false;
    int32_t effectTypes[kEffectTypeCount] = {};

    // Frees the tables and forgets the rest: the textures belong to the
    // texture table, the images to the game data (the unload has freed
    // both).
    void Reset();
};
extern ParticleState g_Particles;

// The records by index: null for an index outside the table or an empty
// slot (an emitter whose exists flag is clear is still a record). Inline:
// the step and the drawing look a type up for every particle.
inline CParticleType* ParticleType_Data(int32_t type)
{
    const ParticleState& p = g_Particles;
    // One unsigned comparison: a negative index wraps above any count.
    return static_cast<uint32_t>(type) < static_cast<uint32_t>(p.typeCount) ? p.types[type] : nullptr;
}
inline CParticleSystem* ParticleSystem_Data(int32_t system)
{
    const ParticleState& p = g_Particles;
    return static_cast<uint32_t>(system) < static_cast<uint32_t>(p.systemCount) ? p.systems[system] : nullptr;
}
CParticleEmitter* ParticleEmitter_Data(int32_t system, int32_t emitter);

// --- types ---
int32_t ParticleType_Create();
// The defaults again, except the additive flag and colour words 4 to 6.
void ParticleType_Clear(int32_t type);
void ParticleType_SetColourRGB(int32_t type, int32_t rMin, int32_t rMax, int32_t gMin, int32_t gMax, int32_t bMin,
                               int32_t bMax);
void ParticleType_SetColourHSV(int32_t type, int32_t hMin, int32_t hMax, int32_t sMin, int32_t sMax, int32_t vMin,
                               int32_t vMax);
// Clears the type, frees it and empties its slot.
void ParticleType_Destroy(int32_t type);
void ParticleType_DestroyAll();
bool ParticleType_Exists(int32_t type);

// --- systems ---
// Layer -1: the dynamic layer of the system's depth. -1 when, with room
// layers, the layer or room is missing.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
bool ParticleSystem_Exists(int32_t system);
void ParticleSystem_Destroy(int32_t system);
void ParticleSystem_DestroyAll();
// Particles, emitters and settings back to their defaults; with room layers
// the system leaves its layer until the next room start, depth or layer.
void ParticleSystem_Clear(int32_t system);
void ParticleSystem_ClearParticles(int32_t system);
void ParticleSystem_SetDepth(int32_t system, float depth);
void ParticleSystem_SetLayer(int32_t system, int32_t layerId);
// Called by the room's start and end; they act only with room layers.
void ParticleSystem_RoomStart();
void ParticleSystem_RoomEnd();
// What the room drawing reads of a system (false or 0 for a missing one).
bool ParticleSystem_DrawsAutomatically(int32_t system);
bool ParticleSystem_OldestFirst(int32_t system);
int32_t ParticleSystem_ParticleCount(int32_t system);

// --- emitters ---
int32_t ParticleEmitter_Create(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
// Clears the exists flag (the destroy of one emitter).
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_Region(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                            int32_t shape, int32_t distribution);
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);

// --- birth and step ---
float Particle_RandomInRange(float min, float max, int32_t distribution);
// Screen axes (y down): the direction in [0, 360) and the speed of a
// vector. A zero vector keeps *direction and gives speed 0.
void Particle_VectorToDirection(double vx, double vy, float* direction, float* speed);
void Particle_Init(float x, float y, int32_t type, CParticle* particle);
void Particle_ComputeColour(CParticle* particle);
void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number);
void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour,
                                          int32_t number);
void ParticleSystem_Update(int32_t system);
// Steps every system whose automatic update is on (the frame's update).
void ParticleSystem_UpdateAll();

// --- drawing ---
// Particles first, first + step, ... until the index equals end.
void ParticleSystem_Draw(int32_t system, int32_t first, int32_t end, int32_t step);
// The systems drawn automatically, by depth (rooms without layers): the
// highest depth, the highest below a depth (kNoParticleDepth for none), and
// the drawing of those within 0.01 of a depth, in index order.
float ParticleSystem_GetMaxDepth();
float ParticleSystem_GetNextDepthBelow(float depth);
void ParticleSystem_DrawAtDepth(float depth);

// --- effects ---
// The speed factor of the effects: 1 at 30 steps a second or less, else 30
// over the frame rate, or over the rate measured in the last whole second
// when the game runs 20 % or more below its frame rate.
double Effect_Step();
// Makes what the effects need and has not got: the two systems (when their
// indices name none) and the types.
void Effect_Init();
// An effect of a kind 0 to 11 (explosion, ring, ellipse, firework, smoke,
// smoke rising, star, spark, flare, cloud, rain, snow) in the system below
// everything or above; size 0 small, 2 large, else medium. Another kind
// makes nothing.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
// The particles of both effect systems go.
void Effect_Clear();

// The 14 shape textures from the runner's built-in image pack (start-up),
// and the game's embedded images that replace them (after they load).
void Particle_CreateShapeTextures();
void Particle_FindShapeSprites();
// At the game's end: every system and type, and the shape textures.
void Particle_FreeAll();
