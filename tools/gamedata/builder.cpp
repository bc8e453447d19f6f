/*
 * Collects a game's assets and code in memory and serialises them into one chunked binary file,
 * with helpers that make WAVE tones, raw and PNG images, shader blobs and a companion debug file.
 * The Add methods store items and mostly return their index, which is how other items refer to
 * them. Build() hands the builder to BuildSteps, whose steps append chunks to a shared Writer in
 * file order and leave a zero word plus a fixup wherever an offset is not known yet. Code goes
 * through three passes: its bytes are laid out, its variable and function uses are collected into
 * chains, and the chains are written back into the operands. The string table comes after every
 * step that interns text, and Writer::Finish then resolves all fixups and wraps the chunks with
 * BuildFrame.
 */
#include "tools/gamedata/builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

namespace gamedata {

namespace {

// A reference that can only be written once the chunks are laid out: either
// the file offset of an interned text or a file offset inside some chunk.
struct Fixup {
    // kString reads target as a string id and ignores value. kChunk reads target as a chunk index
    // and adds value to the start of that chunk's body.
    enum Kind { kString, kChunk } kind;
    uint32_t pos;     // where in this chunk's body the offset goes
    uint32_t target;  // string id, or chunk index
    uint32_t value;   // position inside the target chunk's body
};

// One chunk under construction. Positions are byte offsets from the start of body, so they stay
// valid while the body grows and whatever chunks end up ahead of it. The 8 bytes of tag and length
// are not part of body; BuildFrame adds them.
struct Chunk {
    std::string tag;
    std::vector<uint8_t> body;
    std::vector<Fixup> fixups;

    uint32_t Size() const { return static_cast<uint32_t>(body.size()); }
    void U8(uint8_t v) { body.push_back(v); }
    // The multi-byte writers copy the value's bytes as the host holds them, whereas BuildFrame
    // shifts its lengths out in little-endian order. The two agree on a little-endian host.
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void I32(int32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void Zeros(size_t n) { body.insert(body.end(), n, 0); }
    void Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        body.insert(body.end(), b, b + n);
    }
    // Overwrites four bytes already in the body. There is no bounds check, so pos + 4 must not
    // exceed Size(); callers pass a position from Slot() or one inside a block of zeros they wrote
    // first.
    void PokeU32(uint32_t pos, uint32_t v) { std::memcpy(body.data() + pos, &v, 4); }
    // Both methods just record a fixup. The word at pos keeps its old value, normally the zero
    // from Slot(), until Writer::Finish overwrites it, so a slot that gets no fixup reaches the
    // file as 0, which is how absent items are written.
    void StringAt(uint32_t pos, uint32_t id) { fixups.push_back({Fixup::kString, pos, id, 0}); }
    void ChunkAt(uint32_t pos, uint32_t chunk, uint32_t value) { fixups.push_back({Fixup::kChunk, pos, chunk, value}); }
    // Appends a placeholder word and returns its position.
    uint32_t Slot()
    {
        const uint32_t pos = Size();
        U32(0);
        return pos;
    }
};

// Gives each distinct text one id, counted from 0 in order of first use. The list is append-only,
// so an id handed out early still holds when the string table is written. Interning "a", "b", "a"
// returns 0, 1, 0 and leaves two entries in the list.
class Strings {
public:
    uint32_t Intern(const std::string& text)
    {
        auto it = m_index.find(text);
        if (it != m_index.end()) return it->second;
        const auto id = static_cast<uint32_t>(m_list.size());
        m_list.push_back(text);
        m_index.emplace(text, id);
        return id;
    }
    const std::vector<std::string>& List() const { return m_list; }

private:
    std::vector<std::string> m_list;
    std::map<std::string, uint32_t> m_index;
};

// Start of the room order entries in the header body, by bytecode version.
uint32_t RoomOrderStart(int version)
{
    if (version <= 7) return 48;
    if (version <= 9) return 104;
    if (version == 10) return 108;
    if (version == 11) return 116;
    if (version == 12) return 124;
    if (version == 13) return 128;
    return 132;
}

// Owns the chunks in file order together with the text pool they share. A chunk's index is its
// place in the file and is what fixups name. Finish moves the bodies out, so it is the last call
// on a Writer.
class Writer {
public:
    // The returned reference points into a vector and is invalidated by the next Add, so a step
    // uses it only while it writes its own chunk. A later step that must return to a chunk keeps
    // the index, Count() - 1 right after Add, and goes through At().
    Chunk& Add(const std::string& tag)
    {
        m_chunks.push_back(Chunk{tag, {}, {}});
        return m_chunks.back();
    }
    uint32_t Count() const { return static_cast<uint32_t>(m_chunks.size()); }
    Chunk& At(uint32_t i) { return m_chunks[i]; }
    Strings& Texts() { return m_strings; }

    // Writes one word that will become the file offset of the text's first character. Slot() runs
    // first and fixes the position; the interned id goes into the fixup, not into the body.
    void Str(Chunk& c, const std::string& text) { c.StringAt(c.Slot(), m_strings.Intern(text)); }

