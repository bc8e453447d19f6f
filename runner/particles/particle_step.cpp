// Particles' birth and step: a particle is born from its type with values
// drawn from the runner's one random generator in a fixed order (a seeded
// game gets the same particles); a system's step ages its particles, lets
// them die and spawn, moves them and changes their size, colour and alpha,
// then lets its emitters stream; an emitter places particles in its region.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runner/foundation/colours.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/random.h"
#include "runner/probes/debugger_link.h"
#include "runner/particles/particles.h"

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
constexpr int32_t kGrowth = 100;
// Particles born in one step's life pass are visited by the same pass, so a
// chain of spawns (a type that dies at once and spawns a type that spawns
// it again) would never end. Each generation born in the pass is counted;
// from this one on, a particle spawns nothing until the next step. No chain
// of distinct types comes near it.
constexpr int32_t kSpawnGenerations = 16;

// A fresh double in [0, 1).
double U() { return Random_Next() * (1.0 / 4294967296.0); }

// The triangle wave of the wiggles: from -1 up to 1 and back over [0, 4).
float Tri(float v) { return (v > 2.0f ? 4.0f - v : v) - 1.0f; }
float WigglePhase(int32_t age, int64_t seedTerm, int32_t period, float quarter)
{
    return static_cast<float>((int64_t{age} + seedTerm) % period) / quarter;
}

// A value in [a, b); nothing is drawn for an empty range.
double Between(double a, double b)
{
    const double range = b - a;
    return range <= 0.0 ? a : a + Random_Real(1.0) * range;
}

// Truncated towards zero to an int32 (0 for what no int32 holds).
int32_t Whole(double v) { return v > -2147483649.0 && v < 2147483648.0 ? static_cast<int32_t>(v) : 0; }

void ComputeColour(const CParticleType& t, CParticle& p)
{
    const int32_t* w = t.colours;
    if (p.age < 1 || p.lifetime < 1) {
        switch (t.colourMode) {
        case 3: {
            const int32_t r = Whole(Between(w[0], w[1]));
            const int32_t g = Whole(Between(w[2], w[3]));
            const int32_t b = Whole(Between(w[4], w[5]));
            p.colour = static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
            break;
        }
        case 4: {
            ColourHSV hsv;
            hsv.hue = static_cast<uint8_t>(Whole(Between(w[0], w[1])));
            hsv.saturation = static_cast<uint8_t>(Whole(Between(w[2], w[3])));
            hsv.value = static_cast<uint8_t>(Whole(Between(w[4], w[5])));
            ColourRGB rgb;
            HSVToRGB(&rgb, &hsv);
            p.colour = uint32_t{rgb.red} | uint32_t{rgb.green} << 8 | uint32_t{rgb.blue} << 16;
            break;
        }
        case 5:
            p.colour = MergeColour(static_cast<uint32_t>(w[0]), static_cast<uint32_t>(w[1]),
                                   static_cast<float>(Random_Real(1.0)));
            break;
        default: p.colour = static_cast<uint32_t>(w[0]); break;
        }
        return;
    }
    const float life = static_cast<float>(p.age) / static_cast<float>(p.lifetime);
    if (t.colourMode == 1) {
        p.colour = MergeColour(static_cast<uint32_t>(w[0]), static_cast<uint32_t>(w[1]), std::min(1.0f, life));
    } else if (t.colourMode == 2) {
        const float f = std::min(2.0f, 2.0f * life);
        p.colour = f < 1.0f ? MergeColour(static_cast<uint32_t>(w[0]), static_cast<uint32_t>(w[1]), f)
                            : MergeColour(static_cast<uint32_t>(w[1]), static_cast<uint32_t>(w[2]), f - 1.0f);
    }
}

// Room for `wanted` records (at most the maximum); false when the array
// cannot grow.
bool Reserve(CParticleSystem& s, int64_t wanted)
{
    wanted = std::min<int64_t>(wanted, kMaxParticlesPerSystem);
    if (wanted <= s.capacity) return true;
    void* grown = MemoryManager::ReAlloc(s.particles, sizeof(CParticle) * static_cast<uint64_t>(wanted), false);
    if (grown == nullptr) return false;
    s.particles = static_cast<CParticle*>(grown);
    s.capacity = static_cast<int32_t>(wanted);
    return true;
}

// Room for n more before they are made: the array grows at once to hold
// them, and by at least 100 records, so that creating one particle at a
// time does not move the array every time.
void ReserveMore(CParticleSystem& s, int32_t n)
{
    if (int64_t{s.count} + n >= s.capacity) Reserve(s, int64_t{s.count} + std::max(n, kGrowth));
}

// A zeroed record at the end of the array, or null when the system is full.
CParticle* Append(CParticleSystem& s)
{
    if (s.count >= kMaxParticlesPerSystem) return nullptr;
    if (s.count >= s.capacity && !Reserve(s, int64_t{s.count} + kGrowth)) return nullptr;
    CParticle* p = &s.particles[s.count++];
    *p = CParticle{};
    return p;
}

