#pragma once
// Vector sprite data for the builder: shapes already cut into triangles,
// with their fill styles, line colours and anti-aliasing fringe, and the
// frames that place shape instances. Written into kind-1 sprite entries
// (versions 4 to 8) and as the whole content of a ".zvs" file. Positions
// are in twips (1/20 pixel); matrices are m0 .. m8, where a point (x, y)
// maps to (m0 x + m1 y + m2, m3 x + m4 y + m5).

#include <array>
#include <cstdint>
#include <vector>

namespace gamedata {

using VectorMatrix = std::array<float, 9>;
constexpr VectorMatrix kVectorIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct VectorFillInfo {
    int32_t kind = 1;  // 1 solid, 2 gradient, 3 bitmap, anything else: no payload
    uint32_t colour = 0xFFFFFFFFu;  // solid: red in the low byte, alpha in the top
    int32_t gradientType = 0;       // 0 linear, 1 radial
    int32_t entry = -1;             // gradient, version 8 and up: page entry index
    VectorMatrix matrix = kVectorIdentity;
    std::vector<std::pair<int32_t, uint32_t>> stops;  // ratio, colour
    int32_t bitmapFillType = 0;  // 0 and 2 repeat
    int32_t bitmapId = 0;
    int32_t stopCountOverride = -1;  // >= 0: written as the stop count instead
};

// A part: fill and line triangles over their own points. Index lists are
// flat (pairs for edges, triples for triangles); points are x, y pairs.
struct VectorPartInfo {
    int32_t fillStyle2 = -1, fillStyle = -1, lineStyle = -1;
    std::vector<float> fillVerts;
    std::vector<int32_t> edges;
    std::vector<int32_t> fillTris;
    std::vector<float> lineVerts;
    std::vector<int32_t> lineTris;
    std::vector<int32_t> fillAAEdges;
    std::vector<float> fillAAVecs;
    std::vector<int32_t> lineAAEdges;
    std::vector<float> lineAAVecs;
    int32_t fillVertCountOverride = -1;  // >= 0: written as the fill vertex count
};

struct VectorSubShapeInfo {
    std::vector<VectorFillInfo> fills;
    std::vector<uint32_t> lineColours;
    std::vector<VectorPartInfo> parts;
};

struct VectorShapeInfo {
    int32_t kind = 1;  // 1 tessellated, 2 bitmap, anything else: nothing more
    int32_t id = 0;
    std::vector<VectorSubShapeInfo> subShapes;
    // Bitmaps: image type 0 .. 9, size, and either a page entry index
    // (version 8 and up) or the image, alpha and palette bytes.
    int32_t imageType = 6;
    int32_t width = 0, height = 0;
    int32_t entry = -1;
    std::vector<uint8_t> image, alpha, palette;
};

struct VectorInstanceInfo {
    int32_t present = 1;
    int32_t shape = 0;
    int32_t depth = 1;
    int32_t clipDepth = 0;
    std::array<int32_t, 4> mult = {256, 256, 256, 256};
    std::array<int32_t, 4> add = {0, 0, 0, 0};
    std::array<float, 4> bounds = {0, 0, 0, 0};  // xmin, xmax, ymin, ymax
    VectorMatrix matrix = kVectorIdentity;
};

struct VectorFrameInfo {
    std::array<float, 4> box = {0, 0, 0, 0};  // xmin, xmax, ymin, ymax
    std::vector<VectorInstanceInfo> instances;
};

struct VectorSpriteData {
    int32_t version = 8;  // 4: no version word follows the header
    std::vector<uint8_t> jpegTables;
    std::vector<VectorShapeInfo> shapes;
    std::array<float, 4> bounds = {0, 0, 0, 0};  // xmin, xmax, ymin, ymax
    std::vector<VectorFrameInfo> frames;
    // Collision masks as run bytes: each byte (b & 0x7F) + 1 cells of b >> 7.
    int32_t maskWidth = 0, maskHeight = 0;
    std::vector<std::vector<uint8_t>> masks;
};

// The shape data: header, tables, shapes, frame list and masks.
std::vector<uint8_t> WriteVectorShapeData(const VectorSpriteData& data);

// Run bytes of a mask given as cells (non-zero solid), row-major.
std::vector<uint8_t> VectorMaskRuns(const std::vector<uint8_t>& cells);

} // namespace gamedata
