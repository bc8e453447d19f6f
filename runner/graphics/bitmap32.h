#pragma once
// CBitmap32: the runner's in-memory image of 32-bit words (alpha in bits
// 24-31), through which every image made or changed at run time passes on
// its way to a texture or a file. Pixels are red first in memory, as the
// decoders give them and textures and the PNG writer take them: a colour
// argument's low byte (red) lands in bits 0-7, its high byte in bits 16-23.
//
// Every operation but construction, destruction and Assign does nothing on
// an invalid image.

#include <cstdint>
#include <memory>

class IBitmap;
class TBitmap;

class CBitmap32 {
public:
    // An invalid image with every field zero.
    CBitmap32() = default;
    virtual ~CBitmap32();
    CBitmap32(const CBitmap32&) = delete;
    CBitmap32& operator=(const CBitmap32&) = delete;

    // max(1, width) x max(1, height), opaque, of the colour.
    static std::unique_ptr<CBitmap32> ConstructFilled(int32_t width, int32_t height, int32_t colour);
    // Opaque gradient from colour1 to colour2: kind 0 across, 1 down, 2 to
    // the centre of a rectangle, 3 in elliptic rings, 4 and 5 to the middle
    // column or row; any other kind is opaque black.
    static std::unique_ptr<CBitmap32> ConstructGradient(int32_t width, int32_t height, int32_t colour1,
                                                        int32_t colour2, int32_t kind);
    // Columns left .. left + width - 1 of rows 0 .. height - 1; invalid
    // unless the source is valid and holds them.
    static std::unique_ptr<CBitmap32> ConstructSlice(const CBitmap32* source, int32_t left, int32_t width,
                                                     int32_t height);
    static std::unique_ptr<CBitmap32> CopyConstruct(const CBitmap32* source);
    // keepAlpha chooses ConstructFromBitmap32, else ConstructFromAnyBitmap.
    static std::unique_ptr<CBitmap32> ConstructFromBitmap(IBitmap* bitmap, bool removeBack, bool smooth,
                                                          bool keepAlpha);
    // A 32-bit bitmap's words as they are, alpha included.
    static std::unique_ptr<CBitmap32> ConstructFromBitmap32(IBitmap* bitmap, bool removeBack, bool smooth);
    // A 24- or 32-bit bitmap's colour bytes, opaque.
    static std::unique_ptr<CBitmap32> ConstructFromAnyBitmap(IBitmap* bitmap, bool removeBack, bool smooth);

    void Assign(const CBitmap32* source);
    // The bottom-left pixel's colour becomes transparent, then BleedEdges.
    void RemoveBack();
    // Transparent pixels take the colour of an opaque neighbour.
    void BleedEdges();
    // Pixels next to transparent ones lose alpha.
    void Smooth();
    // Alpha no higher than the other image's brightness.
    void SetAlphaFromBitmap(const CBitmap32* other);
    // Nearest-neighbour.
    void Resize(int32_t newWidth, int32_t newHeight);
    // Left, top, right, bottom of the non-transparent pixels (memory
    // manager block the caller frees).
    int32_t* GetOpaqueBounds() const;
    // A 32-bit bitmap of the words' bytes; null when invalid.
    std::unique_ptr<TBitmap> ToTBitmap() const;

    bool IsValid() const { return m_Valid; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetByteCount() const { return m_ByteCount; }
    uint32_t* GetPixels() const { return m_Pixels; }

private:
    // A zeroed array for width x height; false (invalid) when the size is
    // negative, too large or cannot be had.
    bool Allocate(int32_t width, int32_t height);
    void Free();
    bool IsEmpty() const { return !m_Valid || m_Width <= 0 || m_Height <= 0 || m_Pixels == nullptr; }
    // Runs the remove-back and smooth steps after a bitmap was read.
    void AfterRead(bool removeBack, bool smooth);

    bool m_Valid = false;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_ByteCount = 0;
    uint32_t* m_Pixels = nullptr;
};

// The channel-wise blend a x (1 - t) + b x t of two 24-bit colours, each
// channel rounded to nearest (ties to even); bits 24-31 are 0.
int32_t Colour_Lerp(int32_t a, int32_t b, double t);
