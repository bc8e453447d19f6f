#pragma once
// Decoding of encoded images held in memory (PNG, JPEG, GIF) into 32-bit
// pixels: red, green, blue, alpha bytes, row 0 at the top, rows exactly
// width x 4 bytes, not premultiplied. Callers pick the decoder by the data's
// signature.
//
// Every decoder is given the size of its data and stops with a failure at
// its end: a damaged or truncated image gives no pixels and never makes a
// decoder read beyond the bytes it was given. Images whose pixels would not
// fit 2^31 bytes (or the state's lower limit) are refused.

#include <climits>
#include <cstdint>
#include <vector>

struct PNGDecoderState;

// The image decoders' state: the texture global scale by which PNG decoding
// with reduction divides image sizes, and the PNG images handed out and not
// yet freed.
struct ImageDecodeState {
    int32_t textureGlobalScale = 1;  // a power of two
    std::vector<PNGDecoderState*> heldImages;
    // The largest decoded image in bytes; the fuzz target lowers it, since a
    // few bytes of a valid file may declare an image of gigabytes.
    uint64_t maxPixelBytes = INT32_MAX;

    void Reset();
};
extern ImageDecodeState g_ImageDecode;

// A new memory-manager block of width x height x 4 bytes (the caller frees
// it), or null with the size untouched. The library's messages go to the
// debug console.
uint8_t* JPEG_Decode(const void* data, int32_t size, int32_t* width, int32_t* height);
// The first image painted at its place on a transparent canvas of the
// screen's size, with its own colour table when it has one; indices outside
// the table and the transparent index are transparent. A new block as above,
// or null.
uint8_t* GIF_Decode(const void* data, int32_t size, int32_t* width, int32_t* height);

// Decodes a PNG file into a block the decoder keeps until PNG_FreeDecoder;
// with reduce, halves the image (2 x 2 averages) while the texture global
// scale allows and both sides are at least 2. Null with -1 x -1 on failure,
// after "Not a PNG" for a wrong signature and "ReadPNG :: a PNG error
// occured" on the debug console. Every decode has its own state, so images
// of different callers never mix.
uint8_t* PNG_Decode(const void* data, int32_t size, int32_t* width, int32_t* height, bool reduce);
// The header's size divided by the texture global scale; false with -1 x -1.
bool PNG_GetSize(const void* data, int32_t size, int32_t* width, int32_t* height);
// Frees a block that PNG_Decode returned; without one, the image decoded
// last that is still held. Nothing when none is held.
void PNG_FreeDecoder(const uint8_t* pixels = nullptr);

// Reduces old (ow x oh) into new (nw x nh) by averaging 2 x 2 blocks; the
// output may be the input block when the new size is half the old.
void Image_BoxDownscale(int32_t nw, int32_t nh, uint8_t* out, int32_t ow, int32_t oh, const uint8_t* in);

// Bytes of a w x h image of 4 bytes a pixel; 0 when a side is below 1 or
// the image is larger than the decoders make.
uint64_t Image_PixelBytes(int64_t width, int64_t height);
// True when a loader may hold that many bytes of one image's copies at
// once: no more than the largest decoded image may take.
bool Image_HeldBytesFit(uint64_t bytes);

// The size each decoder would give, read from the header alone: nothing is
// decoded or logged, so that a loader can refuse an image before a byte of
// it is decoded. False when the data holds no such header.
bool JPEG_ReadSize(const void* data, int32_t size, int32_t* width, int32_t* height);
bool GIF_ReadSize(const void* data, int32_t size, int32_t* width, int32_t* height);
bool PNG_ReadSize(const void* data, int32_t size, int32_t* width, int32_t* height);
