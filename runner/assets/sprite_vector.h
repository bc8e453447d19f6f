#pragma once
// Vector sprites: frames of pre-tessellated shapes with solid, gradient and
// bitmap fills, clip layers and an anti-aliasing fringe. The records below
// belong to the sprite that read them (CSprite::m_ppVectorShapes and
// CSprite::m_pVectorFrames) and are freed with it.

#include <cstdint>

#include "runner/assets/sprite.h"

struct TPageEntry;

constexpr int32_t kVectorShapeTessellated = 1;
constexpr int32_t kVectorShapeBitmap = 2;
constexpr int32_t kVectorFillSolid = 1;
constexpr int32_t kVectorFillGradient = 2;
constexpr int32_t kVectorFillBitmap = 3;
// Every part is bounded by the point buffers.
constexpr int32_t kVectorMaxPoints = 65536;
constexpr int32_t kVectorMaskQueueSize = 256;

// One part of a sub-shape: its nine arrays (index arrays as 16-bit values)
// and twelve counts and indices, in the stored order.
struct VectorPart {
    float* fillVerts = nullptr;
    uint16_t* edges = nullptr;
    uint16_t* fillTris = nullptr;
    float* lineVerts = nullptr;
    uint16_t* lineTris = nullptr;
    uint16_t* fillAAEdges = nullptr;
    float* fillAAVecs = nullptr;
    uint16_t* lineAAEdges = nullptr;
    float* lineAAVecs = nullptr;
    int32_t fillStyle2 = -1, fillStyle = -1, lineStyle = -1;
    int32_t numFillVerts = 0, numEdges = 0, numFillTris = 0, numLineVerts = 0, numLineTris = 0;
    int32_t numFillAAEdges = 0, numFillAAVecs = 0, numLineAAEdges = 0, numLineAAVecs = 0;
};

// A fill style; kind 0 is an empty slot (an unknown kind in the data).
struct VectorFill {
    int32_t kind = 0;
    uint32_t colour = 0;            // solid
    int32_t entry = -1;             // gradient: texture-page entry index
    GradientFill gradient;          // gradient: its type is gradient.kind
    int32_t fillType = 0;           // bitmap: 0 and 2 repeat
    int32_t bitmapId = 0;
    int32_t bitmapIndex = -1;       // the bitmap record among the earlier shapes
    float matrix[16] = {};          // shape space into gradient or bitmap space
};

struct VectorSubShape {
    VectorPart* parts = nullptr;
    VectorFill* fills = nullptr;
    uint32_t* lineColours = nullptr;
    int32_t numParts = 0, numFills = 0, numLineColours = 0;
};

// A shape record: a tessellated shape (kind 1) or a bitmap (kind 2).
struct VectorShape {
    int32_t kind = 0;
    int32_t id = 0;
    VectorSubShape* subShapes = nullptr;
    int32_t kept[4] = {};
    int32_t numSubShapes = 0;
    BitmapFill bitmap;   // kind 2: its texture and size
    int32_t entry = -1;  // kind 2: texture-page entry index, -1 for none
};

struct VectorInstance {
    int32_t present = 0, shape = 0, depth = 0, clipDepth = 0;
    int32_t mult[4] = {}, add[4] = {}, aaAdd[4] = {};
    float bounds[4] = {};
    float matrix[16] = {};
};

struct VectorFrame {
    VectorInstance* instances = nullptr;
    float box[4] = {};  // xmin, xmax, ymin, ymax in pixels
    int32_t numInstances = 0;
};

struct VectorFrameSet {
    VectorFrame* frames = nullptr;
    int32_t kept = 0;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // pixels
    int32_t numFrames = 0;
};

// What the mask queue of CSprite::DrawShape keeps to draw a mask again.
struct VectorMaskEntry {
    int32_t shapeId = 0, depth = 0, clipDepth = 0;
    const CSprite* sprite = nullptr;
    const VectorShape* shape = nullptr;
    float matrix[16] = {};
    int32_t draw[4] = {}, fringe[4] = {}, mult[4] = {}, add[4] = {}, aaAdd[4] = {};
    GR_Texture* texture = nullptr;
    float u = 0, v = 0;
    bool shader = false;
};

// The sprite subsystem's vector drawing state.
struct VectorSpriteState {
    bool VectorAA_Enabled = false;
    float VectorAA_Level = 1.0f;
    // Transformed fill vertices, fill fringe points, transformed line
    // vertices, line fringe points: kVectorMaxPoints (x, y) pairs each, made
    // on first use.
    float* points[4] = {};
    VectorMaskEntry maskQueue[kVectorMaskQueueSize] = {};
    int32_t maskCount = 0;
    // Stencil reference, enable, comparison, pass operation, colour write
    // mask and depth write, as saved by draw_shape's -1.
    uint32_t savedStates[6] = {0, 0, 8, 1, 15, 1};

    void SetLevel(float level);
    void Reset();
    ~VectorSpriteState();
};
extern VectorSpriteState g_VectorSprites;