    // Works in two passes because an offset may point forwards: first every body's start is
    // computed from the sizes, then every fixup is poked. stringPos[id] is the position of the
    // text's length word in the string chunk's body. No chunk may change size once the first pass
    // has run.
    std::vector<uint8_t> Finish(uint32_t stringChunk, const std::vector<uint32_t>& stringPos)
    {
        std::vector<uint32_t> bodyStart(m_chunks.size());
        // The frame head takes 8 bytes and each chunk head another 8. With a first body of 20
        // bytes, that body starts at 16 and the second one at 8 + 28 + 8 = 44.
        uint32_t pos = 8;
        for (size_t i = 0; i < m_chunks.size(); ++i) {
            bodyStart[i] = pos + 8;
            pos += 8 + m_chunks[i].Size();
        }
        for (auto& c : m_chunks) {
            for (const Fixup& f : c.fixups) {
                // The extra 4 steps over the length word, so references to a text land on its
                // characters. A text whose length word is at 12 in a string chunk starting at 1000
                // is referred to as 1016.
                const uint32_t value = f.kind == Fixup::kString ? bodyStart[stringChunk] + stringPos[f.target] + 4
                                                                : bodyStart[f.target] + f.value;
                c.PokeU32(f.pos, value);
            }
        }
        std::vector<std::pair<std::string, std::vector<uint8_t>>> plain;
        for (auto& c : m_chunks) plain.emplace_back(c.tag, std::move(c.body));
        return BuildFrame(plain);
    }

private:
    std::vector<Chunk> m_chunks;
    Strings m_strings;
};

// Writes the sprite table: a count, one offset per sprite, then the records. It needs the final
// page-entry positions, so it runs after TexturePageEntries. newFormat is true from major version
// 2 on and decides which optional words an extended record has.
void WriteSprites(Writer& w, const std::vector<SpriteInfo>& sprites, bool newFormat, uint32_t pageChunk,
                  const std::vector<uint32_t>& pageEntryPos)
{
    Chunk& c = w.Add("SPRT");
    const uint32_t self = w.Count() - 1;
    c.U32(static_cast<uint32_t>(sprites.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < sprites.size(); ++i) slots.push_back(c.Slot());
    for (size_t i = 0; i < sprites.size(); ++i) {
        const SpriteInfo& s = sprites[i];
        // An unnamed sprite keeps its place in the table with offset 0, so the indices of the
        // sprites after it do not shift. The other tables with named entries do the same.
        if (s.name.empty()) continue;
        // The size is taken before anything of the record is written, so it is the record's first
        // byte. Moving this line below the name would make the offset point at the second word.
        c.ChunkAt(slots[i], self, c.Size());
        w.Str(c, s.name);
        for (int32_t v : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop})
            c.I32(v);
        c.I32(s.transparent ? 1 : 0);
        c.I32(s.smooth ? 1 : 0);
        c.I32(s.preload ? 1 : 0);
        c.I32(s.bboxMode);
        c.I32(s.collisionKind);
        c.I32(s.xOrigin);
        c.I32(s.yOrigin);
        const auto frameCount = static_cast<int32_t>(s.frames.size());
        if (s.extended) {
            // The -1 stands where a plain sprite has its frame count, which marks the longer
            // record that follows.
            c.I32(-1);
            c.I32(s.version);
            c.I32(s.kind);
            if (newFormat) {
                c.F32(s.speed);
                c.I32(s.speedType);
            }
            // Kind 1 without a vector object is not handled here: it falls through to the kind
            // test below, which writes kindData as it is.
            if (s.kind == 1 && s.vector != nullptr) {
                c.I32(s.vector->version);
                // From version 8 of the vector data the shapes are preceded by a list of
                // page-entry offsets. A negative index leaves its slot 0, and an index past the
                // table throws instead of producing an offset to nowhere. Older vector data goes
                // straight on to the shapes.
                if (s.vector->version >= 8) {
                    c.I32(static_cast<int32_t>(s.vectorEntries.size()));
                    for (int32_t e : s.vectorEntries) {
                        const uint32_t slot = c.Slot();
                        if (e < 0) continue;
                        if (static_cast<size_t>(e) >= pageEntryPos.size())
                            throw std::out_of_range("vector sprite names no texture-page entry: " + s.name);
                        c.ChunkAt(slot, pageChunk, pageEntryPos[static_cast<size_t>(e)]);
                    }
                }
                const std::vector<uint8_t> shapes = WriteVectorShapeData(*s.vector);
                c.Raw(shapes.data(), shapes.size());
                // A vector sprite ends here: it has no frame list or masks, and the padding at the
                // foot of the loop is skipped too, so the shape data is the last thing in the
                // record.
                continue;
            }
            if (s.kind != 0) {
                c.Raw(s.kindData.data(), s.kindData.size());
                while (c.Size() % 4 != 0) c.U8(0);
                continue;
            }
            // Legacy data has no frame-count word here: such a sprite has no
            // frames.
            if (newFormat) c.I32(frameCount);
        } else {
            // With countAfterHead the head's count word is 0 and the real count follows in a
            // second word. Three frames are written as 0, 3 in that form and as 3 otherwise.
            c.I32(s.countAfterHead ? 0 : frameCount);
            if (s.countAfterHead) c.I32(frameCount);
        }
        // The legacy extended form has just skipped the count word, so frame slots written now
        // would have nothing to announce them. The combination is refused rather than written.
        if (s.extended && !newFormat && frameCount != 0)
            throw std::invalid_argument("a legacy extended sprite has no frames: " + s.name);
        for (int32_t f : s.frames) {
            const uint32_t slot = c.Slot();
            if (f < 0) continue;
            if (static_cast<size_t>(f) >= pageEntryPos.size())
                throw std::out_of_range("sprite frame names no texture-page entry: " + s.name);
            c.ChunkAt(slot, pageChunk, pageEntryPos[static_cast<size_t>(f)]);
        }
        // The override changes the announced number alone; the loop below still writes every mask
        // in s.masks. A negative override means the real count is used.
        c.I32(s.maskCountOverride >= 0 ? s.maskCountOverride : static_cast<int32_t>(s.masks.size()));
        // Masks are packed one bit per pixel and each row starts on a new byte, so the width is
        // rounded up: 10 pixels take (10 + 7) / 8 = 2 bytes. Clamping at 0 keeps a negative width
        // from turning into a huge size.
        const size_t rowBytes = (static_cast<size_t>(std::max(s.width, 0)) + 7) / 8;
        for (const auto& mask : s.masks) {
            for (int32_t row = 0; row < s.height; ++row) {
                std::vector<uint8_t> bytes(rowBytes, 0);
                for (int32_t col = 0; col < s.width; ++col) {
                    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(s.width) + static_cast<size_t>(col);
                    // The leftmost pixel is the highest bit: column 0 sets 0x80 of byte 0 and
                    // column 9 sets 0x40 of byte 1. Pixels beyond the end of a short mask count as
                    // clear, so the mask still takes its full size in the file.
                    if (at < mask.size() && mask[at] != 0) bytes[static_cast<size_t>(col) / 8] |= static_cast<uint8_t>(0x80u >> (col % 8));
                }
                c.Raw(bytes.data(), bytes.size());
            }
        }
        while (c.Size() % 4 != 0) c.U8(0);
    }
}

// Writes the font table, with a second table of glyph offsets inside each font record. Glyph
// records vary in length because each carries its kerning pairs, which is why they are reached
// through offsets. Like WriteSprites, it needs the page-entry positions first.
void WriteFonts(Writer& w, const std::vector<FontInfo>& fonts, uint32_t pageChunk,
                const std::vector<uint32_t>& pageEntryPos)
{
    Chunk& c = w.Add("FONT");
    const uint32_t self = w.Count() - 1;
    c.U32(static_cast<uint32_t>(fonts.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < fonts.size(); ++i) slots.push_back(c.Slot());
    for (size_t i = 0; i < fonts.size(); ++i) {
        const FontInfo& f = fonts[i];
        if (f.name.empty()) continue;
        c.ChunkAt(slots[i], self, c.Size());
        w.Str(c, f.name);
        w.Str(c, f.faceName);
        c.I32(f.size);
        c.I32(f.bold ? 1 : 0);
        c.I32(f.italic ? 1 : 0);
        // Packs three fields into one word: the first character in the low 16 bits, the character
        // set in the next 8 and the antialiasing byte on top. First 32, charset 1 and antialiasing
        // 2 give 0x02010020.
        c.U32(uint32_t{f.first} | uint32_t{f.charset} << 16 | uint32_t{f.antialiasByte} << 24);
        c.I32(f.last);
        // The slot is taken whether or not the font has a page entry, so the fields behind it keep
        // their positions; a negative index leaves it 0.
        const uint32_t entry = c.Slot();
        if (f.pageEntry >= 0) {
            if (static_cast<size_t>(f.pageEntry) >= pageEntryPos.size())
                throw std::out_of_range("font names no texture-page entry: " + f.name);
            c.ChunkAt(entry, pageChunk, pageEntryPos[static_cast<size_t>(f.pageEntry)]);
        }
        c.F32(f.xScale);
        c.F32(f.yScale);
        c.U32(static_cast<uint32_t>(f.glyphs.size()));
        std::vector<uint32_t> glyphSlots;
        for (size_t g = 0; g < f.glyphs.size(); ++g) glyphSlots.push_back(c.Slot());
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            const GlyphInfo& glyph = f.glyphs[g];
            c.ChunkAt(glyphSlots[g], self, c.Size());
            c.U16(glyph.code);
            // With the code ahead of them these seven values make a fixed 16-byte part, the last
            // value being the number of kerning pairs. Each pair adds 4 bytes, so the records keep
            // whatever alignment they start with.
            for (int16_t v : {glyph.x, glyph.y, glyph.width, glyph.height, glyph.shift, glyph.offset,
                              static_cast<int16_t>(glyph.kerning.size())})
                c.U16(static_cast<uint16_t>(v));
            for (const auto& [other, amount] : glyph.kerning) {
                c.U16(static_cast<uint16_t>(other));
                c.U16(static_cast<uint16_t>(amount));
            }
        }
    }
}

// Writes the shader table. Each record has its fixed words and attribute names first, then the
// compiled vertex and pixel blobs, which are reached through the two slots kept in the record.
void WriteShaders(Writer& w, const std::vector<ShaderInfo>& shaders)
{
    Chunk& c = w.Add("SHDR");
    const uint32_t self = w.Count() - 1;
    c.U32(static_cast<uint32_t>(shaders.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < shaders.size(); ++i) slots.push_back(c.Slot());
    for (size_t i = 0; i < shaders.size(); ++i) {
        const ShaderInfo& s = shaders[i];
        if (s.name.empty()) continue;
        c.ChunkAt(slots[i], self, c.Size());
        w.Str(c, s.name);
        // The top bit marks a record that carries the version word and its reserved words further
        // on. Type 1 is written as 1, or as 0x80000001 when extended.
        c.U32(static_cast<uint32_t>(s.type) | (s.extended ? 0x80000000u : 0u));
        c.Zeros(24);
        const uint32_t vertexSlot = c.Slot(), pixelSlot = c.Slot();
        c.U32(static_cast<uint32_t>(s.attributes.size()));
        for (const std::string& a : s.attributes) w.Str(c, a);
        if (s.extended) {
            c.I32(s.version);
            // The tests add up: version 1 has 32 bytes here and version 2 or later has 48. A
            // version below 1 has the version word alone.
            if (s.version >= 1) c.Zeros(32);
            if (s.version >= 2) c.Zeros(16);
        }
        // Each blob is aligned to 4 bytes within the body before its offset is taken, so the
        // padding is not mistaken for blob data. An empty blob adds nothing and leaves its slot 0.
        for (const auto& [slot, code] : {std::pair{vertexSlot, &s.vertex}, std::pair{pixelSlot, &s.pixel}}) {
            if (code->empty()) continue;
            while (c.Size() % 4 != 0) c.U8(0);
            c.ChunkAt(slot, self, c.Size());
            c.Raw(code->data(), code->size());
        }
        while (c.Size() % 4 != 0) c.U8(0);
    }
}

// Writes the general header, whose fixed part grows with the bytecode version. The block is zeroed
// at its full length first and the fields are then poked at fixed offsets, so a field that the
// version has no room for is left out without moving any other.
void WriteHeader(Writer& w, const HeaderInfo& h)
{
    Chunk& c = w.Add("GEN8");
    const uint32_t r = RoomOrderStart(h.bytecodeVersion);
    c.Zeros(r - 4);
    // A field must end at or before the count word at r - 4. For version 9 (r = 104) the word at
    // 96 fits, since 100 <= 100, and the one at 100 does not. Without this test a poke could run
    // past the end of the zeroed block.
    auto fits = [&](uint32_t off, uint32_t size) { return off + size <= r - 4; };
    auto put32 = [&](uint32_t off, uint32_t v) {
        if (fits(off, 4)) c.PokeU32(off, v);
    };
    auto putStr = [&](uint32_t off, const std::string& s) {
        // The text is interned only if the field exists, so a version without the field does not
        // get an unused entry in its string table.
        if (fits(off, 4)) c.StringAt(off, w.Texts().Intern(s));
    };
    c.body[0] = h.noDebug;
    c.body[1] = h.bytecodeVersion;
    putStr(4, h.fileName);
    putStr(8, h.configName);
    put32(12, static_cast<uint32_t>(h.lastInstanceId));
    put32(16, static_cast<uint32_t>(h.lastTileId));
    put32(20, static_cast<uint32_t>(h.gameId));
    putStr(40, h.gameName);
    put32(44, static_cast<uint32_t>(h.major));
    put32(48, static_cast<uint32_t>(h.minor));
    put32(52, static_cast<uint32_t>(h.release));
    put32(56, static_cast<uint32_t>(h.build));
    put32(60, static_cast<uint32_t>(h.width));
    put32(64, static_cast<uint32_t>(h.height));
    put32(68, h.infoFlags);
    if (fits(76, 16)) std::memcpy(c.body.data() + 76, h.identifier, 16);
    if (h.bytecodeVersion >= 10) putStr(100, h.displayName);
    // The two halves of the 64-bit mask are written together or not at all. They need 120 bytes
    // ahead of the count, which version 12 is the first to have: 124 - 4 = 120.
    if (fits(112, 8)) {
        put32(112, static_cast<uint32_t>(h.featureMask));
        put32(116, static_cast<uint32_t>(h.featureMask >> 32));
    }
    // The zeroed block ends at r - 4, so this count lands there and the first room index at r, the
    // value RoomOrderStart returned.
    c.U32(static_cast<uint32_t>(h.roomOrder.size()));
    for (int32_t room : h.roomOrder) c.I32(room);
    // The trailing 64 bytes depend on both the major version and the bytecode version, and they
    // follow the room order, so their position varies with the number of rooms.
    if (h.major >= 2 && h.bytecodeVersion >= 14) {
        c.Zeros(40);
        c.F32(h.gameSpeed);
        c.I32(h.analytics);
        c.Zeros(16);
    }
}

// Writes the options in one of two layouts and then the constants, which both layouts share. The
// new layout stores the flags as one 64-bit word after a -1 marker; the old one spreads them over
// separate words in a zeroed block of 140 bytes.
void WriteOptions(Writer& w, const OptionsInfo& o)
{
    Chunk& c = w.Add("OPTN");
    if (o.newLayout) {
        c.I32(-1);
        c.I32(o.layoutVersion);
        c.U64(o.flags);
        c.U32(0);
        c.U32(o.windowColour);
        c.Zeros(36);
    } else {
        c.Zeros(140);
        // Unpacks one bit of the 64-bit flags into a whole word that is 0 or 1. With flags 0x14,
        // bits 2 and 4 are set, so the words at 8 and 16 become 1 and the word at 128 stays 0.
        // Flags other than the three named below are not stored in this layout.
        auto flag = [&](uint32_t pos, int bit) { c.PokeU32(pos, (o.flags >> bit) & 1u); };
        flag(8, 2);
        flag(16, 4);
        c.PokeU32(32, o.windowColour);
        flag(128, 21);
    }
    c.U32(static_cast<uint32_t>(o.constants.size()));
    for (const auto& [name, value] : o.constants) {
        w.Str(c, name);
        w.Str(c, value);
    }
}

// A record's list of offsets: the count, then one slot per entry.
std::vector<uint32_t> OffsetList(Chunk& c, size_t n)
{
    c.U32(static_cast<uint32_t>(n));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < n; ++i) slots.push_back(c.Slot());
    return slots;
}

// Writes three nested levels depth first: a package's files come right after its own fields, and a
// file's functions right after the file's. Every level is reached through an offset list in its
// parent. Entries are not skipped for an empty name here.
void WriteExtensions(Writer& w, const std::vector<ExtensionPackageInfo>& packages)
{
    Chunk& c = w.Add("EXTN");
    const uint32_t self = w.Count() - 1;
    const std::vector<uint32_t> packageSlots = OffsetList(c, packages.size());
    for (size_t p = 0; p < packages.size(); ++p) {
        const ExtensionPackageInfo& package = packages[p];
        c.ChunkAt(packageSlots[p], self, c.Size());
        w.Str(c, package.name);
        w.Str(c, package.secondText);
        w.Str(c, package.thirdText);
        const std::vector<uint32_t> fileSlots = OffsetList(c, package.files.size());
        for (size_t f = 0; f < package.files.size(); ++f) {
            const ExtensionFileInfo& file = package.files[f];
            c.ChunkAt(fileSlots[f], self, c.Size());
            w.Str(c, file.fileName);
            w.Str(c, file.finalFunction);
            w.Str(c, file.initFunction);
            c.I32(file.kind);
            const std::vector<uint32_t> functionSlots = OffsetList(c, file.functions.size());
            for (size_t g = 0; g < file.functions.size(); ++g) {
                const ExtensionFunctionInfo& function = file.functions[g];
                c.ChunkAt(functionSlots[g], self, c.Size());
                w.Str(c, function.name);
                c.I32(function.index);
                c.I32(function.callKind);
                c.I32(function.resultKind);
                w.Str(c, function.externalName);
                c.U32(static_cast<uint32_t>(function.argumentKinds.size()));
                for (int32_t kind : function.argumentKinds) c.I32(kind);
            }
        }
    }
}

// One place in the bytecode that names a variable or function. pos is the instruction's byte
// position in the whole code chunk's body, so uses from different entries can be subtracted from
// each other.
struct ChainUse {
    uint32_t pos;      // instruction position in the code body
    uint32_t operand;  // index of the entry and word holding the operand
    size_t entry;
};

// Variables and functions of all code entries, grouped by what they name,
// in the order of first use; each use in file order.
template <typename Key>
struct Chains {
    // keys[i] and uses[i] belong together, so code that moves or erases a key must do the same to
    // its uses. The order matters as well: ids are counted from the order of keys.
    std::vector<Key> keys;
    std::vector<std::vector<ChainUse>> uses;
    void Add(const Key& key, const ChainUse& use)
    {
        auto it = std::find(keys.begin(), keys.end(), key);
        // Taken before push_back, which may invalidate the iterator. For a new key this equals the
        // old size, which is the index of the row added below. Adding x, y, x gives the keys x, y,
        // with two uses under x and one under y.
        size_t i = static_cast<size_t>(it - keys.begin());
        if (it == keys.end()) {
            keys.push_back(key);
            uses.emplace_back();
        }
        uses[i].push_back(use);
    }
};

} // namespace

// The returned index is how scripts, events, rooms and CodeEntry::bytecodeOf refer to this entry.
// An entry that shares bytecode must be added after the entry it shares from; BuildSteps::Code
// checks that order.
int GameDataBuilder::AddCode(CodeEntry entry)
{
    m_code.push_back(std::move(entry));
    return static_cast<int>(m_code.size()) - 1;
}

// codeIndex is stored and written as given, without a check against the code added so far, so a
// script may be added before its code.
int GameDataBuilder::AddScript(const std::string& name, int32_t codeIndex)
{
    m_scripts.emplace_back(name, codeIndex);
    return static_cast<int>(m_scripts.size()) - 1;
}

// Goes through the full overload, so a room given by name alone has RoomInfo's defaults for
// everything else.
int GameDataBuilder::AddRoom(const std::string& name)
{
    RoomInfo room;
    room.name = name;
    return AddRoom(std::move(room));
}

int GameDataBuilder::AddRoom(RoomInfo room)
{
    m_rooms.push_back(std::move(room));
    return static_cast<int>(m_rooms.size()) - 1;
}

int GameDataBuilder::AddObject(ObjectInfo object)
{
    m_objects.push_back(std::move(object));
    return static_cast<int>(m_objects.size()) - 1;
}

int GameDataBuilder::AddTimeline(TimelineInfo timeline)
{
    m_timelines.push_back(std::move(timeline));
    return static_cast<int>(m_timelines.size()) - 1;
}

int GameDataBuilder::AddPath(PathInfo path)
{
    m_paths.push_back(std::move(path));
    return static_cast<int>(m_paths.size()) - 1;
}

// The sound's group and audioFile numbers are written unchanged; AddAudioGroup and AddAudioFile
// return indices in the order those tables are written.
int GameDataBuilder::AddSound(SoundInfo sound)
{
    m_sounds.push_back(std::move(sound));
    return static_cast<int>(m_sounds.size()) - 1;
}

// An empty blob still takes an index, but its place in the offset table is written as 0.
int GameDataBuilder::AddAudioFile(std::vector<uint8_t> bytes)
{
    m_audioFiles.push_back(std::move(bytes));
    return static_cast<int>(m_audioFiles.size()) - 1;
}

int GameDataBuilder::AddAudioGroup(const std::string& name)
{
    m_audioGroups.push_back(name);
    return static_cast<int>(m_audioGroups.size()) - 1;
}

// Builds a complete PCM WAVE file in memory: the RIFF head, a 16-byte format part and the samples,
// with the same sine value in every channel. The amplitude should lie between -1 and 1, where the
// peaks just fit the sample type; a larger one wraps when the sample is narrowed.
std::vector<uint8_t> GameDataBuilder::WavTone(int32_t rate, int32_t channels, int32_t bits, int32_t frames,
                                              double frequency, double amplitude)
{
    if ((bits != 8 && bits != 16) || channels < 1 || frames < 0 || rate <= 0)
        throw std::invalid_argument("a WAVE tone has 8 or 16 bits, a channel and a rate");
    const uint32_t bytesPerSample = static_cast<uint32_t>(bits / 8);
    // The product is computed in 32 bits, so the tone's total size has to stay below 4 GiB. One
    // second at 44100 Hz with two 16-bit channels is 176400 bytes.
    const uint32_t dataBytes = static_cast<uint32_t>(frames) * static_cast<uint32_t>(channels) * bytesPerSample;
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto u16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF length leaves out its own tag and length word but includes the pad byte. Three
    // 8-bit mono frames give 36 + 3 + 1 = 40, while the data length further down stays 3.
    u32(36 + dataBytes + (dataBytes & 1));
    tag("WAVE");
    tag("fmt ");
    u32(16);
    // Format 1 is plain PCM. The rest of this part follows from the arguments: for 44100 Hz, two
    // channels and 16 bits the byte rate is 176400 and a frame takes 4 bytes.
    u16(1);
    u16(static_cast<uint32_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * static_cast<uint32_t>(channels) * bytesPerSample);
    u16(static_cast<uint32_t>(channels) * bytesPerSample);
    u16(static_cast<uint32_t>(bits));
    tag("data");
    u32(dataBytes);
    for (int32_t f = 0; f < frames; ++f) {
        const double v = amplitude * std::sin(2.0 * 3.14159265358979323846 * frequency * f / rate);
        for (int32_t c = 0; c < channels; ++c) {
            if (bits == 8) {
                // 8-bit WAVE samples are unsigned with silence at 128, so full amplitude spans 1
                // to 255. 16-bit samples are signed and span -32767 to 32767.
                out.push_back(static_cast<uint8_t>(std::lround(128.0 + v * 127.0)));
            } else {
                u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0))));
            }
        }
    }
    // RIFF parts start at even positions, so an odd amount of data gets one more byte. That can
    // happen only with 8-bit samples.
    if (dataBytes & 1) out.push_back(0);
    return out;
}