// The checks and messages of creating particles; the system, or null.
CParticleSystem* CreationTarget(int32_t system, int32_t type)
{
    CParticleSystem* s = ParticleSystem_Data(system);
    if (s == nullptr) {
        DebugConsole->Output("part_particles_create :: particle system does not exist!\n");
        return nullptr;
    }
    if (ParticleType_Data(type) == nullptr) {
        DebugConsole->Output("part_particles_create :: particle type does not exist!\n");
        return nullptr;
    }
    return s;
}

// One chance of 1 in n (n above 0).
bool OneIn(int32_t negative) { return Whole(U() * -static_cast<double>(negative)) == 0; }

// Motion: increments, gravity, then the move with the wiggles (which move
// the particle but are not kept in its direction and speed).
void Move(const CParticleType& t, CParticle& p)
{
    p.xPrevious = p.x;
    p.yPrevious = p.y;
    p.speed += t.speedIncrement;
    if (p.speed < 0.0f) p.speed = 0.0f;
    p.direction += t.directionIncrement;
    p.angle += t.orientationIncrement;
    if (t.gravityAmount != 0.0f) {
        const double d = p.direction * kRadiansPerDegree, g = t.gravityDirection * kRadiansPerDegree;
        const double vx = std::cos(d) * p.speed + std::cos(g) * t.gravityAmount;
        const double vy = -std::sin(d) * p.speed - std::sin(g) * t.gravityAmount;
        Particle_VectorToDirection(vx, vy, &p.direction, &p.speed);
    }
    const int64_t seed = p.wiggleSeed;
    const float md = Tri(WigglePhase(p.age, 3 * seed, 24, 6.0f)) * t.directionWiggle + p.direction;
    const float ms = Tri(WigglePhase(p.age, 4 * seed, 20, 5.0f)) * t.speedWiggle + p.speed;
    const double a = md * kRadiansPerDegree;
    p.x += static_cast<float>(std::cos(a) * ms);
    p.y -= static_cast<float>(std::sin(a) * ms);
}

// Size, colour and alpha for the particle's new age.
void Change(const CParticleType& t, CParticle& p)
{
    p.size += t.sizeIncrement;
    if (p.size < 0.0f) p.size = 0.0f;
    ComputeColour(t, p);
    if (p.lifetime >= 1) {
        const float c = 2.0f * static_cast<float>(p.age) / static_cast<float>(p.lifetime);
        p.alpha = c < 1.0f ? (1.0f - c) * t.alpha1 + c * t.alpha2 : (2.0f - c) * t.alpha2 + (c - 1.0f) * t.alpha3;
    } else {
        p.alpha = t.alpha2;
    }
}

} // namespace

float Particle_RandomInRange(float min, float max, int32_t distribution)
{
    const double range = static_cast<double>(max) - min;
    if (range <= 0.0) return min;
    if (distribution == kDistributionGaussian || distribution == kDistributionInverseGaussian) {
        double f;
        do {
            f = (U() - 0.5) * 6.0;
        } while (!(std::exp(-f * f / 2.0) > U()));
        if (distribution == kDistributionGaussian) return static_cast<float>((f + 3.0) / 6.0 * range + min);
        if (f < 0.0) f += 6.0;
        return static_cast<float>(f / 6.0 * range + min);
    }
    return static_cast<float>(Random_Real(1.0) * range + min);
}

void Particle_VectorToDirection(double vx, double vy, float* direction, float* speed)
{
    double d;
    if (vx != 0.0) {
        const double a = std::atan2(vy, vx) / kRadiansPerDegree;
        d = a <= 0.0 ? -a : 360.0 - a;
    } else if (vy != 0.0) {
        d = vy > 0.0 ? 270.0 : 90.0;
    } else {
        // No motion has no direction: the particle keeps its own.
        *speed = 0.0f;
        return;
    }
    d -= 360.0 * std::floor(d / 360.0);
    *direction = static_cast<float>(d);
    *speed = static_cast<float>(std::sqrt(vx * vx + vy * vy));
}

void Particle_Init(float x, float y, int32_t type, CParticle* particle)
{
    const CParticleType* t = ParticleType_Data(type);
    if (t == nullptr) return;
    CParticle& p = *particle;
    p.alive = true;
    p.type = type;
    p.x = p.xPrevious = x;
    p.y = p.yPrevious = y;
    p.speed = static_cast<float>(Between(t->speedMin, t->speedMax));
    p.direction = static_cast<float>(Between(t->directionMin, t->directionMax));
    p.angle = static_cast<float>(Between(t->orientationMin, t->orientationMax));
    p.lifetime = Whole(Between(t->lifeMin, t->lifeMax));
    p.age = 0;
    ComputeColour(*t, p);
    p.alpha = t->alpha1;
    p.size = static_cast<float>(Between(t->sizeMin, t->sizeMax));
    p.imageSeed = t->randomImage ? static_cast<int32_t>(Random_Int(10000)) : 0;
    p.wiggleSeed = static_cast<int32_t>(Random_Int(100000));
}

