/*
 * Serialises a vector sprite description into one flat byte buffer, and run-length encodes
 * collision masks for it. WriteVectorShapeData drives the work: it writes the header and JPEG
 * tables, then hands each shape down through sub-shapes to fills and parts, then writes frames and
 * masks. All of these append to a single Out buffer, so the order of calls is the file layout. The
 * version number is passed down because it decides which fields exist. VectorMaskRuns stands
 * apart: a caller runs it beforehand to produce the bytes stored in the masks list.
 */
#include "tools/gamedata/vector_shapes.h"

#include <cstring>

namespace gamedata {

namespace {

// Append-only buffer. Words are copied with memcpy, so they take the byte order of the machine
// that runs the builder, and floats keep their exact bit pattern.
struct Out {
    std::vector<uint8_t> bytes;
    void I32(int32_t v)
    {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void U32(uint32_t v) { I32(static_cast<int32_t>(v)); }
    void F32(float f)
    {
        int32_t v;
        std::memcpy(&v, &f, 4);
        I32(v);
    }
    void Raw(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    // Aligns to four bytes counted from the start of the whole buffer, so 5 raw bytes at an
    // aligned position gain 3 zeros and an aligned buffer gains none.
    void Pad()
    {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
    }
    void Matrix(const VectorMatrix& m)
    {
        for (float v : m) F32(v);
    }
    void Points(const std::vector<float>& p)
    {
        for (float v : p) F32(v);
    }
    void Indices(const std::vector<int32_t>& p)
    {
        for (int32_t v : p) I32(v);
    }
};

// Counts points, not floats: 6 floats give 3. Lists must hold whole groups, because the division
// drops a remainder while the writers still emit every element.
int32_t Size(const std::vector<float>& v) { return static_cast<int32_t>(v.size() / 2); }
int32_t Size(const std::vector<int32_t>& v, size_t per) { return static_cast<int32_t>(v.size() / per); }

void WriteFill(Out& o, const VectorFillInfo& f, int32_t version)
{
    o.I32(f.kind);
    if (f.kind == 1) {
        o.U32(f.colour);
    } else if (f.kind == 2) {
        o.I32(f.gradientType);
        if (version >= 8) o.I32(f.entry);
        o.Matrix(f.matrix);
        // The override changes only the stored count; the loop still writes the real stops. An
        // override of 5 with two stops writes 5 followed by two pairs.
        o.I32(f.stopCountOverride >= 0 ? f.stopCountOverride : static_cast<int32_t>(f.stops.size()));
        for (const auto& [ratio, colour] : f.stops) {
            o.I32(ratio);
            o.U32(colour);
        }
    } else if (f.kind == 3) {
        o.I32(f.bitmapFillType);
        o.I32(f.bitmapId);
        o.Matrix(f.matrix);
    }
}

// Writes every count first, then the arrays in the same order. The version tests appear in both
// halves and must stay matched, or the counts no longer describe the arrays that follow.
void WritePart(Out& o, const VectorPartInfo& p, int32_t version)
{
    o.I32(p.fillStyle2);
    o.I32(p.fillStyle);
    o.I32(p.lineStyle);
    o.I32(p.fillVertCountOverride >= 0 ? p.fillVertCountOverride : Size(p.fillVerts));
    o.I32(Size(p.edges, 2));
    o.I32(Size(p.fillTris, 3));
    o.I32(Size(p.lineVerts));
    o.I32(Size(p.lineTris, 3));
    if (version >= 5) {
        o.I32(Size(p.fillAAEdges, 2));
        o.I32(Size(p.fillAAVecs));
    }
    if (version >= 6) {
        o.I32(Size(p.lineAAEdges, 2));
        o.I32(Size(p.lineAAVecs));
    }
    o.Points(p.fillVerts);
    o.Indices(p.edges);
    o.Indices(p.fillTris);
    o.Points(p.lineVerts);
    o.Indices(p.lineTris);
    if (version >= 5) {
        o.Indices(p.fillAAEdges);
        o.Points(p.fillAAVecs);
    }
    if (version >= 6) {
        o.Indices(p.lineAAEdges);
        o.Points(p.lineAAVecs);
    }
}

void WriteShape(Out& o, const VectorShapeInfo& s, int32_t version)
{
    o.I32(s.kind);
    o.I32(s.id);
    if (s.kind == 1) {
        for (int k = 0; k < 4; ++k) o.I32(0);
        o.I32(static_cast<int32_t>(s.subShapes.size()));
        for (const VectorSubShapeInfo& sub : s.subShapes) {
            o.I32(static_cast<int32_t>(sub.fills.size()));
            o.I32(static_cast<int32_t>(sub.lineColours.size()));
            o.I32(static_cast<int32_t>(sub.parts.size()));
            for (const VectorFillInfo& f : sub.fills) WriteFill(o, f, version);
            for (uint32_t c : sub.lineColours) o.U32(c);
            for (const VectorPartInfo& p : sub.parts) WritePart(o, p, version);
        }
    } else if (s.kind == 2) {
        o.I32(s.imageType);
        o.I32(s.width);
        o.I32(s.height);
        if (version >= 8) {
            o.I32(s.entry);
        } else {
            o.I32(static_cast<int32_t>(s.image.size()));
            o.I32(static_cast<int32_t>(s.alpha.size()));
            o.I32(static_cast<int32_t>(s.palette.size()));
            o.Raw(s.image);
            o.Raw(s.alpha);
            o.Raw(s.palette);
            // One pad covers the three byte arrays together, as they are stored back to back: 5 +
            // 2 + 0 bytes gain a single zero.
            o.Pad();
        }
    }
}

} // namespace

std::vector<uint8_t> WriteVectorShapeData(const VectorSpriteData& d)
{
    Out o;
    const auto tables = static_cast<int32_t>(d.jpegTables.size());
    if (d.version == 4) {
        o.I32(tables);
    } else {
        // The top bit marks that a version word follows, which version 4 lacks. With 16 table
        // bytes, version 8 writes 0x80000010 and then 8, while version 4 writes just 16.
        o.U32(0x80000000u | static_cast<uint32_t>(tables));
        o.I32(d.version);
    }
    o.Raw(d.jpegTables);
    o.Pad();
    o.I32(static_cast<int32_t>(d.shapes.size()));
    for (const VectorShapeInfo& s : d.shapes) WriteShape(o, s, d.version);
    o.I32(0);
    o.I32(static_cast<int32_t>(d.frames.size()));
    for (float v : d.bounds) o.F32(v);
    o.I32(static_cast<int32_t>(d.masks.size()));
    o.I32(d.maskWidth);
    o.I32(d.maskHeight);
    for (const VectorFrameInfo& f : d.frames) {
        o.I32(static_cast<int32_t>(f.instances.size()));
        for (float v : f.box) o.F32(v);
        for (const VectorInstanceInfo& in : f.instances) {
            o.I32(in.present);
            o.I32(in.shape);
            o.I32(in.depth);
            o.I32(in.clipDepth);
            for (int32_t v : in.mult) o.I32(v);
            for (int32_t v : in.add) o.I32(v);
            for (float v : in.bounds) o.F32(v);
            o.Matrix(in.matrix);
        }
    }
    for (const auto& runs : d.masks) {
        // The stored length excludes the padding, so 5 run bytes are written as the word 5, the
        // bytes and 3 zeros.
        o.I32(static_cast<int32_t>(runs.size()));
        o.Raw(runs);
        o.Pad();
    }
    return o.bytes;
}

std::vector<uint8_t> VectorMaskRuns(const std::vector<uint8_t>& cells)
{
    std::vector<uint8_t> runs;
    size_t i = 0;
    while (i < cells.size()) {
        const uint8_t value = cells[i] != 0 ? 1 : 0;
        size_t n = 1;
        while (i + n < cells.size() && n < 128 && (cells[i + n] != 0 ? 1 : 0) == value) ++n;
        // The top bit holds the cell value and the low seven bits the length minus one, hence the
        // cap of 128. 130 solid cells become 0xFF (128 cells) and 0x81 (2 cells). Runs may cross
        // row ends, since no width is known here.
        runs.push_back(static_cast<uint8_t>((value << 7) | (n - 1)));
        i += n;
    }
    return runs;
}

} // namespace gamedata