namespace {

// An audio-data chunk's body at `at` bytes into its file: the count, the
// offsets from the file's start, then each file as its length and bytes.
std::vector<uint8_t> AudioDataBody(const std::vector<std::vector<uint8_t>>& files, uint32_t at)
{
    std::vector<uint8_t> body;
    // Looks up body.data() on each call because the body keeps growing and its storage may move
    // between calls.
    auto put = [&](uint32_t pos, uint32_t v) { std::memcpy(body.data() + pos, &v, 4); };
    body.resize(4 + 4 * files.size());
    put(0, static_cast<uint32_t>(files.size()));
    // Files of 5 and 3 bytes at 16 show the layout: the table takes 12 bytes, the first length
    // word is at 12 and its data ends at 21, padding moves the second one to 24, and the table
    // holds 28 and 40. An empty file is skipped and its word stays 0.
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].empty()) continue;
        while (body.size() % 4 != 0) body.push_back(0);
        put(static_cast<uint32_t>(4 + 4 * i), at + static_cast<uint32_t>(body.size()));
        const uint32_t length = static_cast<uint32_t>(files[i].size());
        body.resize(body.size() + 4);
        put(static_cast<uint32_t>(body.size() - 4), length);
        body.insert(body.end(), files[i].begin(), files[i].end());
    }
    while (body.size() % 4 != 0) body.push_back(0);
    return body;
}

} // namespace

// A group file holds this one chunk, so its body starts at 16, after the 8-byte frame head and the
// 8-byte chunk head. The offsets can therefore be final at once, without a Writer.
std::vector<uint8_t> GameDataBuilder::AudioGroupFile(const std::vector<std::vector<uint8_t>>& files)
{
    return BuildFrame({{"AUDO", AudioDataBody(files, 16)}});
}

int GameDataBuilder::AddTexturePageEntry(int16_t page)
{
    TexturePageEntryInfo entry;
    entry.page = page;
    return AddTexturePageEntry(entry);
}

// The returned index is what sprite frames, fonts, backgrounds and embedded images store. The
// build turns it into the offset of the entry's record and throws if it lies past the end of the
// table.
int GameDataBuilder::AddTexturePageEntry(TexturePageEntryInfo entry)
{
    m_texturePageEntries.push_back(entry);
    return static_cast<int>(m_texturePageEntries.size()) - 1;
}

int GameDataBuilder::AddSprite(SpriteInfo sprite)
{
    m_sprites.push_back(std::move(sprite));
    return static_cast<int>(m_sprites.size()) - 1;
}

int GameDataBuilder::AddFont(FontInfo font)
{
    m_fonts.push_back(std::move(font));
    return static_cast<int>(m_fonts.size()) - 1;
}

int GameDataBuilder::AddBackground(BackgroundInfo background)
{
    m_backgrounds.push_back(std::move(background));
    return static_cast<int>(m_backgrounds.size()) - 1;
}

// Returns no index. A negative pageEntry is allowed and is written as offset 0.
void GameDataBuilder::AddEmbeddedImage(const std::string& name, int pageEntry)
{
    m_embeddedImages.emplace_back(name, pageEntry);
}

namespace {

// Shifting gives the same bytes on every host. The raw image head and most of the formats here are
// little-endian; PutBe32 serves the PNG fields and the zlib checksum.
void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The standard CRC-32 that PNG asks for, computed bit by bit from the low end with no table. 0u -
// (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is mixed in
// without a branch.
uint32_t Crc32(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
void PngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    PutBe32(out, static_cast<uint32_t>(data.size()));
    // Marked after the length is written, because the checksum covers the type and the data but
    // not the length. The length in turn counts the data alone.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, Crc32(out.data() + start, out.size() - start));
}

void CheckPixels(int32_t width, int32_t height, const std::vector<uint8_t>& rgba)
{
    // The sides are widened before they are multiplied, so a large image cannot overflow the
    // 32-bit product. Testing for positive sides first keeps a negative one from becoming a huge
    // size.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        throw std::invalid_argument("an image needs width x height x 4 bytes of pixels");
}

} // namespace

// A 16-byte head, made of the tag, both sides and a zero word, followed by the pixels in the order
// given.
std::vector<uint8_t> GameDataBuilder::RawImage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba)
{
    CheckPixels(width, height, rgba);
    std::vector<uint8_t> out = {'R', 'A', 'W', ' '};
    PutLe32(out, static_cast<uint32_t>(width));
    PutLe32(out, static_cast<uint32_t>(height));
    PutLe32(out, 0);  // 32-bit pixels
    out.insert(out.end(), rgba.begin(), rgba.end());
    return out;
}

