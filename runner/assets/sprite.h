#pragma once
// Sprites: the animated image resources of a game. A sprite holds frames of
// one size with an origin, a bounding box, optional collision masks and a
// playback speed. Bitmap sprites (kind 0) draw page regions of the game data
// or frame textures of their own; vector (kind 1) and skeleton (kind 2)
// sprites keep their head fields here and their shapes or skeleton apart.
//
// The sprite table owns the sprites and their names; scripts name a sprite
// by its index, and the name map finds the index of a name.

#include <cstdint>

struct ChunkBody;
struct TPageEntry;
class CBitmap32;
class CSkeletonSprite;
class IBitmap;
class IBitmapLoader;
struct GR_Texture;
namespace hashmap_detail {
template <typename KeyOps, typename V>
class RobinHoodMap;
struct TextKey;
} // namespace hashmap_detail

// Sprite kinds.
constexpr int32_t SPRITE_KIND_BITMAP = 0;
constexpr int32_t SPRITE_KIND_VECTOR = 1;
constexpr int32_t SPRITE_KIND_SKELETON = 2;

// The frame count that skeleton sprites report: their frames come from the
// animation, so any frame number passes.
constexpr int32_t SPRITE_SKELETON_FRAMES = 0x7FFFFFFF;

// Mask kinds of CSprite::CollisionMask.
constexpr int32_t SPRITE_MASK_PRECISE = 0;
constexpr int32_t SPRITE_MASK_RECTANGLE = 1;
constexpr int32_t SPRITE_MASK_ELLIPSE = 2;
constexpr int32_t SPRITE_MASK_DIAMOND = 3;