void Particle_ComputeColour(CParticle* particle)
{
    if (const CParticleType* t = ParticleType_Data(particle->type)) ComputeColour(*t, *particle);
}

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number)
{
    CParticleSystem* s = CreationTarget(system, type);
    if (s == nullptr) return;
    ReserveMore(*s, number);
    for (int32_t i = 0; i < number; ++i) {
        CParticle* p = Append(*s);
        if (p == nullptr) return;
        Particle_Init(x, y, type, p);
    }
}

void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour,
                                          int32_t number)
{
    CParticleSystem* s = CreationTarget(system, type);
    if (s == nullptr) return;
    ReserveMore(*s, number);
    for (int32_t i = 0; i < number; ++i) {
        CParticle* p = Append(*s);
        if (p == nullptr) return;
        Particle_Init(x, y, type, p);
        p->colour = colour;
    }
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    CParticleSystem* s = ParticleSystem_Data(system);
    const CParticleEmitter* e = ParticleEmitter_Data(system, emitter);
    if (s == nullptr || e == nullptr || !e->exists) return;
    if (number < 0) {
        // One particle with a chance of 1 in -number.
        if (Random_Int(number) != 0) return;
        number = 1;
    }
    // No system holds more: a larger burst (of a missing type, say) would
    // only repeat its draws and messages.
    number = std::min(number, kMaxParticlesPerSystem);
    ReserveMore(*s, number);
    const bool line = e->shape == kEmitterLine;
    for (int32_t i = 0; i < number && s->count < kMaxParticlesPerSystem; ++i) {
        float fx, fy;
        for (;;) {
            fx = Particle_RandomInRange(0.0f, 1.0f, e->distribution);
            fy = Particle_RandomInRange(0.0f, 1.0f, e->distribution);
            if (e->distribution == kDistributionInverseGaussian && !line) {
                // One coordinate spread evenly, so that the crowd lies along
                // the region's edges rather than in its corners.
                if (U() < 0.5) fx = static_cast<float>(Random_Real(1.0));
                else fy = static_cast<float>(Random_Real(1.0));
            }
            const float dx = fx - 0.5f, dy = fy - 0.5f;
            if (e->shape == kEmitterEllipse && dx * dx + dy * dy > 0.25f) continue;
            if (e->shape == kEmitterDiamond && std::fabs(dx) + std::fabs(dy) > 0.5f) continue;
            break;
        }
        const float x = e->xMin + (e->xMax - e->xMin) * fx;
        const float y = e->yMin + (e->yMax - e->yMin) * (line ? fx : fy);
        if (CreationTarget(system, type) == nullptr) continue;
        CParticle* p = Append(*s);
        if (p == nullptr) return;
        Particle_Init(x, y, type, p);
    }
}

void ParticleSystem_Update(int32_t system)
{
    CParticleSystem* s = ParticleSystem_Data(system);
    if (s == nullptr) return;
    // One walk does the life pass, the motion pass and the appearance pass:
    // a particle's motion and appearance depend on it alone and draw no
    // random number, so moving and changing each survivor right after its
    // life step gives what three passes give. Survivors are copied towards
    // the front in their order; particles born during the walk are appended
    // behind it (the bound is read again every time) and walked too.
    int32_t write = 0;
    int32_t generation = 0, generationEnd = s->count;
    for (int32_t read = 0; read < s->count; ++read) {
        if (read == generationEnd) {
            ++generation;
            generationEnd = s->count;
        }
        CParticle* p = &s->particles[read];
        const int32_t type = p->type;
        const CParticleType* t = ParticleType_Data(type);
        ++p->age;
        const float x = p->x, y = p->y;
        const bool spawns = t != nullptr && generation < kSpawnGenerations;
        if (p->age >= p->lifetime) {
            p->alive = false;
            if (spawns) {
                const int32_t n = t->deathNumber;
                if (n > 0) ParticleSystem_CreateParticles(system, x, y, t->deathType, n);
                else if (n < 0 && OneIn(n)) ParticleSystem_CreateParticles(system, x, y, t->deathType, 1);
            }
            continue;
        }
        if (spawns) {
            int32_t n = t->stepNumber;
            if (n < 0) n = OneIn(n) ? 1 : 0;
            if (n >= 1) {
                if (t->stepType == type) Error_Report("Error: a particle cannot spawn another of the same type", false);
                else ParticleSystem_CreateParticles(system, x, y, t->stepType, n);
            }
            // The array may have moved.
            p = &s->particles[read];
        }
        if (t != nullptr) {
            Move(*t, *p);
            Change(*t, *p);
        }
        if (write != read) s->particles[write] = *p;
        ++write;
    }
    s->count = write;

    for (int32_t i = 0; i < s->emitterCount; ++i) {
        const CParticleEmitter* e = s->emitters[i];
        if (e->exists && e->streamNumber != 0) ParticleEmitter_Burst(system, i, e->streamType, e->streamNumber);
    }
}

void ParticleSystem_UpdateAll()
{
    const ProfilerItem item(6, 11);
    for (int32_t i = 0; i < g_Particles.systemCount; ++i) {
        const CParticleSystem* s = g_Particles.systems[i];
        if (s != nullptr && s->automaticUpdate) ParticleSystem_Update(i);
    }
}