// Writes a valid PNG without a compressor: the rows go into stored deflate blocks inside a zlib
// stream. The result is slightly larger than the pixels but depends on nothing beyond this code.
std::vector<uint8_t> GameDataBuilder::PngImage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba)
{
    CheckPixels(width, height, rgba);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> head;
    PutBe32(head, static_cast<uint32_t>(width));
    PutBe32(head, static_cast<uint32_t>(height));
    head.insert(head.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    PngChunk(out, "IHDR", head);
    // Rows with filter 0, in stored (uncompressed) deflate blocks.
    std::vector<uint8_t> raw;
    const size_t row = static_cast<size_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y) {
        // Every PNG row starts with its filter byte, so a 2 x 2 image becomes 2 x (1 + 8) = 18
        // bytes of raw data.
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(y)),
                   rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(y + 1)));
    }
    // The two zlib head bytes: deflate with a 32 KiB window, and a check byte that makes the pair,
    // read as 0x7801, a multiple of 31.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    do {
        // A stored block has a 16-bit length, so longer data is split. 70000 bytes become one
        // block of 65535 and a last one of 4465; the flag byte is 1 on the last block alone.
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        // A stored block repeats its length with all bits inverted, low byte first like the length
        // itself.
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // The Adler-32 checksum that closes a zlib stream. It is taken over the raw rows with their
    // filter bytes, not over the block heads, and unlike the block lengths it is stored
    // big-endian.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(z, (b << 16) | a);
    PngChunk(out, "IDAT", z);
    PngChunk(out, "IEND", {});
    return out;
}

// The extra word reaches the file only from major version 2 on; for older headers it is dropped.
int GameDataBuilder::AddTexture(std::vector<uint8_t> data, uint32_t extra)
{
    m_textures.emplace_back(std::move(data), extra);
    return static_cast<int>(m_textures.size()) - 1;
}

// A set given here replaces the one that Functions() would derive for code of the same name, and
// it is written even if no such code exists.
void GameDataBuilder::AddCodeLocals(const std::string& codeName, std::vector<std::string> names)
{
    m_codeLocals.emplace_back(codeName, std::move(names));
}

int GameDataBuilder::AddShader(ShaderInfo shader)
{
    m_shaders.push_back(std::move(shader));
    return static_cast<int>(m_shaders.size()) - 1;
}

// Builds a self-contained shader blob: a 52-byte head with counts and offsets, the tables in a
// fixed order, the names, and the bytecode last. All offsets count from the blob's own first byte,
// so the result can be embedded anywhere without changes.
std::vector<uint8_t> CompiledShader(const CompiledShaderInfo& info)
{
    std::vector<uint8_t> out(52, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    // Grows the blob first and then stores the value through put, which fetches data() anew
    // because the resize may have moved the bytes.
    auto word = [&](uint32_t v) {
        const size_t at = out.size();
        out.resize(at + 4);
        put(at, v);
    };
    // Names go after the tables; their offsets are filled in once known.
    std::vector<std::pair<size_t, std::string>> names;
    auto name = [&](const std::string& text) {
        // Remembers where the name's offset belongs before word(0) reserves the place.
        names.emplace_back(out.size(), text);
        word(0);
    };
    put(4, static_cast<uint32_t>(info.buffers.size()));
    put(8, static_cast<uint32_t>(info.variables.size()));
    put(12, static_cast<uint32_t>(info.samplers.size()));
    put(20, static_cast<uint32_t>(info.inputs.size()));
    put(24, static_cast<uint32_t>(info.bytecode.size()));
    // An empty table keeps offset 0 in the head. With one buffer and nothing else, this stores 52,
    // the buffer takes 20 bytes, and the names start at 72.
    if (!info.buffers.empty()) put(28, static_cast<uint32_t>(out.size()));
    for (const auto& b : info.buffers) {
        name(b.name);
        word(static_cast<uint32_t>(b.slot));
        word(0);
        word(0);
        word(static_cast<uint32_t>(b.size));
    }
    if (!info.variables.empty()) put(32, static_cast<uint32_t>(out.size()));
    for (const auto& v : info.variables) {
        name(v.name);
        for (int32_t x : {v.buffer, v.offset, v.size, v.type, v.columns, v.rows, v.elements})
            word(static_cast<uint32_t>(x));
    }
    if (!info.samplers.empty()) put(36, static_cast<uint32_t>(out.size()));
    for (const auto& s : info.samplers) {
        name(s.name);
        word(static_cast<uint32_t>(s.slot));
        word(0);
    }
    if (!info.inputs.empty()) put(44, static_cast<uint32_t>(out.size()));
    for (const auto& in : info.inputs) {
        name(in.semantic);
        word(static_cast<uint32_t>(in.index));
        word(0);
        word(0);
        word(0);
    }
    for (const auto& [at, text] : names) {
        // The offset is taken before the text is appended, so it points at the first character.
        // Each name gets its own terminated copy, even if two are equal.
        put(at, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    while (out.size() % 4 != 0) out.push_back(0);
    // Runs after the padding, so the bytecode starts on a multiple of 4. A two-letter name at 72
    // ends at 75 with its terminator, and the bytecode then starts at 76.
    put(48, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), info.bytecode.begin(), info.bytecode.end());
    return out;
}

// The body is written unchanged and gets no fixups, so any offsets in it must already be right for
// the finished file. Raw chunks go between the extensions and the audio groups, in the order
// added.
void GameDataBuilder::AddRawChunk(const std::string& tag, std::vector<uint8_t> body)
{
    // Checked here as well as in BuildFrame, so a bad tag fails at the call that supplies it and
    // not during the build.
    if (tag.size() != 4) throw std::invalid_argument("a chunk tag has four characters: " + tag);
    m_rawChunks.emplace_back(tag, std::move(body));
}

// The steps of Build(), one chunk (or one part of the code chunk) each, in
// the order the file holds them; what a later step needs of an earlier one
// (chunk indices, positions, the code's words) is kept here.
struct GameDataBuilder::BuildSteps {
    explicit BuildSteps(const GameDataBuilder& builder) : g(builder) {}

    // Must stay declared ahead of `current`, whose initialiser reads it: members are initialised
    // in declaration order.
    const GameDataBuilder& g;
    Writer w;
    // Separates the two forms of code, variable and function data. From bytecode version 15 on,
    // bytecode lies apart from the entry records and variables have kinds and ids.
    const bool current = g.m_header.bytecodeVersion >= 15;
    // Backgrounds come ahead of the rooms, whose stretched slots read their
    // sizes; their page entries are filled in once the page chunk is laid out.
    uint32_t backgroundChunk = 0;
    std::vector<std::pair<uint32_t, int>> backgroundPages;  // (position, entry)
    uint32_t pageChunk = 0;
    std::vector<uint32_t> pageEntryPos;
    // Code: the bytecode of every entry, with string constants, variable and
    // function references filled in.
    std::vector<std::vector<uint32_t>> words;
    uint32_t codeChunk = 0;
    // Byte positions of each entry's bytecode in the code chunk's body; an entry that shares
    // bytecode has the position of the entry it shares from.
    std::vector<uint32_t> bytecodePos;
    // The chains: each use's operand gets the distance to the next use.
    Chains<std::pair<std::string, int32_t>> vars;
    Chains<std::string> funcs;
    uint32_t stringChunk = 0;
    // Position of each text's length word in the string chunk's body, by string id. Finish needs
    // it to resolve text references.
    std::vector<uint32_t> stringPos;

    // Lets a caller leave out a chunk even though the builder has data for it.
    bool Omitted(const char* tag) const
    {
        return std::find(g.m_omitted.begin(), g.m_omitted.end(), tag) != g.m_omitted.end();
    }
    void Languages();
    void AudioGroups();
    void Sounds();
    void AudioData();
    void Backgrounds();
    void Rooms();
    void Objects();
    void Timelines();
    void Paths();
    void Scripts();
    void TexturePageEntries();
    void PlaceBackgroundPages();
    void EmbeddedImages();
    void InternCodeStrings();
    void Code();
    void CollectChains();
    void LinkChains();
    void PutFixedNamesFirst();
    void CurrentVariables(Chunk& c);
    void Variables();
    void Functions();
    void GlobalInit();
    void Strings();
    void Textures();
    std::vector<uint8_t> Run();
};

// Writes the keys and then one row of texts per language. The file holds no count per row, so
// every row must have exactly as many texts as there are keys.
void GameDataBuilder::BuildSteps::Languages()
{
    if (!Omitted("LANG") && (!g.m_languages.empty() || !g.m_languageKeys.empty())) {
        Chunk& c = w.Add("LANG");
        c.U32(1);
        c.U32(static_cast<uint32_t>(g.m_languages.size()));
        c.U32(static_cast<uint32_t>(g.m_languageKeys.size()));
        for (const auto& key : g.m_languageKeys) w.Str(c, key);
        for (const auto& lang : g.m_languages) {
            w.Str(c, lang.name);
            w.Str(c, lang.region);
            // A language with fewer texts than keys is filled up with empty ones, and surplus
            // texts are not written. Either kind of mismatch would otherwise shift every language
            // that follows.
            for (size_t k = 0; k < g.m_languageKeys.size(); ++k) w.Str(c, k < lang.texts.size() ? lang.texts[k] : "");
        }
    }
}

void GameDataBuilder::BuildSteps::AudioGroups()
{
    // The sound chunks follow the options, which choose their reader; the
    // groups come first, so that the audio data knows the game has groups.
    if (!g.m_audioGroups.empty() && !Omitted("AGRP")) {
        Chunk& c = w.Add("AGRP");
        const uint32_t self = w.Count() - 1;
        c.U32(static_cast<uint32_t>(g.m_audioGroups.size()));
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < g.m_audioGroups.size(); ++i) slots.push_back(c.Slot());
        for (size_t i = 0; i < g.m_audioGroups.size(); ++i) {
            if (g.m_audioGroups[i].empty()) continue;
            c.ChunkAt(slots[i], self, c.Size());
            w.Str(c, g.m_audioGroups[i]);
        }
    }
}

void GameDataBuilder::BuildSteps::Sounds()
{
    if (!g.m_sounds.empty() && !Omitted("SOND")) {
        Chunk& c = w.Add("SOND");
        const uint32_t self = w.Count() - 1;
        c.U32(static_cast<uint32_t>(g.m_sounds.size()));
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < g.m_sounds.size(); ++i) slots.push_back(c.Slot());
        for (size_t i = 0; i < g.m_sounds.size(); ++i) {
            const SoundInfo& sound = g.m_sounds[i];
            if (sound.name.empty()) continue;
            c.ChunkAt(slots[i], self, c.Size());
            w.Str(c, sound.name);
            c.I32(sound.kind);
            w.Str(c, sound.extension);
            w.Str(c, sound.fileName);
            c.I32(sound.effects);
            c.F32(sound.volume);
            c.F32(sound.pan);
            c.I32(sound.group);
            c.I32(sound.audioFile);
        }
    }
}

void GameDataBuilder::BuildSteps::AudioData()
{
    if (!g.m_audioFiles.empty() && !Omitted("AUDO")) {
        // Offsets from the data file's start: fixed up once laid out.
        Chunk& c = w.Add("AUDO");
        const uint32_t self = w.Count() - 1;
        // A base of 0 makes AudioDataBody return positions within the body, because the chunk's
        // place in the file is still unknown.
        c.body = AudioDataBody(g.m_audioFiles, 0);
        for (size_t i = 0; i < g.m_audioFiles.size(); ++i) {
            uint32_t at;
            std::memcpy(&at, c.body.data() + 4 + 4 * i, 4);
            // A real position is at least 8, being past the count and one or more table words, so
            // 0 can only mean an empty file and is left alone. The fixup later replaces the word
            // with the body's start plus this position.
            if (at != 0) c.ChunkAt(static_cast<uint32_t>(4 + 4 * i), self, at);
        }
    }
}

