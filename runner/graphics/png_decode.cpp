// PNG decoding over libpng. libpng reports errors by a long jump back into
// the reading function, so that function keeps to plain data: nothing with a
// destructor lives in its frame.

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/image_decode.h"

// One decode: the encoded bytes it reads, the library's structures while it
// reads, and the decoded image it hands out.
struct PNGDecoderState {
    bool error = false;
    const uint8_t* data = nullptr;  // not owned
    int32_t dataSize = 0;
    int32_t readPosition = 0;
    int32_t width = 0;
    int32_t height = 0;
    png_structp read = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    uint8_t* pixels = nullptr;      // owned (memory manager)
    png_bytep* rows = nullptr;      // owned (memory manager)
};

ImageDecodeState g_ImageDecode;

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

void ReleaseStructures(PNGDecoderState* s)
{
    if (s->read != nullptr) png_destroy_read_struct(&s->read, &s->info, &s->endInfo);
    s->read = nullptr;
    s->info = nullptr;
    s->endInfo = nullptr;
}

void FreeState(PNGDecoderState* s)
{
    if (s == nullptr) return;
    ReleaseStructures(s);
    MemoryManager::Free(s->rows);
    MemoryManager::Free(s->pixels);
    delete s;
}

// Copies the requested bytes and moves on; a request past the end of the
// data is a library error, so a truncated file ends the decode.
void ReadData(png_structp png, png_bytep out, png_size_t length)
{
    auto* s = static_cast<PNGDecoderState*>(png_get_io_ptr(png));
    if (length > static_cast<png_size_t>(s->dataSize - s->readPosition)) png_error(png, "read past the end of the data");
    std::memcpy(out, s->data + s->readPosition, length);
    s->readPosition += static_cast<int32_t>(length);
}

// The library's own handlers print on standard error; its failures are
// reported by the caller's line instead, and its warnings are not errors.
void OnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Steps 1 to 6 of a decode; with readRows false it stops after the size.
// False on any failure, with the state's structures released.
bool ReadPNG(PNGDecoderState* s, bool readRows)
{
    if (s->dataSize < 8 || std::memcmp(s->data, kSignature, 8) != 0) {
        DebugConsole->Output("Not a PNG\n");
        return false;
    }
    s->read = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, OnError, OnWarning);
    if (s->read == nullptr) return false;
    s->info = png_create_info_struct(s->read);
    s->endInfo = png_create_info_struct(s->read);
    if (s->info == nullptr || s->endInfo == nullptr) {
        ReleaseStructures(s);
        return false;
    }
    if (setjmp(png_jmpbuf(s->read))) {
        ReleaseStructures(s);
        return false;
    }
    s->readPosition = 8;
    png_set_read_fn(s->read, s, ReadData);
    png_set_sig_bytes(s->read, 8);
    png_read_info(s->read, s->info);

    const int depth = png_get_bit_depth(s->read, s->info);
    const int type = png_get_color_type(s->read, s->info);
    const bool transparency = png_get_valid(s->read, s->info, PNG_INFO_tRNS) != 0;
    const bool grey = (type & PNG_COLOR_MASK_COLOR) == 0;
    const bool hasAlpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
    // Deep channels and low-depth grey come to 8 bits, their transparency
    // chunk becoming alpha.
    const bool widened = depth == 16 || (grey && depth < 8);
    if (depth == 16) png_set_strip_16(s->read);
    if (grey && depth < 8) png_set_expand_gray_1_2_4_to_8(s->read);
    if (grey) png_set_gray_to_rgb(s->read);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(s->read);
        if (transparency) png_set_tRNS_to_alpha(s->read);
        else png_set_add_alpha(s->read, 0xFF, PNG_FILLER_AFTER);
    } else if (!hasAlpha) {
        if (widened && transparency) png_set_tRNS_to_alpha(s->read);
        else png_set_add_alpha(s->read, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(s->read);

    png_uint_32 width = 0, height = 0;
    int ignored = 0;
    png_get_IHDR(s->read, s->info, &width, &height, &ignored, &ignored, &ignored, &ignored, &ignored);
    png_read_update_info(s->read, s->info);
    const size_t rowBytes = png_get_rowbytes(s->read, s->info);
    const uint64_t bytes = Image_PixelBytes(width, height);
    if (bytes == 0 || rowBytes != static_cast<size_t>(width) * 4) png_error(s->read, "unsupported image size");
    s->width = static_cast<int32_t>(width);
    s->height = static_cast<int32_t>(height);
    if (!readRows) {
        ReleaseStructures(s);
        return true;
    }
    s->pixels = static_cast<uint8_t*>(MemoryManager::Alloc(bytes, false));
    s->rows = static_cast<png_bytep*>(MemoryManager::Alloc(sizeof(png_bytep) * height, false));
    if (s->pixels == nullptr || s->rows == nullptr) png_error(s->read, "out of memory");
    for (png_uint_32 i = 0; i < height; ++i) s->rows[i] = s->pixels + static_cast<size_t>(i) * rowBytes;
    png_read_image(s->read, s->rows);
    ReleaseStructures(s);
    return true;
}

void ReportFailure(int32_t* width, int32_t* height)
{
    DebugConsole->Output("ReadPNG :: a PNG error occured\n");
    if (width != nullptr) *width = -1;
    if (height != nullptr) *height = -1;
}

} // namespace

uint8_t* PNG_Decode(const void* data, int32_t size, int32_t* width, int32_t* height, bool reduce)
{
    auto* s = new PNGDecoderState;
    s->data = static_cast<const uint8_t*>(data);
    s->dataSize = data != nullptr && size > 0 ? size : 0;
    if (!ReadPNG(s, true)) {
        s->error = true;
        FreeState(s);
        ReportFailure(width, height);
        return nullptr;
    }
    if (reduce) {
        for (int32_t f = g_ImageDecode.textureGlobalScale; f > 1 && s->width >= 2 && s->height >= 2; f /= 2) {
            Image_BoxDownscale(s->width / 2, s->height / 2, s->pixels, s->width, s->height, s->pixels);
            s->width /= 2;
            s->height /= 2;
        }
    }
    // The row table is of no use to the caller.
    MemoryManager::Free(s->rows);
    s->rows = nullptr;
    g_ImageDecode.heldImages.push_back(s);
    if (width != nullptr) *width = s->width;
    if (height != nullptr) *height = s->height;
    return s->pixels;
}

bool PNG_GetSize(const void* data, int32_t size, int32_t* width, int32_t* height)
{
    PNGDecoderState s;
    s.data = static_cast<const uint8_t*>(data);
    s.dataSize = data != nullptr && size > 0 ? size : 0;
    if (!ReadPNG(&s, false)) {
        ReportFailure(width, height);
        return false;
    }
    const int32_t scale = std::max(1, g_ImageDecode.textureGlobalScale);
    if (width != nullptr) *width = s.width / scale;
    if (height != nullptr) *height = s.height / scale;
    return true;
}

void PNG_FreeDecoder(const uint8_t* pixels)
{
    std::vector<PNGDecoderState*>& held = g_ImageDecode.heldImages;
    if (held.empty()) return;
    auto found = held.end() - 1;
    if (pixels != nullptr) {
        found = std::find_if(held.begin(), held.end(), [pixels](const PNGDecoderState* s) { return s->pixels == pixels; });
        if (found == held.end()) return;
    }
    FreeState(*found);
    held.erase(found);
}

void ImageDecodeState::Reset()
{
    for (PNGDecoderState* s : heldImages) FreeState(s);
    heldImages.clear();
    textureGlobalScale = 1;
    maxPixelBytes = INT32_MAX;
}