// One collision mask: width × height cells, row-major, 1 solid, 0 empty.
struct CMask {
    int32_t m_Size = 0;
    uint8_t* m_pCells = nullptr;
};

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Fills the sprite from its SPRT entry at that offset of the game data
    // file. Every offset, count and length is checked against the file first;
    // false (with the loader's message) when the entry is damaged.
    // dataEnd bounds the data that has no length of its own (the shapes of
    // a vector sprite): the end of the chunk; 0 for the end of the file.
    bool LoadFromData(uint32_t entryOffset, uint64_t dataEnd = 0);
    // Releases everything the sprite owns and returns it to the cleared state.
    void Clear();
    // The cull radius, and the bounding box by its mode.
    void ComputeBoundingBox();
    // The largest distance from the origin to a frame corner, rounded up.
    void ComputeCullRadius();

    // Frame textures of sprites with frame images of their own.
    void InitTexture();
    void FreeTextures();
    void BuildTexturePageEntries();
    // True when drawing uses page regions of the game data.
    bool UsesDataEntries() const { return m_ppEntries != nullptr && !m_OwnEntries; }
    // The frame's page region (as its address) when the sprite uses page
    // regions of the game data, else its texture id; -1 for vector sprites
    // and sprites without frames. The frame wraps into the frame count.
    intptr_t GetTexture(int32_t frame) const;
    // A new rectangle (left, top, right, bottom) from the memory manager,
    // all zero for a frame outside the frame count; the caller frees it.
    int32_t* GetFrameBounds(int32_t frame) const;

    // Sprites made or changed at run time (their frames are images of their
    // own). keepAlpha keeps the images' alpha as it is instead of removing
    // the background and smoothing by the flags.
    bool LoadFromFile(const char* path, int32_t frames, bool precise, bool transparent, bool smooth,
                      int32_t xorigin, int32_t yorigin, bool keepAlpha);
    bool LoadFromPixels(const uint8_t* pixels, int32_t width, int32_t height, int32_t frames, bool precise,
                        bool transparent, bool smooth, int32_t xorigin, int32_t yorigin, bool keepAlpha);
    void LoadStrip(IBitmapLoader* loader, bool transparent, bool smooth, int32_t frames, bool keepAlpha);
    void CreateFromBitmap(IBitmap* image, bool precise, bool transparent, bool smooth, bool preload,
                          int32_t xorigin, int32_t yorigin, bool keepAlpha);
    void AddFrameFromBitmap(IBitmap* image, bool transparent, bool smooth, bool keepAlpha);
    void Merge(CSprite* other);
    void SetAlphaFromSprite(CSprite* other);
    void CopyFrom(const CSprite* source);
    // Frame images read back from the texture pages the frames lie on;
    // false when a read fails.
    bool ReadBackFrames();

    // Services of the vector sprite reader.
    void FreeVectorData();
    // Vector sprites. The shape data is bounded by size; false when it runs
    // past its end. vectorData is set for data of the game file.
    bool LoadVectorData(const uint8_t* data, uint64_t size, int32_t xorigin, int32_t yorigin);
    bool LoadVectorFile(const char* name, int32_t xorigin, int32_t yorigin);
    void DrawVector(int32_t frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha);
    void DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileHorizontally,
                         bool tileVertically, float viewX, float viewY, float viewWidth, float viewHeight,
                         uint32_t colour, float alpha);
    bool CollisionShape(int32_t shapeId, float x, float y, float angle, float xscale, float yscale, float px,
                        float py);
    void DrawShape(int32_t shapeId, int32_t depth, int32_t clipDepth, float x, float y, float xscale, float yscale,
                   float angle, uint32_t colour, uint32_t addColour, float alpha);
    // Masks from run-length runs: mask i takes runCounts[i] bytes of runs[i],
    // each byte (b & 0x7F) + 1 cells of value b >> 7, row-major.
    void LoadRunLengthMasks(const uint8_t* const* runs, const int32_t* runCounts, int32_t count);

    // Masks.
    void ExpandStoredMasks();
    void InitMasks();
    void CollisionMask(bool separateMasks, int32_t bboxMode, const int32_t box[4], int32_t kind, uint32_t tolerance);
    // One mask from a frame's pixel words (width × height, the sprite's size),
    // united with the previous mask when one is given.
    void BuildMaskFromFrame(const CMask* previous, CMask* target, const uint32_t* pixels, int32_t kind,
                            uint32_t tolerance) const;
    void FreeMasks();

    // Precise tests of the sprite placed at (x, y) with its scales and angle
    // (degrees). Boxes are inclusive (left, top, right, bottom) room pixels.
    bool PreciseCollisionPoint(int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle,
                               int32_t px, int32_t py);
    bool PreciseCollisionRectangle(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale,
                                   float yscale, float angle, const int32_t rect[4]);
    bool PreciseCollisionEllipse(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale,
                                 float yscale, float angle, const int32_t ellipse[4]);
    bool PreciseCollisionLine(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                              float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    bool PreciseCollisionSprite(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                                float angle, CSprite* other, int32_t otherFrame, const int32_t otherBox[4],
                                int32_t otherX, int32_t otherY, float otherXScale, float otherYScale,
                                float otherAngle);

    // Drawing. Colours are 24-bit script colours, alpha 0 to 1, angles in
    // degrees.
    void Draw(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawSimple(int32_t frame, float x, float y);
    void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    void DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour, float alpha);
    void DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    void DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                     uint32_t colour4, float alpha);
    void DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileHorizontally,
                   bool tileVertically, float viewX, float viewY, float viewWidth, float viewHeight, uint32_t colour,
                   float alpha);

    int32_t m_BBoxMode = 0;
    int32_t m_BBoxLeft = 0, m_BBoxTop = 0, m_BBoxRight = 0, m_BBoxBottom = 0;
    int32_t m_NumFrames = 0;
    int32_t m_Width = 1, m_Height = 1;
    int32_t m_XOrigin = 0, m_YOrigin = 0;
    int32_t m_CullRadius = 0;
    uint8_t m_Precise = 1;
    uint8_t m_RotatedBounds = 0;
    uint8_t m_MasksBuilt = 0;
    uint8_t m_Transparent = 1;
    uint8_t m_Smooth = 0;
    uint8_t m_Preload = 1;
    uint8_t m_SeparateMasks = 1;
    uint8_t m_OwnEntries = 0;
    int32_t m_OwnEntryCount = 0;
    int32_t m_NumMasks = 0;
    CMask* m_pMasks = nullptr;
    int32_t m_NumBitmaps = 0;
    CBitmap32** m_ppBitmaps = nullptr;
    int32_t m_NumTextures = 0;
    int32_t* m_pTextures = nullptr;
    TPageEntry** m_ppEntries = nullptr;
    CSkeletonSprite* m_pSkeleton = nullptr;
    const char* m_pName = nullptr;
    int32_t m_Index = 0;
    int32_t m_StoredMaskCount = 0;
    const uint8_t* m_pStoredMaskBits = nullptr;
    // Animation of the instances that show the sprite: frames per game frame
    // (type 1) or frames per second (any other type).
    float m_PlaybackSpeed = 30.0f;
    int32_t m_PlaybackSpeedType = 0;
    int32_t m_Kind = SPRITE_KIND_BITMAP;
    uint8_t m_VectorData = 0;
    int32_t m_NumVectorShapes = 0;
    int32_t m_NumVectorEntries = 0;  // page entries of a vector sprite
    void** m_ppVectorShapes = nullptr;
    void* m_pVectorFrames = nullptr;