void GameDataBuilder::BuildSteps::Backgrounds()
{
    // Backgrounds come ahead of the rooms, whose stretched slots read their
    // sizes; their page entries are filled in once the page chunk is laid out.
    if (!g.m_backgrounds.empty() && !Omitted("BGND")) {
        Chunk& c = w.Add("BGND");
        backgroundChunk = w.Count() - 1;
        c.U32(static_cast<uint32_t>(g.m_backgrounds.size()));
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < g.m_backgrounds.size(); ++i) slots.push_back(c.Slot());
        for (size_t i = 0; i < g.m_backgrounds.size(); ++i) {
            const BackgroundInfo& b = g.m_backgrounds[i];
            if (b.name.empty()) continue;
            c.ChunkAt(slots[i], backgroundChunk, c.Size());
            w.Str(c, b.name);
            c.U32(b.transparent ? 1 : 0);
            c.U32(b.smooth ? 1 : 0);
            c.U32(b.preload ? 1 : 0);
            const uint32_t page = c.Slot();
            // Records the position for PlaceBackgroundPages, since the page chunk is laid out
            // later. Indices are checked there too, when the number of entries is known.
            if (b.pageEntry >= 0) backgroundPages.emplace_back(page, b.pageEntry);
            // The record ends here before major version 2, and below it ends again for tile-set
            // formats under 2. Records thus differ in length, and readers find them through the
            // offset table.
            if (g.m_header.major < 2) continue;
            c.I32(b.tileSetFormat);
            if (b.tileSetFormat < 2) continue;
            for (int32_t v : {b.tileWidth, b.tileHeight, b.borderH, b.borderV, b.columns, b.framesPerTile, b.tileCount})
                c.I32(v);
            c.U32(0);
            c.U64(static_cast<uint64_t>(b.frameTime));
            // The ids follow as given, with no count of their own after the fixed fields.
            for (uint32_t id : b.tileIds) c.U32(id);
        }
    }
}

namespace {

// Room entries without an id are numbered on from the header's last ids,
// past every id that another entry gives itself: two instances (or tiles) of
// one id would be one to the runner's lookups.
struct RoomIds {
    std::set<int32_t> givenIds, givenTileIds;
    // Despite their names these hold the last id handed out: Take counts up before it returns.
    int32_t nextId, nextTileId;
    RoomIds(const std::vector<RoomInfo>& rooms, const HeaderInfo& header)
        : nextId(header.lastInstanceId), nextTileId(header.lastTileId)
    {
        // All rooms are scanned before the first id is handed out, so an explicit id in the last
        // room is also respected by entries in the first. An id of 0 means that none was given.
        for (const RoomInfo& r : rooms) {
            for (const RoomInstanceInfo& e : r.instances)
                if (e.id != 0) givenIds.insert(e.id);
            for (const RoomTileInfo& t : r.tiles)
                if (t.id != 0) givenTileIds.insert(t.id);
        }
    }
    // Steps past the ids in the given set. With a last id of 100 and 101 given elsewhere, the
    // first call returns 102 and the next 103. The counter is carried across calls, so one RoomIds
    // has to serve all rooms of a file.
    static int32_t Take(int32_t* last, const std::set<int32_t>& given)
    {
        do ++*last;
        while (given.count(*last) != 0);
        return *last;
    }
    int32_t Instance(int32_t id) { return id != 0 ? id : Take(&nextId, givenIds); }
    int32_t Tile(int32_t id) { return id != 0 ? id : Take(&nextTileId, givenTileIds); }
};

// An asset layer's two lists: its tiles, then its sprites.
void WriteAssetLayer(Writer& w, Chunk& c, uint32_t self, const RoomLayerInfo& l)
{
    const uint32_t tileSlot = c.Slot();
    const uint32_t spriteSlot = c.Slot();
    c.ChunkAt(tileSlot, self, c.Size());
    c.U32(static_cast<uint32_t>(l.tiles.size()));
    std::vector<uint32_t> tileEntries;
    for (size_t t = 0; t < l.tiles.size(); ++t) tileEntries.push_back(c.Slot());
    for (size_t t = 0; t < l.tiles.size(); ++t) {
        const RoomTileInfo& tile = l.tiles[t];
        c.ChunkAt(tileEntries[t], self, c.Size());
        // A layer tile's id is written as it stands; RoomIds numbers the tiles in a room's own
        // list and does not look at these.
        for (int32_t word : {tile.x, tile.y, tile.background, tile.left, tile.top, tile.width,
                             tile.height, tile.depth, tile.id})
            c.I32(word);
        c.F32(tile.xScale);
        c.F32(tile.yScale);
        c.U32(tile.colour);
    }
    c.ChunkAt(spriteSlot, self, c.Size());
    c.U32(static_cast<uint32_t>(l.sprites.size()));
    std::vector<uint32_t> spriteEntries;
    for (size_t t = 0; t < l.sprites.size(); ++t) spriteEntries.push_back(c.Slot());
    for (size_t t = 0; t < l.sprites.size(); ++t) {
        const RoomLayerSpriteInfo& sp = l.sprites[t];
        c.ChunkAt(spriteEntries[t], self, c.Size());
        w.Str(c, sp.name);
        c.I32(sp.sprite);
        c.I32(sp.x);
        c.I32(sp.y);
        c.F32(sp.xScale);
        c.F32(sp.yScale);
        c.U32(sp.colour);
        c.F32(sp.imageSpeed);
        c.I32(sp.speedType);
        c.F32(sp.imageIndex);
        c.F32(sp.rotation);
    }
}

// A room's layer entry: its head, then what its type holds (1 background,
// 2 instances, 3 assets, 4 tiles).
void WriteRoomLayer(Writer& w, Chunk& c, uint32_t self, const RoomLayerInfo& l)
{
    w.Str(c, l.name);
    c.I32(l.id);
    c.I32(l.type);
    c.I32(l.depth);
    for (float f : {l.x, l.y, l.hspeed, l.vspeed})
        c.F32(f);
    c.U32(l.visible ? 1 : 0);
    if (l.type == 1) {
        for (int32_t v : {l.backgroundVisible ? 1 : 0, l.foreground ? 1 : 0, l.sprite, l.tileH ? 1 : 0,
                          l.tileV ? 1 : 0, l.stretch ? 1 : 0})
            c.I32(v);
        c.U32(l.colour);
        c.F32(l.imageIndex);
        c.F32(l.imageSpeed);
        c.I32(l.speedType);
    } else if (l.type == 2) {
        c.U32(static_cast<uint32_t>(l.instances.size()));
        for (int32_t id : l.instances) c.I32(id);
    } else if (l.type == 3) {
        WriteAssetLayer(w, c, self, l);
    } else if (l.type == 4) {
        c.I32(l.tileSet);
        c.I32(l.width);
        c.I32(l.height);
        // The cells are written without a count; the width and height just ahead of them are the
        // sizes the file holds.
        for (uint32_t cell : l.cells) c.U32(cell);
    }
}

// A room entry after its slot: its fields, then its lists.
void WriteRoom(Writer& w, Chunk& c, uint32_t self, const RoomInfo& r, RoomIds& ids)
{
    w.Str(c, r.name);
    w.Str(c, r.caption);
    c.I32(r.width);
    c.I32(r.height);
    c.I32(r.speed);
    c.U32(r.persistent ? 1 : 0);
    c.U32(r.colour);
    c.U32(r.showColour ? 1 : 0);
    c.I32(r.creationCode);
    // The low bits hold three switches and the upper half the layer level. Views enabled with
    // level 2 gives 0x00020001. Narrowing to 16 bits first keeps a negative level to its own half:
    // -1 becomes 0xFFFF0000.
    const uint32_t flags = (r.viewsEnabled ? 1u : 0u) | (r.clearBeforeViews ? 2u : 0u) |
                           (r.clearDisplayOff ? 4u : 0u) |
                           (static_cast<uint32_t>(static_cast<uint16_t>(r.layerLevel)) << 16);
    c.U32(flags);
    const uint32_t backgroundList = c.Slot();
    const uint32_t viewList = c.Slot();
    const uint32_t instanceList = c.Slot();
    const uint32_t tileList = c.Slot();
    c.U32(r.physics ? 1 : 0);
    c.Zeros(16);
    c.F32(r.gravityX);
    c.F32(r.gravityY);
    c.F32(r.pixelsPerMetre);
    const uint32_t layerList = c.Slot();
    // A list: its count and an offset per entry, then the entries.
    auto list = [&](uint32_t slot, size_t count, auto writeEntry) {
        // An empty list writes nothing and leaves its slot 0, not even a count.
        if (count == 0) return;
        c.ChunkAt(slot, self, c.Size());
        c.U32(static_cast<uint32_t>(count));
        std::vector<uint32_t> entries;
        for (size_t k = 0; k < count; ++k) entries.push_back(c.Slot());
        for (size_t k = 0; k < count; ++k) {
            c.ChunkAt(entries[k], self, c.Size());
            writeEntry(k);
        }
    };
    list(backgroundList, r.backgrounds.size(), [&](size_t k) {
        const RoomBackgroundInfo& b = r.backgrounds[k];
        for (int32_t v : {b.visible ? 1 : 0, b.foreground ? 1 : 0, b.index, b.x, b.y, b.tileH ? 1 : 0,
                          b.tileV ? 1 : 0, b.speedH, b.speedV, b.stretch ? 1 : 0})
            c.I32(v);
    });
    list(viewList, r.views.size(), [&](size_t k) {
        const RoomViewInfo& v = r.views[k];
        for (int32_t word : {v.visible ? 1 : 0, v.x, v.y, v.width, v.height, v.portX, v.portY, v.portWidth,
                             v.portHeight, v.borderH, v.borderV, v.speedH, v.speedV, v.object})
            c.I32(word);
    });
    list(tileList, r.tiles.size(), [&](size_t k) {
        const RoomTileInfo& t = r.tiles[k];
        for (int32_t word : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth})
            c.I32(word);
        c.I32(ids.Tile(t.id));
        c.F32(t.xScale);
        c.F32(t.yScale);
        c.U32(t.colour);
    });
    list(layerList, r.layers.size(), [&](size_t k) { WriteRoomLayer(w, c, self, r.layers[k]); });
    // Instances are the last thing written, so leaving early skips nothing else; their slot stays
    // 0.
    if (r.instances.empty()) return;
    c.ChunkAt(instanceList, self, c.Size());
    c.U32(static_cast<uint32_t>(r.instances.size()));
    std::vector<uint32_t> entries;
    for (size_t k = 0; k < r.instances.size(); ++k) entries.push_back(c.Slot());
    for (size_t k = 0; k < r.instances.size(); ++k) {
        const RoomInstanceInfo& e = r.instances[k];
        c.ChunkAt(entries[k], self, c.Size());
        c.I32(e.x);
        c.I32(e.y);
        c.I32(e.object);
        c.I32(ids.Instance(e.id));
        c.I32(e.creationCode);
        c.F32(e.xScale);
        c.F32(e.yScale);
        c.U32(e.colour);
        c.F32(e.rotation);
        c.I32(e.preCreationCode);
    }
}

} // namespace

