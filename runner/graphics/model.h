#pragma once
// 3D models: recorded lists of the legacy 3D drawing commands (primitive
// begins and ends, vertices of every form, the six shapes). A model is drawn
// by replaying its commands once per texture into vertex lists, which go to
// device vertex buffers and are drawn from there afterwards; vertices in the
// drawing colour are recoloured when it changes. Models are saved and loaded
// as a small text format, in files and in buffers, and are named by their
// index in the model table.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "runner/graphics/d3d/d3d_batch.h"

class IBuffer;

// The three vertex lists of a cache, as the batch draws them.
constexpr int32_t kModelTriangles = 0;
constexpr int32_t kModelLines = 1;
constexpr int32_t kModelPoints = 2;

// The vertices a model may cache, over all its caches: a model's commands
// are small, but each shape may stand for some 16,000 vertices, so a file of
// a few kilobytes could ask for gigabytes. Real models hold some thousands
// to some hundred thousand vertices; the bound (75 MB of vertices, and as
// much again on the device) leaves them room to spare.
constexpr int64_t kModelVertexLimit = int64_t{1} << 21;

// What one texture argument made of a model.
struct C3DModelCache {
    // The drawing colour (bit 0 clear) the drawing-colour vertices carry; 0
    // when the model has none.
    uint32_t colour = 0;
    // The script's texture value the cache was built for, and the texture
    // id (-1 for none) with its serial and back-end texture behind it then.
    double textureKey = -1;
    int32_t textureId = -1;
    uint64_t textureSerial = 0;
    GR_ModelCache lists;
    // While the cache is built: the vertices it may still take (the model's
    // bound less what its other caches hold). A cache that met the bound
    // holds nothing and draws nothing.
    int64_t room = kModelVertexLimit;
    bool tooLarge = false;
};

// One recorded command: its kind and ten values. The colours of the
// own-colour vertices and the closed flag and steps of the round shapes are
// integers (in ints); the rest are floats.
struct C3DModelCommand {
    int32_t kind = 0;
    float f[10] = {};
    int32_t i[10] = {};
};

// The command kinds.
enum : int32_t {
    kModelBegin = 0,
    kModelEnd = 1,
    kModelVertex = 2,
    kModelVertexColour = 3,
    kModelVertexTexture = 4,
    kModelVertexTextureColour = 5,
    kModelVertexNormal = 6,
    kModelVertexNormalColour = 7,
    kModelVertexNormalTexture = 8,
    kModelVertexNormalTextureColour = 9,
    kModelBlock = 10,
    kModelCylinder = 11,
    kModelCone = 12,
    kModelEllipsoid = 13,
    kModelWall = 14,
    kModelFloor = 15,
};

// Whether value index (0-9) of the kind is an integer.
bool C3DModel_IsIntegerValue(int32_t kind, int32_t index);

class C3DModel {
public:
    std::vector<C3DModelCommand> commands;
    std::vector<std::unique_ptr<C3DModelCache>> caches;  // in creation order

    C3DModel() = default;
    ~C3DModel();
    C3DModel(const C3DModel&) = delete;
    C3DModel& operator=(const C3DModel&) = delete;

    // Every command and every cache with its device buffers.
    void Clear();
    // Appends a command; existing caches are not touched.
    void AddCommand(const C3DModelCommand& command);
    // Draws the cache for the texture at (x, y, z), built first when missing.
    // A model whose caches would hold more than kModelVertexLimit vertices
    // draws nothing for that texture, and says so on the debug console.
    void Draw(float x, float y, float z, double texture);
    // The text format; false when the file cannot be written. path is
    // already mapped into the save area.
    bool Save(const char* path) const;
    bool SaveToBuffer(IBuffer* buffer) const;
    // Clear, then read; false (the model empty) without data or with a
    // first line other than "100". A file is named as the game names it:
    // found in the save area, then the bundle.
    bool Load(const char* name);
    bool LoadFromBuffer(IBuffer* buffer);
    // Reads the text format from memory.
    bool LoadFromMemory(const uint8_t* data, int64_t size);
};

struct Graphics_ModelRecord {
    // A freed slot holds none and is reused first; the table grows by 16.
    std::vector<std::unique_ptr<C3DModel>> slots;

    // Frees every model (its caches and their device buffers).
    void Reset() { slots.clear(); }
};
extern Graphics_ModelRecord g_Models;

int32_t Model_Create();
void Model_Destroy(int32_t index);
// The model at index, or null.
C3DModel* Model_Get(int32_t index);
// The game's end: every model and its device buffers.
void Model_FreeAll();

// Adds a command of the kind to the model at index (nothing for an invalid
// index); values past those the kind uses are 0.
void Model_AddCommand(int32_t index, int32_t kind, std::initializer_list<double> values);

// The capture of a primitive end while a model builds a cache: the recorded
// vertices join the capture target's lists (strips and fans as separate
// triangles and segments).
void Graphics_AppendPrimitive3D(int32_t kind);
// Room for k more vertices in list (k = -1 trims the room to the count).
void Graphics_GrowVertexList(GR_ModelCache* cache, int32_t list, int32_t k);