private:
    // The frame wrapped into 0 .. count - 1; count must be at least 1.
    static int32_t Wrap(int32_t frame, int32_t count)
    {
        // Most draws name a frame in range: no division.
        if (frame >= 0 && frame < count) return frame;
        int32_t f = frame % count;
        if (f < 0) f += count;
        return f;
    }
    // The common start of the point, rectangle, ellipse and line tests: 1
    // when the test is true at once, 0 when false at once, else -1 with the
    // frame wrapped into the masks.
    int32_t TestStart(int32_t* frame);
    bool Cell(int32_t mask, int32_t column, int32_t row) const;
    // The cell under room pixel (px, py) of the placed sprite, by the
    // general mapping; false outside the frame.
    bool SolidMapped(int32_t mask, float px, float py, int32_t x, int32_t y, float xscale, float yscale,
                     float angle) const;
    // False when the texture-page drawing reports a region or texture that
    // is not valid; the caller writes the error line.
    bool DrawFrameExt(int32_t frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                      float angle, uint32_t colour, float alpha);
    void ReportDrawError() const;
};

// The sprite table: sprites by index with their names (owned by the table)
// and the map from name to index. A slot may be empty.
struct SpriteTable {
    int32_t count = 0;
    CSprite** sprites = nullptr;
    char** names = nullptr;
    hashmap_detail::RobinHoodMap<hashmap_detail::TextKey, int32_t>* nameMap = nullptr;

    // Deletes every sprite and name and empties the table.
    void Reset();
    // Grows the table to count slots (new slots empty); false when the
    // arrays cannot grow.
    bool Grow(int32_t count);
    // Adds the slot's name to the name map / takes it out.
    void InsertName(int32_t index);
    void RemoveName(int32_t index);
};
extern SpriteTable g_SpriteTable;

// Deletes every sprite and name, empties the table and the name map; the
// loader calls it before the sprite chunk.
void Sprite_ClearTable();
// The sprite chunk reader; false (the load fails) when the chunk is damaged.
bool Sprite_Load(const ChunkBody& body);
// Frame textures and own page entries, once the graphics device exists.
void Sprite_InitTextures();
// At shutdown: names, textures, then the sprites; the table becomes empty.
void Sprite_FreeAll();

// The sprite of that index, or null when the index is outside the table or
// its slot is empty. Inline: the per-move box update and drawing look one
// up for every instance.
inline CSprite* Sprite_Data(int32_t index)
{
    const SpriteTable& t = g_SpriteTable;
    // One unsigned comparison: a negative index wraps above any count.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(t.count)) return nullptr;
    return t.sprites[index];
}
// Puts a sprite at an index, growing the table; the table owns it.
void Sprite_Set(int32_t index, CSprite* sprite);
int Sprite_FindByName(const char* name);

// a when period ≤ 0, else a wrapped into [0, period).
float Sprite_WrapFloat(float a, float period);

// A gradient fill of the vector sprite reader: its kind (0 linear, 1 radial),
// its stops (ratio 0..255 and 32-bit colour) and the texture made from it.
struct GradientStop {
    int32_t ratio;
    uint32_t colour;
};
struct GradientFill {
    int32_t kind = 0;
    int32_t stopCount = 0;
    GradientStop* stops = nullptr;
    int32_t textureId = -1;
    GR_Texture* texture = nullptr;  // the id's back-end texture while it is valid
};
uint32_t Gradient_ColourAt(const GradientFill* gradient, int32_t ratio);
// The gradient's texture: kind 0 a 256 x 1 strip of its colours, kind 1 a
// 64 x 64 image of rings about the centre; other kinds make none.
void Gradient_CreateTexture(GradientFill* gradient);

// A bitmap fill of the vector sprite reader: the texture made from its
// image and the image's size.
struct BitmapFill {
    int32_t textureId = -1;
    GR_Texture* texture = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};
// Decodes the fill's image by its type (0 to 2 JPEG, 2 with zlib-packed
// alpha, 3 PNG, 4 GIF, 5 and 8 palette indices, 6, 7 and 9 32-bit pixels;
// types above 9 are ignored) and makes its texture. Palette indices past
// the palette's count are transparent black. An image that cannot be
// decoded, or data too short for the size it declares, makes none.
void BitmapFill_CreateTexture(BitmapFill* fill, int32_t type, int32_t width, int32_t height, const uint8_t* data,
                              int32_t length, const uint8_t* alpha, int32_t alphaLength, const uint32_t* palette,
                              int32_t paletteCount, const uint8_t* tables, int32_t tablesLength);