void GameDataBuilder::BuildSteps::Rooms()
{
    // Unlike most steps this one does not test for an empty list: a game without rooms still gets
    // the chunk, with a count of 0.
    if (Omitted("ROOM")) return;
    Chunk& c = w.Add("ROOM");
    const uint32_t self = w.Count() - 1;
    c.U32(static_cast<uint32_t>(g.m_rooms.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < g.m_rooms.size(); ++i) slots.push_back(c.Slot());
    // Built once for the file, so that generated ids are distinct across rooms and not just within
    // one.
    RoomIds ids(g.m_rooms, g.m_header);
    for (size_t i = 0; i < g.m_rooms.size(); ++i) {
        const RoomInfo& r = g.m_rooms[i];
        if (r.name.empty()) continue;
        c.ChunkAt(slots[i], self, c.Size());
        WriteRoom(w, c, self, r, ids);
    }
}

namespace {

// An action record after its slot, whose word at 32 is the code index.
void WriteAction(Chunk& c, uint32_t self, int32_t codeIndex)
{
    const uint32_t actionSlot = c.Slot();
    c.ChunkAt(actionSlot, self, c.Size());
    c.Zeros(32);
    c.I32(codeIndex);
    c.Zeros(4);
}

// An object's event table: 15 per-type lists of event records, each with
// one action (or none).
void WriteEventTable(Chunk& c, uint32_t self, const std::vector<EventInfo>& events)
{
    c.U32(15);
    std::vector<uint32_t> typeSlots;
    for (int t = 0; t < 15; ++t) typeSlots.push_back(c.Slot());
    for (int t = 0; t < 15; ++t) {
        c.ChunkAt(typeSlots[t], self, c.Size());
        // Holds pointers into the caller's list, which is not changed while they are in use.
        std::vector<const EventInfo*> ofType;
        for (const EventInfo& e : events)
            if (e.type == t) ofType.push_back(&e);
        c.U32(static_cast<uint32_t>(ofType.size()));
        std::vector<uint32_t> eventSlots;
        for (size_t k = 0; k < ofType.size(); ++k) eventSlots.push_back(c.Slot());
        for (size_t k = 0; k < ofType.size(); ++k) {
            c.ChunkAt(eventSlots[k], self, c.Size());
            c.I32(ofType[k]->subtype);
            // A negative code index keeps the event in the table, with an action count of 0 and no
            // action behind it.
            const bool hasAction = ofType[k]->codeIndex >= 0;
            c.U32(hasAction ? 1 : 0);
            if (hasAction) WriteAction(c, self, ofType[k]->codeIndex);
        }
    }
}

// An object entry after its slot: its fields, the physics block (bytecode
// version 6 and up), then its event table.
void WriteObject(Writer& w, Chunk& c, uint32_t self, const ObjectInfo& o, int version)
{
    w.Str(c, o.name);
    c.I32(o.sprite);
    c.I32(o.visible);
    c.I32(o.solid);
    c.I32(o.depth);
    c.I32(o.persistent);
    c.I32(o.parent);
    c.I32(o.mask);
    if (version >= 6) {
        c.I32(o.usesPhysics);
        c.I32(o.sensor);
        c.I32(o.shapeKind);
        c.F32(o.density);
        c.F32(o.restitution);
        c.I32(o.collisionGroup);
        c.F32(o.linearDamping);
        c.F32(o.angularDamping);
        // The number of shape points comes ahead of the version 9 fields, but the points
        // themselves come after them. Keeping them together would break the layout for versions
        // from 9 on.
        c.U32(static_cast<uint32_t>(o.shapePoints.size()));
        if (version >= 9) {
            c.F32(o.friction);
            c.I32(o.awake);
            c.I32(o.kinematic);
        }
        for (const auto& [x, y] : o.shapePoints) {
            c.F32(x);
            c.F32(y);
        }
    }
    WriteEventTable(c, self, o.events);
}

} // namespace

void GameDataBuilder::BuildSteps::Objects()
{
    if (g.m_objects.empty() || Omitted("OBJT")) return;
    Chunk& c = w.Add("OBJT");
    const uint32_t self = w.Count() - 1;
    c.U32(static_cast<uint32_t>(g.m_objects.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < g.m_objects.size(); ++i) slots.push_back(c.Slot());
    for (size_t i = 0; i < g.m_objects.size(); ++i) {
        const ObjectInfo& o = g.m_objects[i];
        if (o.name.empty()) continue;
        c.ChunkAt(slots[i], self, c.Size());
        WriteObject(w, c, self, o, g.m_header.bytecodeVersion);
    }
}

void GameDataBuilder::BuildSteps::Timelines()
{
    if (!g.m_timelines.empty() && !Omitted("TMLN")) {
        // Per timeline: its name, the moment count and (step, action list)
        // pairs; an action list is a count and the offset of an action record
        // whose word at 32 is the code index.
        Chunk& c = w.Add("TMLN");
        const uint32_t self = w.Count() - 1;
        c.U32(static_cast<uint32_t>(g.m_timelines.size()));
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < g.m_timelines.size(); ++i) slots.push_back(c.Slot());
        for (size_t i = 0; i < g.m_timelines.size(); ++i) {
            const TimelineInfo& t = g.m_timelines[i];
            if (t.name.empty()) continue;
            c.ChunkAt(slots[i], self, c.Size());
            w.Str(c, t.name);
            c.U32(static_cast<uint32_t>(t.moments.size()));
            std::vector<uint32_t> listSlots;
            // All pairs are written before any action list, so the pairs form a plain array of
            // 8-byte items. The offsets in them are filled in by the second loop.
            for (const auto& [step, code] : t.moments) {
                c.I32(step);
                listSlots.push_back(c.Slot());
            }
            for (size_t k = 0; k < t.moments.size(); ++k) {
                c.ChunkAt(listSlots[k], self, c.Size());
                // A moment with a negative code index keeps its step and gets an action list with
                // a count of 0.
                const bool hasAction = t.moments[k].second >= 0;
                c.U32(hasAction ? 1 : 0);
                if (hasAction) WriteAction(c, self, t.moments[k].second);
            }
        }
    }
}

void GameDataBuilder::BuildSteps::Paths()
{
    if (!g.m_paths.empty() && !Omitted("PATH")) {
        // Per path: its name, kind (1 smooth), closed flag, precision and
        // points of three floats.
        Chunk& c = w.Add("PATH");
        const uint32_t self = w.Count() - 1;
        c.U32(static_cast<uint32_t>(g.m_paths.size()));
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < g.m_paths.size(); ++i) slots.push_back(c.Slot());
        for (size_t i = 0; i < g.m_paths.size(); ++i) {
            const PathInfo& path = g.m_paths[i];
            if (path.name.empty()) continue;
            c.ChunkAt(slots[i], self, c.Size());
            w.Str(c, path.name);
            c.I32(path.smooth ? 1 : 0);
            c.I32(path.closed ? 1 : 0);
            c.I32(path.precision);
            c.I32(static_cast<int32_t>(path.points.size()));
            for (const PathInfo::Point& point : path.points) {
                c.F32(point.x);
                c.F32(point.y);
                c.F32(point.speed);
            }
        }
    }
}

void GameDataBuilder::BuildSteps::Scripts()
{
    if (!g.m_scripts.empty() && !Omitted("SCPT")) {
        Chunk& c = w.Add("SCPT");
        const uint32_t self = w.Count() - 1;
        c.U32(static_cast<uint32_t>(g.m_scripts.size()));
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < g.m_scripts.size(); ++i) slots.push_back(c.Slot());
        for (size_t i = 0; i < g.m_scripts.size(); ++i) {
            if (g.m_scripts[i].first.empty()) continue;
            c.ChunkAt(slots[i], self, c.Size());
            w.Str(c, g.m_scripts[i].first);
            c.I32(g.m_scripts[i].second);
        }
    }
}

// Fills pageChunk and pageEntryPos, on which backgrounds, embedded images, sprites and fonts
// depend, so it must run before any of them resolves an index. All entries are written, since they
// have no name that could mark a gap.
void GameDataBuilder::BuildSteps::TexturePageEntries()
{
    if (!g.m_texturePageEntries.empty() && !Omitted("TPAG")) {
        Chunk& c = w.Add("TPAG");
        const uint32_t self = w.Count() - 1;
        pageChunk = self;
        c.U32(static_cast<uint32_t>(g.m_texturePageEntries.size()));
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < g.m_texturePageEntries.size(); ++i) slots.push_back(c.Slot());
        for (size_t i = 0; i < g.m_texturePageEntries.size(); ++i) {
            const TexturePageEntryInfo& e = g.m_texturePageEntries[i];
            c.ChunkAt(slots[i], self, c.Size());
            pageEntryPos.push_back(c.Size());
            for (int16_t v : {e.x, e.y, e.width, e.height, e.xOffset, e.yOffset, e.cropWidth, e.cropHeight,
                              e.fullWidth, e.fullHeight, e.page})
                c.U16(static_cast<uint16_t>(v));
            // Pads eleven 16-bit fields to a record of 24 bytes. With two entries the table takes
            // 12 bytes, so the records are at 12 and 36.
            c.U16(0);
        }
    }
}

// Comes back to a chunk written earlier, through At(), because the reference from its Add is no
// longer valid. If no background was written the list is empty and nothing is touched. The stored
// indices are non-negative, so the upper bound is the one test needed.
void GameDataBuilder::BuildSteps::PlaceBackgroundPages()
{
    for (const auto& [pos, entry] : backgroundPages) {
        if (static_cast<size_t>(entry) >= pageEntryPos.size())
            throw std::invalid_argument("a background names a texture-page entry that does not exist");
        w.At(backgroundChunk).ChunkAt(pos, pageChunk, pageEntryPos[static_cast<size_t>(entry)]);
    }
}

// The records are two words each and follow the count directly, so there is no table of offsets as
// in most chunks.
void GameDataBuilder::BuildSteps::EmbeddedImages()
{
    if (!g.m_embeddedImages.empty() && !Omitted("EMBI")) {
        Chunk& c = w.Add("EMBI");
        c.U32(g.m_embeddedVersion);
        c.U32(static_cast<uint32_t>(g.m_embeddedImages.size()));
        for (const auto& [name, entry] : g.m_embeddedImages) {
            w.Str(c, name);
            const uint32_t slot = c.Slot();
            if (entry >= 0) {
                if (static_cast<size_t>(entry) >= pageEntryPos.size())
                    throw std::invalid_argument("an embedded image names a texture-page entry that does not exist");
                c.ChunkAt(slot, pageChunk, pageEntryPos[static_cast<size_t>(entry)]);
            }
        }
    }
}

void GameDataBuilder::BuildSteps::InternCodeStrings()
{
    // Code: the bytecode of every entry, with string constants, variable and
    // function references filled in.
    for (const auto& e : g.m_code) words.push_back(e.words);
    for (size_t i = 0; i < g.m_code.size(); ++i) {
        for (const auto& s : g.m_code[i].strings) {
            // wordIndex names the instruction and the operand is the word after it, so both must
            // lie inside the entry's code.
            if (s.wordIndex + 1 >= words[i].size()) throw std::out_of_range("string operand outside the code of " + g.m_code[i].name);
            // Bytecode holds the string's id and not its file offset, so no fixup is needed. This
            // has to happen before Code copies the words into the chunk.
            words[i][s.wordIndex + 1] = w.Texts().Intern(s.text);
        }
    }
}

// Lays out the bytecode and the entry records. The current form puts all bytecode first and the
// records after it, so that several records can point at the same bytecode; the older form puts
// each entry's bytecode right behind its record and cannot share.
void GameDataBuilder::BuildSteps::Code()
{
    // Sized even if the chunk is omitted, because CollectChains reads a position for every entry.
    bytecodePos.assign(g.m_code.size(), 0);
    if (!Omitted("CODE")) {
        Chunk& c = w.Add("CODE");
        codeChunk = w.Count() - 1;
        c.U32(static_cast<uint32_t>(g.m_code.size()));
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < g.m_code.size(); ++i) slots.push_back(c.Slot());
        // The entry whose bytecode an entry runs: its own, or another's.
        std::vector<size_t> owner(g.m_code.size());
        for (size_t i = 0; i < g.m_code.size(); ++i) {
            const int32_t of = g.m_code[i].bytecodeOf;
            if (of < 0) {
                owner[i] = i;
                continue;
            }
            // Sharing needs the current form, an earlier entry that owns its bytecode, and no
            // words in the sharing entry. Forbidding a chain of shares means one lookup in owner
            // is enough to find the bytes.
            if (!current || static_cast<size_t>(of) >= i || g.m_code[static_cast<size_t>(of)].bytecodeOf >= 0 ||
                !g.m_code[i].words.empty())
                throw std::invalid_argument("code " + g.m_code[i].name + " runs the bytecode of an entry it cannot share");
            owner[i] = static_cast<size_t>(of);
        }
        if (current) {
            for (size_t i = 0; i < g.m_code.size(); ++i) {
                if (owner[i] != i) continue;
                bytecodePos[i] = c.Size();
                c.Raw(words[i].data(), words[i].size() * 4);
            }
            // Gives sharing entries the position of their owner. An owner refers to itself, so its
            // position does not change.
            for (size_t i = 0; i < g.m_code.size(); ++i) bytecodePos[i] = bytecodePos[owner[i]];
            for (size_t i = 0; i < g.m_code.size(); ++i) {
                const CodeEntry& e = g.m_code[i];
                c.ChunkAt(slots[i], codeChunk, c.Size());
                w.Str(c, e.name);
                c.U32(static_cast<uint32_t>(words[owner[i]].size() * 4));
                c.U16(e.locals);
                // The argument count takes the low 13 bits and the flags the top 3: two arguments
                // with flags 1 are stored as 0x2002.
                c.U16(static_cast<uint16_t>((e.arguments & 0x1FFF) | (e.flags << 13)));
                const uint32_t field = c.Size();
                // The distance is counted from this very word and is negative, since the bytecode
                // lies ahead of the records. With one entry of three words, the bytecode is at 8,
                // this field is at 32, and the value is -24. Being relative, it needs no fixup.
                c.I32(static_cast<int32_t>(bytecodePos[i]) - static_cast<int32_t>(field));
                c.U32(e.startOffset);
            }
        } else {
            for (size_t i = 0; i < g.m_code.size(); ++i) {
                c.ChunkAt(slots[i], codeChunk, c.Size());
                w.Str(c, g.m_code[i].name);
                c.U32(static_cast<uint32_t>(words[i].size() * 4));
                bytecodePos[i] = c.Size();
                c.Raw(words[i].data(), words[i].size() * 4);
            }
        }
    }
}

// Groups every variable and function use by name, in ascending file position. It needs the
// positions from Code(), and both LinkChains and the tables written later read its result.
void GameDataBuilder::BuildSteps::CollectChains()
{
    // The chains: each use's operand gets the distance to the next use.
    // A data file lists a built-in variable once, with every use in its
    // chain: a name that some code reads as a built-in is that built-in in
    // every instance use too (writes included).
    std::vector<std::string> builtins;
    for (const auto& e : g.m_code)
        for (const auto& v : e.variables)
            if (v.kind == kVarBuiltin) builtins.push_back(v.name);
    auto kindOf = [&](const VariableUse& v) {
        if (v.kind == kVarInstance && std::find(builtins.begin(), builtins.end(), v.name) != builtins.end())
            return static_cast<int32_t>(kVarBuiltin);
        return v.kind;
    };
    for (size_t i = 0; i < g.m_code.size(); ++i) {
        auto vuses = g.m_code[i].variables;
        // Uses may have been recorded in any order, while the distances between them must run
        // forwards. Entries are visited in the order their bytecode was laid out, so sorting
        // within each entry makes the whole chain ascend.
        std::sort(vuses.begin(), vuses.end(), [](auto& a, auto& b) { return a.wordIndex < b.wordIndex; });
        for (const auto& v : vuses) {
            if (v.wordIndex + 1 >= words[i].size()) throw std::out_of_range("variable operand outside the code of " + g.m_code[i].name);
            // Older files know variables by name alone.
            vars.Add({v.name, current ? kindOf(v) : 0}, {bytecodePos[i] + v.wordIndex * 4, v.wordIndex + 1, i});
        }
        auto fuses = g.m_code[i].functions;
        std::sort(fuses.begin(), fuses.end(), [](auto& a, auto& b) { return a.wordIndex < b.wordIndex; });
        for (const auto& f : fuses) {
            if (f.wordIndex + 1 >= words[i].size()) throw std::out_of_range("call operand outside the code of " + g.m_code[i].name);
            funcs.Add(f.name, {bytecodePos[i] + f.wordIndex * 4, f.wordIndex + 1, i});
        }
    }
}

// Writes each chain into the code chunk's bytes, so it must follow both Code() and
// CollectChains(). The tables then need only the first use and the count to lead a reader through
// all of them.
void GameDataBuilder::BuildSteps::LinkChains()
{
    if (!Omitted("CODE")) {
        Chunk& code = w.At(codeChunk);
        // The low bits of a variable operand hold the distance and the rest belong to the
        // instruction: 4 bits in the current form, 3 in the older one. An operand of 0xA0000000
        // with the next use 12 bytes on becomes 0xA000000C.
        const uint32_t linkMask = current ? 0x0FFFFFFFu : 0x1FFFFFFFu;
        for (const auto& uses : vars.uses) {
            for (size_t u = 0; u < uses.size(); ++u) {
                // Distances run from instruction to instruction. Uses at 8, 20 and 44 get 12, 24
                // and 0, where the 0 belongs to the last use.
                const uint32_t next = u + 1 < uses.size() ? uses[u + 1].pos - uses[u].pos : 0;
                const uint32_t at = uses[u].pos + 4;
                uint32_t word;
                std::memcpy(&word, code.body.data() + at, 4);
                code.PokeU32(at, (word & ~linkMask) | (next & linkMask));
            }
        }
        for (const auto& uses : funcs.uses) {
            for (size_t u = 0; u < uses.size(); ++u) {
                const uint32_t next = u + 1 < uses.size() ? uses[u + 1].pos - uses[u].pos : 0;
                // A function operand carries no other bits, so the whole word is replaced.
                code.PokeU32(uses[u].pos + 4, next);
            }
        }
    }
}

void GameDataBuilder::BuildSteps::PutFixedNamesFirst()
{
    // With the object system the game's code finds a function's prototype
    // property in slot 0: "prototype" is the first instance name, listed
    // even when no code names it. Slot 1 holds an Array's element store: its
    // name is an internal one, which no script names and no property list
    // shows.
    const std::pair<std::string, int32_t> fixed[] = {{"prototype", kVarInstance}, {"[[Elements]]", kVarInstance}};
    // Runs backwards because each name is inserted at the front: the second name goes in first and
    // is then pushed back by "prototype".
    for (size_t f = std::size(fixed); f-- > 0;) {
        auto it = std::find(vars.keys.begin(), vars.keys.end(), fixed[f]);
        std::vector<ChainUse> uses;
        if (it != vars.keys.end()) {
            // The index is worked out before the erase, which invalidates the iterator. The name's
            // existing uses move with it, so its chain and its use count are kept.
            const size_t at = static_cast<size_t>(it - vars.keys.begin());
            uses = std::move(vars.uses[at]);
            vars.keys.erase(it);
            vars.uses.erase(vars.uses.begin() + static_cast<std::ptrdiff_t>(at));
        }
        vars.keys.insert(vars.keys.begin(), fixed[f]);
        vars.uses.insert(vars.uses.begin(), std::move(uses));
    }
}

// The current form: the counts of global, instance and local names, then
// per variable its name, kind, id, use count and first use.
void GameDataBuilder::BuildSteps::CurrentVariables(Chunk& c)
{
    int32_t globals = 0, instances = 0, locals = 0;
    uint32_t maxLocals = 0;
    for (const auto& e : g.m_code) maxLocals = std::max<uint32_t>(maxLocals, e.locals);
    std::vector<int32_t> ids;
    // With the object system the global variables are properties of the
    // global object, whose slots are numbered by instance names: a global
    // takes the id of the instance name of the same text.
    const bool objects = (g.m_header.infoFlags & kHeaderScriptObjects) != 0;
    std::map<std::string, int32_t> instanceIds;
    int32_t slots = 0;
    if (objects) {
        // Instance names x, y and global names y, z show the numbering: x gets 0, y gets 1, the
        // global y reuses 1, and z gets 2, for three slots in all. Instance names go first so that
        // these numbers equal the ones counted by `instances` below.
        for (const auto& [name, kind] : vars.keys)
            if (kind == kVarInstance) instanceIds.emplace(name, slots++);
        for (const auto& [name, kind] : vars.keys)
            if (kind == kVarGlobal && instanceIds.emplace(name, slots).second) ++slots;
    }
    for (const auto& [name, kind] : vars.keys) {
        switch (kind) {
        case kVarGlobal:
            ids.push_back(objects ? instanceIds[name] : globals);
            ++globals;
            break;
        case kVarInstance: ids.push_back(instances++); break;
        case kVarLocal: ids.push_back(locals++); break;
        // Built-in variables have no slot of their own and get the fixed id -6. They are written
        // with the instance kind, so this id is what tells them apart in the record.
        default: ids.push_back(-6); break;
        }
    }
    // Both name tables then reach every slot of the global object.
    if (objects) globals = instances = std::max(slots, instances);
    c.U32(static_cast<uint32_t>(globals));
    c.U32(static_cast<uint32_t>(instances));
    // Takes the larger of the most locals that any single entry declares and the number of
    // distinct local names, because local ids are counted over the whole game.
    c.U32(std::max<uint32_t>(maxLocals, static_cast<uint32_t>(locals)));
    for (size_t v = 0; v < vars.keys.size(); ++v) {
        w.Str(c, vars.keys[v].first);
        c.I32(vars.keys[v].second == kVarBuiltin ? kVarInstance : vars.keys[v].second);
        c.I32(ids[v]);
        c.I32(static_cast<int32_t>(vars.uses[v].size()));
        // A fixed name that no code uses has no first use to point at, so it gets a plain 0 and no
        // fixup.
        if (vars.uses[v].empty()) c.U32(0);
        else c.ChunkAt(c.Slot(), codeChunk, vars.uses[v].front().pos);
    }
}

void GameDataBuilder::BuildSteps::Variables()
{
    if (Omitted("VARI")) return;
    Chunk& c = w.Add("VARI");
    if (current && (g.m_header.infoFlags & kHeaderScriptObjects) != 0) PutFixedNamesFirst();
    if (current) {
        CurrentVariables(c);
        return;
    }
    // Older files know a variable by its name, use count and first use.
    for (size_t v = 0; v < vars.keys.size(); ++v) {
        w.Str(c, vars.keys[v].first);
        c.I32(static_cast<int32_t>(vars.uses[v].size()));
        // Here every key was created together with a use, so front() has an element. The offset
        // leads to the instruction and not to its operand.
        c.ChunkAt(c.Slot(), codeChunk, vars.uses[v].front().pos);
    }
}

// Writes the function table and, in the current form, the sets of local names behind it. The
// function count is part of the current form only.
void GameDataBuilder::BuildSteps::Functions()
{
    if (!Omitted("FUNC")) {
        Chunk& c = w.Add("FUNC");
        if (current) c.U32(static_cast<uint32_t>(funcs.keys.size()));
        for (size_t f = 0; f < funcs.keys.size(); ++f) {
            w.Str(c, funcs.keys[f]);
            c.I32(static_cast<int32_t>(funcs.uses[f].size()));
            c.ChunkAt(c.Slot(), codeChunk, funcs.uses[f].front().pos);
        }
        if (current) {
            // Code that names its locals gets its set of their names by
            // slot (a local's slot is its variable id, counted over the
            // whole game), up to its highest, unless one was given.
            std::vector<std::pair<std::string, std::vector<std::string>>> sets = g.m_codeLocals;
            std::vector<std::string> localNames;
            std::map<std::string, size_t> localIds;
            // Counts local names in the same key order as CurrentVariables, so the position in
            // localNames equals the id written there.
            for (const auto& [name, kind] : vars.keys) {
                if (kind != kVarLocal) continue;
                localIds.emplace(name, localNames.size());
                localNames.push_back(name);
            }
            for (const CodeEntry& e : g.m_code) {
                if (e.bytecodeOf >= 0 || std::any_of(sets.begin(), sets.end(), [&](const auto& set) { return set.first == e.name; }))
                    continue;
                size_t count = 0;
                // A set runs from slot 0 to the highest one used, with no gaps. Code that uses
                // only the local with id 2 therefore lists three names, two of which may belong to
                // other code. The kind is tested as well, since one name can be used both as a
                // local and otherwise.
                for (const VariableUse& v : e.variables)
                    if (const auto it = localIds.find(v.name); v.kind == kVarLocal && it != localIds.end())
                        count = std::max(count, it->second + 1);
                if (count > 0)
                    sets.emplace_back(e.name, std::vector<std::string>(localNames.begin(), localNames.begin() + static_cast<std::ptrdiff_t>(count)));
            }
            c.U32(static_cast<uint32_t>(sets.size()));
            for (const auto& [codeName, names] : sets) {
                c.U32(static_cast<uint32_t>(names.size()));
                w.Str(c, codeName);
                for (size_t k = 0; k < names.size(); ++k) {
                    c.U32(static_cast<uint32_t>(k));
                    w.Str(c, names[k]);
                }
            }
        }
    }
}

void GameDataBuilder::BuildSteps::GlobalInit()
{
    if (!g.m_globalInit.empty() && !Omitted("GLOB")) {
        Chunk& c = w.Add("GLOB");
        c.U32(static_cast<uint32_t>(g.m_globalInit.size()));
        for (int32_t index : g.m_globalInit) c.I32(index);
    }
}

// Nothing may intern a text after this step, since the count and positions are fixed here. The
// chunk is written even if it is empty or listed as omitted, because Finish resolves text
// references against it.
void GameDataBuilder::BuildSteps::Strings()
{
    // Every text is known now: the string table holds them all.
    {
        Chunk& c = w.Add("STRG");
        stringChunk = w.Count() - 1;
        const auto& list = w.Texts().List();
        c.U32(static_cast<uint32_t>(list.size()));
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < list.size(); ++i) slots.push_back(c.Slot());
        for (size_t i = 0; i < list.size(); ++i) {
            stringPos.push_back(c.Size());
            // The table's own offsets lead to the length word, whereas all other references to a
            // text lead to its first character, 4 bytes further on.
            c.ChunkAt(slots[i], stringChunk, c.Size());
            // The length leaves out the terminator. "abc" takes 4 + 3 + 1 = 8 bytes, and "abcd"
            // takes 9, padded to 12.
            c.U32(static_cast<uint32_t>(list[i].size()));
            c.Raw(list[i].data(), list[i].size());
            c.U8(0);
            while (c.Size() % 4 != 0) c.U8(0);
        }
    }
}

// All records come first and the image data after them, so the records stay together whatever the
// images weigh. A record has 12 bytes from major version 2 on and 8 before. It may follow the
// string table because it uses no texts.
void GameDataBuilder::BuildSteps::Textures()
{
    if (!g.m_textures.empty() && !Omitted("TXTR")) {
        Chunk& c = w.Add("TXTR");
        const uint32_t self = w.Count() - 1;
        const bool newFormat = g.m_header.major >= 2;
        c.U32(static_cast<uint32_t>(g.m_textures.size()));
        std::vector<uint32_t> slots, dataSlots;
        for (size_t i = 0; i < g.m_textures.size(); ++i) slots.push_back(c.Slot());
        for (size_t i = 0; i < g.m_textures.size(); ++i) {
            c.ChunkAt(slots[i], self, c.Size());
            c.U32(0);
            if (newFormat) c.U32(g.m_textures[i].second);
            dataSlots.push_back(c.Slot());
        }
        for (size_t i = 0; i < g.m_textures.size(); ++i) {
            c.ChunkAt(dataSlots[i], self, c.Size());
            c.Raw(g.m_textures[i].first.data(), g.m_textures[i].first.size());
            while (c.Size() % 4 != 0) c.U8(0);
        }
    }
}

// The order is both the file's layout and a dependency chain. Page entries precede everything that
// points at them, string operands are filled in before the code is copied, chains are linked after
// it is laid out, and the string table follows the last use of a text.
std::vector<uint8_t> GameDataBuilder::BuildSteps::Run()
{
    if (!Omitted("GEN8")) WriteHeader(w, g.m_header);
    if (!Omitted("OPTN")) WriteOptions(w, g.m_options);
    Languages();
    if (!g.m_extensions.empty() && !Omitted("EXTN")) WriteExtensions(w, g.m_extensions);
    for (const auto& [tag, body] : g.m_rawChunks) w.Add(tag).body = body;
    AudioGroups();
    Sounds();
    AudioData();
    Backgrounds();
    Rooms();
    Objects();
    Timelines();
    Paths();
    Scripts();
    TexturePageEntries();
    PlaceBackgroundPages();
    EmbeddedImages();
    if (!g.m_sprites.empty() && !Omitted("SPRT")) WriteSprites(w, g.m_sprites, g.m_header.major >= 2, pageChunk, pageEntryPos);
    if (!g.m_fonts.empty() && !Omitted("FONT")) WriteFonts(w, g.m_fonts, pageChunk, pageEntryPos);
    if (!g.m_shaders.empty() && !Omitted("SHDR")) WriteShaders(w, g.m_shaders);
    InternCodeStrings();
    Code();
    CollectChains();
    LinkChains();
    Variables();
    Functions();
    GlobalInit();
    Strings();
    Textures();
    return w.Finish(stringChunk, stringPos);
}

std::vector<uint8_t> GameDataBuilder::BuildDebugInfo() const
{
    std::vector<DebugCode> codes(m_code.size());
    for (size_t i = 0; i < m_code.size(); ++i) {
        // Set before the source test, so an entry without source still keeps its argument names.
        // Those are the entry's own, while source and lines come from the entry whose bytecode it
        // shares.
        codes[i].argumentNames = m_code[i].argumentNames;
        const CodeEntry& entry = m_code[i].bytecodeOf >= 0 ? m_code[static_cast<size_t>(m_code[i].bytecodeOf)] : m_code[i];
        if (entry.source.empty()) continue;
        // Each line's first byte in the text: a line table names positions.
        std::vector<int32_t> starts = {0};
        for (size_t k = 0; k < entry.source.size(); ++k)
            if (entry.source[k] == '\n' && k + 1 < entry.source.size()) starts.push_back(static_cast<int32_t>(k + 1));
        codes[i].source = entry.source;
        for (const auto& [word, line] : entry.lines)
            if (line >= 1 && static_cast<size_t>(line) <= starts.size())
                codes[i].lines.emplace_back(static_cast<int32_t>(4 * word), starts[static_cast<size_t>(line) - 1]);
    }
    // The qualifier is needed because the member function of the same name hides the free one
    // here.
    return gamedata::BuildDebugInfo(codes);
}

std::vector<uint8_t> GameDataBuilder::Build() const
{
    // Each call starts from fresh steps and leaves the builder as it was, so it can be extended
    // and built again.
    return BuildSteps(*this).Run();
}

// Builds the debug file without a Writer: its chunks are made strictly in file order, so the
// offsets can be computed while writing and need no fixups.
std::vector<uint8_t> BuildDebugInfo(const std::vector<DebugCode>& codes)
{
    const auto count = static_cast<uint32_t>(codes.size());
    // A table by code index: the count, an offset in the file per index (0
    // for none), then the parts. Bodies start after the frame head, the
    // chunks before and their own chunk head.
    uint32_t start = 8;
    // Adds its own size to `start`, so it must be called once per chunk and in the order the
    // chunks are appended. For two codes in the first chunk the body starts at 16 and the first
    // part at 12 within it, so the stored offset is 28.
    auto table = [&](auto&& has, auto&& write) {
        Chunk c;
        start += 8;
        c.U32(count);
        for (uint32_t i = 0; i < count; ++i) c.U32(0);
        for (uint32_t i = 0; i < count; ++i) {
            if (!has(codes[i])) continue;
            c.PokeU32(4 + 4 * i, start + c.Size());
            write(c, codes[i]);
            while (c.Size() % 4 != 0) c.U8(0);
        }
        // Runs after the padding of the last part, because the next chunk starts behind the padded
        // body.
        start += c.Size();
        return c.body;
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
    chunks.emplace_back("DBGI", table([](const DebugCode& code) { return !code.lines.empty(); },
                                      [](Chunk& c, const DebugCode& code) {
                                          // Counts words rather than pairs: three lines are
                                          // announced as 6.
                                          c.U32(static_cast<uint32_t>(2 * code.lines.size()));
                                          for (const auto& [offset, position] : code.lines) {
                                              c.I32(offset);
                                              c.I32(position);
                                          }
                                      }));
    chunks.emplace_back("SCPT", table([](const DebugCode& code) { return !code.source.empty(); },
                                      [](Chunk& c, const DebugCode& code) {
                                          c.Raw(code.source.data(), code.source.size());
                                          c.U8(0);
                                      }));
    // Decides whether the argument chunk exists at all; one non-empty name anywhere is enough.
    // Once it exists, every code with a list of names is written, and an empty name appears as a
    // lone terminator so that later names keep their positions.
    const auto named = [](const DebugCode& code) {
        return std::any_of(code.argumentNames.begin(), code.argumentNames.end(),
                           [](const std::string& name) { return !name.empty(); });
    };
    if (std::any_of(codes.begin(), codes.end(), named))
        chunks.emplace_back("ARGS", table([](const DebugCode& code) { return !code.argumentNames.empty(); },
                                          [](Chunk& c, const DebugCode& code) {
                                              c.U32(static_cast<uint32_t>(code.argumentNames.size()));
                                              for (const std::string& name : code.argumentNames) {
                                                  c.Raw(name.data(), name.size());
                                                  c.U8(0);
                                              }
                                          }));
    return BuildFrame(chunks);
}

// Joins finished bodies into one file: the "FORM" tag and total length, then each chunk as tag,
// length and body. It adds no padding, so a body whose size is not a multiple of 4 shifts the
// alignment of those behind it.
std::vector<uint8_t> BuildFrame(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks)
{
    std::vector<uint8_t> out = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    for (const auto& [tag, body] : chunks) {
        if (tag.size() != 4) throw std::invalid_argument("a chunk tag has four characters: " + tag);
        out.insert(out.end(), tag.begin(), tag.end());
        const auto n = static_cast<uint32_t>(body.size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
        out.insert(out.end(), body.begin(), body.end());
    }
    // The length leaves out the 8-byte frame head. One chunk with a 4-byte body makes a file of 20
    // bytes with 12 stored here. It is patched in at the end, once the total is known.
    const auto length = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    return out;
}

} // namespace gamedata
