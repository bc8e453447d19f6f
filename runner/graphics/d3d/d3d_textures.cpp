/*
 * Creates, fills, binds and frees textures and keeps the stack of render targets. A texture record
 * holds its pixels in memory or points at encoded data, and GR_D3D_EnsureTextureObjects makes the
 * device objects from these on demand, so a new device or another mipmapping choice only means
 * making them again. Binding a texture and drawing into one both pass through that function. The
 * record g_D3DTextures links all textures and points at those in the eight stages and the target
 * levels, so a texture must leave all of these before it is deleted. Callers flush the batch
 * before freeing a texture that pending vertices use.
 */
#include "runner/graphics/d3d/d3d_textures.h"

#include <algorithm>
#include <cstring>

#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/render_states.h"

using namespace d3d11;

GR_D3D_TextureRecord g_D3DTextures;

namespace {

// Three format numbers have a device format: 6 and 10 take four bytes a pixel, 11 takes two.
Format DeviceFormat(int32_t format)
{
    switch (format) {
    case 6: return Format::R8G8B8A8_UNORM;
    case 10: return Format::R32_FLOAT;
    case 11: return Format::B5G6R5_UNORM;
    default: return Format::Unknown;  // the device refuses it, and that is reported
    }
}

// Doubles from 1 until the side is covered: 100 gives 128, 128 stays 128, and zero or less gives
// 1. It stops at 2^30 because another shift would overflow int32_t.
int32_t PowerOfTwoAtLeast(int32_t side)
{
    int32_t p = 1;
    while (p < side && p < (1 << 30)) p <<= 1;
    return p;
}

// One level of a box-filtered chain: each pixel the per-channel average
// (rounded down) of the 2 x 2 block, or of two pixels along a side of 1.
std::vector<uint8_t> HalveLevel(const std::vector<uint8_t>& src, int32_t w, int32_t h, int32_t* nw, int32_t* nh)
{
    *nw = std::max(w / 2, 1);
    *nh = std::max(h / 2, 1);
    std::vector<uint8_t> out(size_t(*nw) * size_t(*nh) * 4);
    uint8_t* to = out.data();
    // A 1 x 1 source has no neighbour to average with, so the caller must end the chain there.
    if (w == 1 || h == 1) {
        // Along the one row or column: pairs of neighbours.
        const size_t step = 4;
        // A single column is as contiguous in memory as a single row, so one loop over the longer
        // side serves both.
        const size_t n = size_t(std::max(*nw, *nh));
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < 4; ++c)
                to[i * 4 + c] = uint8_t((uint32_t(src[2 * i * step + c]) + uint32_t(src[(2 * i + 1) * step + c])) / 2);
        return out;
    }
    const size_t rowBytes = size_t(w) * 4;
    // An odd last row or column is dropped: a 5 x 3 level becomes 2 x 1, made from its first 4 x 2
    // pixels.
    for (int32_t y = 0; y < *nh; ++y) {
        const uint8_t* top = src.data() + size_t(2 * y) * rowBytes;
        const uint8_t* bottom = top + rowBytes;
        for (int32_t x = 0; x < *nw; ++x, top += 8, bottom += 8, to += 4)
            for (size_t c = 0; c < 4; ++c)
                to[c] = uint8_t((uint32_t(top[c]) + uint32_t(top[4 + c]) + uint32_t(bottom[c]) + uint32_t(bottom[4 + c])) / 4);
    }
    return out;
}

constexpr uint32_t kRawMagic = 0x20574152;  // "RAW "
constexpr uint32_t kPngMagic = 0x474E5089;  // 0x89 "PNG"

// Copies the bytes in the machine's own order, little-endian where Direct3D runs. The pointer
// needs no alignment but must have four readable bytes.
uint32_t Le32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}


// The pixels of "RAW " data, or null when the header's size does not fit
// the data (a damaged page then shows the default texture).
const uint8_t* RawPixels(const GR_Texture* texture, int32_t* w, int32_t* h)
{
    // The header takes 16 bytes: the tag, the width at 4, the height at 8 and a pixel kind at 12,
    // where 1 means two bytes a pixel and anything else four.
    if (texture->encodedSize < 16) return nullptr;
    const uint8_t* d = texture->encoded;
    const int32_t width = int32_t(Le32(d + 4)), height = int32_t(Le32(d + 8));
    const uint64_t bytes = Le32(d + 12) == 1 ? 2 : 4;
    // The rows must fit the bytes after the header; asked as a division so
    // that no header, however large its sides, can overflow the product.
    if (width <= 0 || height <= 0) return nullptr;
    const uint64_t available = uint64_t(texture->encodedSize) - 16;
    // A 100 x 50 image of four-byte pixels has 400-byte rows; with 20000 bytes available, 20000 /
    // 400 = 50 rows just fit and a height of 51 is refused. The first test also ensures that the
    // divided result is not zero.
    if (uint64_t(width) * bytes > available || uint64_t(height) > available / (uint64_t(width) * bytes))
        return nullptr;
    *w = width;
    *h = height;
    // This points into the encoded data without copying it, so it is valid only as long as that
    // data is.
    return d + 16;
}

void RemoveFromLevels(GR_Texture* texture)
{
    // Levels above the current one may hold old pointers. They are not read, because
    // GR_D3D_PushRenderTarget overwrites a level before making it current.
    for (int32_t i = 0; i <= g_D3DTextures.currentLevel; ++i) {
        GR_D3D_TextureRecord::Level& level = g_D3DTextures.levels[i];
        for (GR_Texture*& slot : level.colour)
            if (slot == texture) slot = nullptr;
        if (level.depth == texture) level.depth = nullptr;
    }
}

bool InColourSlot(const GR_Texture* texture)
{
    // Lower levels count as well, since a pop makes them current again. Depth slots are not
    // searched.
    for (int32_t i = 0; i <= g_D3DTextures.currentLevel; ++i)
        for (const GR_Texture* slot : g_D3DTextures.levels[i].colour)
            if (slot == texture) return true;
    return false;
}

// The default texture's view, its objects made current first; none without
// a default texture.
ShaderResourceView DefaultTextureView()
{
    GR_Texture* fallback = g_D3DDisplay.defaultTexture;
    if (!fallback) return ShaderResourceView::None;
    // Resolves pending drawing into the texture and, with -1, accepts whatever mip chain it has.
    GR_D3D_EnsureTextureObjects(fallback, true, -1);
    return fallback->objects ? fallback->objects->view : ShaderResourceView::None;
}

} // namespace

void GR_D3D_TextureRecord::Reset()
{
    // Nothing is a target or bound any longer, so every texture frees.
    for (Level& level : levels) level = Level{};
    // The levels had to be emptied first: GR_D3D_FreeTexture refuses a texture in a colour slot
    // and leaves it in the list, so the loop below would not end. That function unlinks from
    // g_D3DTextures, so this must run on that record.
    for (GR_Texture*& stage : stages) stage = nullptr;
    while (all) GR_D3D_FreeTexture(all);
    *this = GR_D3D_TextureRecord{};
}

// Counts the full size plus each halving of the longer side down to 1: 256 x 64 gives 9 levels.
int32_t GR_D3D_FullMipLevels(int32_t w, int32_t h)
{
    int32_t levels = 1;
    for (int32_t side = std::max(w, h); side > 1; side >>= 1) ++levels;
    return levels;
}

// Gives the size of the pixel memory NewTexture allocates for a texture that is not a render
// target, and must change together with it. A 100 x 60 image, with a cap of at least 128, takes
// 128 x 64 x 4 + 16 = 32784 bytes.
uint64_t GR_D3D_TexturePixelBytes(int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0) return 0;
    const int32_t cap = g_D3DDisplay.GR_D3D_MaxTextureSize;
    return uint64_t(std::min(PowerOfTwoAtLeast(w), cap)) * uint64_t(std::min(PowerOfTwoAtLeast(h), cap)) * 4 + 16;
}

namespace {

// The pixel memory of a new texture of side tw x th holding a w x h image,
// byte for byte what clearing it and then writing the image into it gives
// (GR_D3D_SetPixels): image rows cropped to the texture, the pixel after
// each row's last repeated, the row after the last repeated with it, zero
// elsewhere. Each byte is written once.
void BuildPixels(std::vector<uint8_t>& out, int32_t tw, int32_t th, int32_t w, int32_t h, const uint8_t* pixels)
{
    const size_t total = size_t(tw) * size_t(th) * 4 + 16;
    const size_t rowBytes = size_t(tw) * 4;
    const int32_t cw = std::min(w, tw), ch = std::min(h, th);
    out.clear();
    // With the full size reserved, the appends below do not move the memory or clear bytes that
    // are about to be written.
    out.reserve(total);
    for (int32_t row = 0; row < ch; ++row) {
        const uint8_t* from = pixels + size_t(row) * size_t(w) * 4;
        out.insert(out.end(), from, from + size_t(cw) * 4);
        // A 3-pixel row in a texture 4 wide is stored as pixels 0, 1, 2, 2. Without room on the
        // right there is nothing to repeat.
        if (w < tw) out.insert(out.end(), from + size_t(w - 1) * 4, from + size_t(w) * 4);
        out.resize(size_t(row + 1) * rowBytes, 0);
    }
    if (h < th) {
        // The copied row includes its repeated pixel: w = 3 and tw = 4 give n = 4 pixels, or 16
        // bytes.
        const size_t n = size_t(std::min(w < tw ? w + 1 : w, tw)) * 4;
        const size_t last = size_t(h - 1) * rowBytes;
        // The vector grows before data() is taken, so both the source and the destination of the
        // copy lie inside it.
        out.resize(last + rowBytes + n);
        std::memcpy(out.data() + last + rowBytes, out.data() + last, n);
    }
    // Clears the rows below the image and the 16 spare bytes at the end.
    out.resize(total, 0);
}

GR_Texture* NewTexture(int32_t w, int32_t h, int32_t mipLimit, int32_t flags, int32_t format, const uint8_t* image)
{
    auto* texture = new GR_Texture;
    texture->format = format;
    // A size of 0 gives a bare record without pixel memory, which GR_D3D_CreateTextureFromData
    // then fills in itself.
    if (w > 0 && h > 0) {
        // A render target keeps its exact size and gets no pixel memory. That absence is how
        // GR_D3D_CreateTextureObjects later recognises one, so pixels must stay empty here.
        if (flags & kTextureRenderTarget) {
            texture->width = w;
            texture->height = h;
            mipLimit = 0;
        } else {
            int32_t cap = g_D3DDisplay.GR_D3D_MaxTextureSize;
            texture->width = std::min(PowerOfTwoAtLeast(w), cap);
            texture->height = std::min(PowerOfTwoAtLeast(h), cap);
            // The image has four bytes a pixel and format 11 has two, so such a texture starts
            // cleared, as one without an image does.
            if (image != nullptr && format != 11)
                BuildPixels(texture->pixels, texture->width, texture->height, w, h, image);
            else
                texture->pixels.assign(size_t(texture->width) * size_t(texture->height) * 4 + 16, 0);
        }
        texture->mipLimit = mipLimit;
        // The creation flag 0x20 is stored as 0x10, the bit that lets mip request 2 build a chain.
        if (flags & 0x20) texture->flags |= 0x10;
        if (flags & 0x40) texture->flags |= 0x40;
        if (flags & kTextureSingleSampled) texture->flags |= kTextureSingleSampled;
    }
    // Every record joins the list, bare ones too, so that GR_D3D_TextureRecord::Reset can find and
    // free it.
    texture->next = g_D3DTextures.all;
    g_D3DTextures.all = texture;
    return texture;
}

} // namespace

GR_Texture* GR_D3D_CreateTexture(int32_t w, int32_t h, int32_t mipLimit, int32_t flags, int32_t format)
{
    return NewTexture(w, h, mipLimit, flags, format, nullptr);
}

GR_Texture* GR_D3D_CreateTextureFromData(const uint8_t* data, int32_t size, GR_TextureDescription* out)
{
    *out = {};
    if (!data || size < 4) return nullptr;
    uint32_t magic = Le32(data);
    if (magic == kRawMagic) {
        if (size < 16) return nullptr;
        bool sixteen = Le32(data + 12) == 1;
        // Created with size 0 to avoid pixel memory; the sides then come from the header as they
        // are, without rounding to powers of two.
        auto* texture = GR_D3D_CreateTexture(0, 0, 0, 0, sixteen ? 11 : 6);
        texture->width = int32_t(Le32(data + 4));
        texture->height = int32_t(Le32(data + 8));
        // Only the pointer is kept. The data must outlive the texture, because each remaking of
        // the device objects reads it again.
        texture->encoded = data;
        texture->encodedSize = size;
        *out = {texture->width, texture->height, sixteen ? 16 : 32, texture->format};
        return texture;
    }
    if (magic != kPngMagic) return nullptr;
    auto* texture = GR_D3D_CreateTexture(0, 0, 0, 0, 0);
    // These values remain if the header cannot be read: the caller still gets a texture, 1 x 1
    // with format 0, described as 16 bits deep.
    texture->width = texture->height = 1;
    texture->encoded = data;
    texture->encodedSize = size;
    // The size comes from the header; the pixels are decoded whenever the
    // device objects are made.
    int32_t w = -1, h = -1;
    if (PNG_GetSize(data, size, &w, &h) && w > 0 && h > 0) {
        texture->width = w;
        texture->height = h;
        texture->format = 6;
    } else {
        DebugConsole->Output("an error occured");
    }
    *out = {texture->width, texture->height, texture->format == 6 ? 32 : 16, texture->format};
    return texture;
}

// Writes the image into the top left of the pixel memory, then brings the device texture up to
// date. The result is true on every path, including when there is nothing to write.
bool GR_D3D_SetPixels(GR_Texture* texture, int32_t w, int32_t h, const uint8_t* pixels)
{
    if (!texture || w <= 0 || h <= 0 || texture->width <= 0 || texture->height <= 0) return true;
    // Render targets and encoded textures have no pixel memory, and format 11 does not take
    // four-byte pixels, so they skip the copy.
    if (texture->format != 11 && !texture->pixels.empty()) {
        const int32_t tw = texture->width, th = texture->height;
        const int32_t cw = std::min(w, tw), ch = std::min(h, th);
        uint8_t* dst = texture->pixels.data();
        for (int32_t row = 0; row < ch; ++row) {
            std::memcpy(dst + size_t(row) * size_t(tw) * 4, pixels + size_t(row) * size_t(w) * 4, size_t(cw) * 4);
            // Repeated edges keep bilinear filtering off pixels the image
            // does not cover.
            if (w < tw) std::memcpy(dst + (size_t(row) * size_t(tw) + size_t(w)) * 4, dst + (size_t(row) * size_t(tw) + size_t(w - 1)) * 4, 4);
        }
        // Repeats the last image row below itself, with its extra pixel where there is one, so the
        // bottom edge filters like the right one.
        if (h < th) {
            int32_t n = std::min(w < tw ? w + 1 : w, tw);
            std::memcpy(dst + size_t(h) * size_t(tw) * 4, dst + size_t(h - 1) * size_t(tw) * 4, size_t(n) * 4);
        }
    }
    // Objects made just now were made from these pixels: nothing to upload.
    const GR_TextureObjects* before = texture->objects;
    // Read before the call below, which may delete these objects. The pointer alone would not
    // prove they are the same, since new objects can get the old address.
    const int32_t generation = before ? before->generation : -1;
    GR_D3D_EnsureTextureObjects(texture, false, -1);
    const bool fresh = texture->objects != before || generation != g_D3DHost.GR_D3D_DeviceGeneration;
    // The whole pixel memory is uploaded, not just the image, so the row pitch is that of the
    // texture.
    if (!fresh && texture->objects && texture->objects->texture != Texture2D::None && !texture->pixels.empty() &&
        g_D3DHost.GR_D3D_Context)
        g_D3DHost.GR_D3D_Context->UpdateSubresource(texture->objects->texture, 0, nullptr, texture->pixels.data(),
                                                    uint32_t(texture->width) * 4);
    return true;
}

// Finds the pixels, chooses the mip levels, then creates the texture and its view and, for a
// render target, the target and depth views. It overwrites texture->objects, so earlier objects
// must be released first, as GR_D3D_EnsureTextureObjects does.
void GR_D3D_CreateTextureObjects(GR_Texture* texture, int32_t mipRequest)
{
    Device* device = g_D3DHost.GR_D3D_Device;
    if (!texture || !device || texture->width <= 0 || texture->height <= 0) return;
    auto* objects = new GR_TextureObjects;
    const uint8_t* source = texture->pixels.empty() ? nullptr : texture->pixels.data();
    int32_t sourceW = texture->width, sourceH = texture->height;
    // Decoded pixels live only while the objects are made.
    struct DecodedImage {
        uint8_t* pixels = nullptr;
        ~DecodedImage()
        {
            if (pixels) PNG_FreeDecoder(pixels);
        }
    } png;
    if (texture->encoded && Le32(texture->encoded) == kRawMagic) {
        source = RawPixels(texture, &sourceW, &sourceH);
    } else if (texture->encoded && Le32(texture->encoded) == kPngMagic) {
        png.pixels = PNG_Decode(texture->encoded, texture->encodedSize, &sourceW, &sourceH, true);
        source = png.pixels;
    } else if (texture->encoded) {
        source = nullptr;
    }
    const bool hasPixels = source != nullptr;
    // Neither encoded data nor pixel memory: the content can only come from drawing.
    const bool renderTarget = !texture->encoded && texture->pixels.empty();
    if (texture->encoded && !hasPixels) {
        // Nothing to make: the stage shows the default texture.
        objects->generation = g_D3DHost.GR_D3D_DeviceGeneration;
        texture->objects = objects;
        return;
    }
    Format format = DeviceFormat(texture->format);
    // 0x4 marks a texture with four-byte pixels that is not a render target; mip request 1 applies
    // to these alone.
    if (FormatBytes(format) == 4 && !renderTarget) objects->flags |= 0x4;

    int32_t levels = 1;
    // Request 1 gives a chain to any texture marked 0x4, request 2 only to those that carry 0x10.
    // Requests 0 and -1 make a single level.
    if (((objects->flags & 0x4) && mipRequest == 1) || (mipRequest == 2 && (texture->flags & 0x10))) {
        levels = GR_D3D_FullMipLevels(texture->width, texture->height);
        // The limit counts the levels below the full size: a limit of 2 on a 256 x 256 texture
        // gives min(9, 3) = 3 levels. Zero or less sets no limit.
        if (texture->mipLimit > 0) levels = std::min(levels, texture->mipLimit + 1);
    }
    Texture2DDesc& desc = objects->desc;
    // Encoded images use the size just read from their data, which is what the pixel rows are laid
    // out for.
    desc.width = uint32_t(sourceW);
    desc.height = uint32_t(sourceH);
    desc.mipLevels = uint32_t(levels);
    desc.format = format;
    desc.bindFlags = kBindShaderResource;

    int32_t samples = (texture->flags & kTextureSingleSampled) != 0 ? 0 : g_D3DDisplay.GR_D3D_MultisampleCount;
    if (renderTarget) {
        uint32_t quality = 0;
        // A quality count of 0 means the device does not support this sample count for the format.
        // A multisampled target is a second texture, marked 0x2, that is drawn into and later
        // resolved into the plain one; without it the plain texture is both drawn into and
        // sampled.
        if (samples >= 1 &&
            GR_D3D_CHECK(device->CheckMultisampleQualityLevels(format, uint32_t(samples), &quality),
                         "GR_D3D_Device->CheckMultisampleQualityLevels") &&
            quality > 0) {
            Texture2DDesc ms = desc;
            ms.sampleCount = uint32_t(samples);
            ms.bindFlags = kBindRenderTarget;
            if (GR_D3D_CHECK(device->CreateTexture2D(ms, nullptr, &objects->multisampled),
                             "GR_D3D_Device->CreateTexture2D"))
                objects->flags |= 0x2;
        } else {
            desc.bindFlags |= kBindRenderTarget;
        }
    }

    if (hasPixels) {
        // Level 0 from memory, the rest box-filtered on the processor.
        std::vector<std::vector<uint8_t>> chain;
        std::vector<SubresourceData> data;
        int32_t w = sourceW, h = sourceH;
        uint32_t bytes = std::max(FormatBytes(format), 1u);
        data.push_back({source, uint32_t(w) * bytes});
        std::vector<uint8_t> first;
        // HalveLevel reads from a vector, so encoded pixels are copied into one, but only when a
        // chain will be built from them.
        if (source != texture->pixels.data() && levels > 1 && bytes == 4)
            first.assign(source, source + size_t(w) * size_t(h) * 4);
        chain.reserve(size_t(levels));
        for (int32_t level = 1; level < levels && bytes == 4; ++level) {
            int32_t nw, nh;
            chain.push_back(
                HalveLevel(level == 1 ? (first.empty() ? texture->pixels : first) : chain.back(), w, h, &nw, &nh));
            w = nw;
            h = nh;
            // `data` points into the vectors of `chain`, so these must stay alive until
            // CreateTexture2D has read them.
            data.push_back({chain.back().data(), uint32_t(w) * 4});
            if (w == 1 && h == 1) break;
        }
        // Takes the number of levels really made, which is one for pixels that are not four bytes
        // wide whatever was requested.
        desc.mipLevels = uint32_t(data.size());
        // 0x8 records that a chain exists, for GR_D3D_EnsureTextureObjects to compare with later
        // mip requests.
        if (desc.mipLevels > 1) objects->flags |= 0x8;
        GR_D3D_CHECK(device->CreateTexture2D(desc, data.data(), &objects->texture), "GR_D3D_Device->CreateTexture2D");
    } else {
        GR_D3D_CHECK(device->CreateTexture2D(desc, nullptr, &objects->texture), "GR_D3D_Device->CreateTexture2D");
    }
    if (objects->texture != Texture2D::None)
        GR_D3D_CHECK(device->CreateShaderResourceView(objects->texture, &objects->view),
                     "GR_D3D_Device->CreateShaderResourceView");
    if (renderTarget) {
        Texture2D target = (objects->flags & 0x2) ? objects->multisampled : objects->texture;
        if (target != Texture2D::None)
            GR_D3D_CHECK(device->CreateRenderTargetView(target, &objects->targetView),
                         "GR_D3D_Device->CreateRenderTargetView");
        // The depth buffer copies the target's size and sample count, because Direct3D does not
        // accept the two together if they differ.
        Texture2DDesc depth = desc;
        depth.format = Format::D24_UNORM_S8_UINT;
        depth.bindFlags = kBindDepthStencil;
        if (objects->flags & 0x2) depth.sampleCount = uint32_t(samples);
        if (GR_D3D_CHECK(device->CreateTexture2D(depth, nullptr, &objects->depth), "GR_D3D_Device->CreateTexture2D"))
            GR_D3D_CHECK(device->CreateDepthStencilView(objects->depth, &objects->depthView),
                         "GR_D3D_Device->CreateDepthStencilView");
    }
    objects->generation = g_D3DHost.GR_D3D_DeviceGeneration;
    texture->objects = objects;
}

// Makes the objects again if they are missing, belong to an earlier device or do not suit the mip
// request. `resolve` is for callers about to sample the texture; those about to draw into it pass
// false.
void GR_D3D_EnsureTextureObjects(GR_Texture* texture, bool resolve, int32_t mipRequest)
{
    if (!texture) return;
    const GR_TextureObjects* o = texture->objects;
    bool remake = !o || o->generation != g_D3DHost.GR_D3D_DeviceGeneration;
    if (o && !remake && mipRequest != -1) {
        bool mips = (o->flags & 0x8) != 0;
        // The objects are unsuitable when a wanted chain is missing or an unwanted one is present.
        // Request -1 accepts either, so it does not remake objects over mipmapping.
        remake = (mipRequest == 1 && (o->flags & 0x4) && !mips) || (mipRequest == 0 && mips) ||
                 (mipRequest == 2 && (texture->flags & 0x10) && !mips);
    }
    // The release also empties the stages that show this texture, so a caller that binds it must
    // record the stage afterwards. A render target has no pixels in memory and does not get its
    // picture back.
    if (remake) {
        GR_D3D_ReleaseTextureObjects(texture);
        GR_D3D_CreateTextureObjects(texture, mipRequest);
    }
    GR_TextureObjects* objects = texture->objects;
    // 0x2 means a multisampled copy exists and 0x1 that it has been a target since the last
    // resolve. Clearing 0x1 avoids further resolves until GR_D3D_ApplyRenderTargets sets it again.
    if (resolve && objects && (objects->flags & 0x3) == 0x3 && g_D3DHost.GR_D3D_Context) {
        g_D3DHost.GR_D3D_Context->ResolveSubresource(objects->texture, objects->multisampled, objects->desc.format);
        objects->flags &= ~0x1;
    }
}

void GR_D3D_ReleaseTextureObjects(GR_Texture* texture)
{
    if (!texture || !texture->objects) return;
    GR_TextureObjects* o = texture->objects;
    Device* device = g_D3DHost.GR_D3D_Device;
    // Objects of an earlier device went with it.
    if (device && o->generation == g_D3DHost.GR_D3D_DeviceGeneration) {
        device->Release(o->targetView);
        device->Release(o->view);
        device->Release(o->texture);
        device->Release(o->depthView);
        device->Release(o->depth);
        device->Release(o->multisampled);
    }
    delete o;
    texture->objects = nullptr;
    // A stage cannot go on showing views that are gone: the next binding
    // of the texture makes and binds new ones.
    for (GR_Texture*& stage : g_D3DTextures.stages)
        if (stage == texture) stage = nullptr;
}

void GR_D3D_FreeTexture(GR_Texture* texture)
{
    if (!texture) return;
    GR_D3D_TextureRecord& t = g_D3DTextures;
    // Callers flush the batch first; pending vertices lose their texture.
    if (g_D3DBatch.texture == texture) g_D3DBatch.texture = nullptr;
    // A surface still drawn into stays; the frame's own target may go.
    if (texture != g_D3DDisplay.appSurface && InColourSlot(texture)) {
        // The refusal leaves the texture linked and its objects intact, so the caller's pointer
        // remains valid.
        Error_Report("Cannot free this surface - call surface_reset_target before calling surface_free\n", false);
        return;
    }
    // Past the check above, this clears depth slots and, for the application surface, colour slots
    // too.
    RemoveFromLevels(texture);
    for (int32_t stage = 0; stage < 8; ++stage) {
        if (t.stages[stage] != texture) continue;
        // Puts the default texture's view into the stage while the record is still whole.
        GR_D3D_SetTexture(stage, nullptr, false);
        // Without a ready device the binding above changes nothing, and the
        // stage must not keep the freed record.
        t.stages[stage] = nullptr;
    }
    GR_D3D_ReleaseTextureObjects(texture);
    // These two pointers live in another record and would otherwise refer to deleted memory.
    if (g_D3DDisplay.appSurface == texture) g_D3DDisplay.appSurface = nullptr;
    if (g_D3DDisplay.defaultTexture == texture) g_D3DDisplay.defaultTexture = nullptr;
    // Walking the links rather than the nodes lets the first texture be removed like any other.
    for (GR_Texture** link = &g_D3DTextures.all; *link; link = &(*link)->next) {
        if (*link == texture) {
            *link = texture->next;
            break;
        }
    }
    delete texture;
}

bool GR_D3D_PushRenderTarget()
{
    GR_D3D_TextureRecord& t = g_D3DTextures;
    // There are eight levels, 0 to 7, so a push at 7 is refused and changes nothing.
    if (t.currentLevel >= 7) return false;
    // The new level starts as a copy, so the bound targets stay right and nothing has to be
    // applied until one is changed.
    t.levels[t.currentLevel + 1] = t.levels[t.currentLevel];
    ++t.currentLevel;
    return true;
}

void GR_D3D_PopRenderTarget()
{
    // Level 0 cannot be popped; the targets are applied again even then.
    if (g_D3DTextures.currentLevel > 0) --g_D3DTextures.currentLevel;
    GR_D3D_ApplyRenderTargets();
}

bool GR_D3D_SetRenderTarget(int32_t slot, GR_Texture* texture)
{
    // Waiting vertices belong to the old target and must be drawn before the slots change.
    GR_D3D_FlushBatch();
    if (slot < 0 || slot > 3) return false;
    GR_D3D_TextureRecord::Level& level = g_D3DTextures.levels[g_D3DTextures.currentLevel];
    level.colour[slot] = texture;
    // The first slot also supplies the depth buffer, so clearing it with null clears the depth
    // slot as well.
    if (slot == 0) level.depth = texture;
    GR_D3D_ApplyRenderTargets();
    return true;
}

void GR_D3D_ApplyRenderTargets()
{
    GR_D3D_TextureRecord& t = g_D3DTextures;
    const GR_D3D_TextureRecord::Level& level = t.levels[t.currentLevel];
    RenderTargetView views[4] = {};
    DepthStencilView depth = DepthStencilView::None;
    bool any = false;
    for (int32_t slot = 0; slot < 4; ++slot) {
        GR_Texture* texture = level.colour[slot];
        if (!texture) continue;
        GR_D3D_EnsureTextureObjects(texture, false, -1);
        if (GR_TextureObjects* o = texture->objects) {
            // From here on the multisampled copy may be newer than the plain texture; 0x1 makes
            // the next use that samples it resolve first.
            if (o->flags & 0x2) o->flags |= 0x1;
            views[slot] = o->targetView;
            any = any || views[slot] != RenderTargetView::None;
        }
        // A texture cannot be sampled while it is drawn into.
        for (int32_t stage = 0; stage < 8; ++stage)
            if (t.stages[stage] == texture) GR_D3D_SetTexture(stage, nullptr, true);
    }
    if (GR_Texture* texture = level.depth) {
        GR_D3D_EnsureTextureObjects(texture, false, -1);
        if (texture->objects) depth = texture->objects->depthView;
    }
    // The window's views are used only when the level gives neither a colour view nor a depth
    // view.
    if (!any && depth == DepthStencilView::None) {
        views[0] = g_D3DHost.backBufferView;
        depth = g_D3DHost.windowDepthView;
    }
    // All four slots are passed, so targets left from an earlier level are unbound.
    if (Context* context = g_D3DHost.GR_D3D_Context) context->OMSetRenderTargets(4, views, depth);
}

bool GR_D3D_CanRenderInto(GR_Texture* texture)
{
    if (!texture) return false;
    // Without a device nothing can be tried, so the answer is yes; with one, the objects are made
    // now and the target view decides.
    if (!g_D3DHost.GR_D3D_Device) return true;
    GR_D3D_EnsureTextureObjects(texture, false, -1);
    return texture->objects && texture->objects->targetView != RenderTargetView::None;
}

void GR_D3D_SetTexture(int32_t stage, GR_Texture* texture, bool forced)
{
    if (stage < 0 || stage > 7) return;
    GR_D3D_TextureRecord& t = g_D3DTextures;
    // A forced call skips the shortcut for an unchanged texture and the checks against the current
    // targets.
    if (!forced) {
        if (t.stages[stage] == texture) return;
        // At level 0 these checks are not made; above it, a texture that is being drawn into is
        // refused and the stage keeps what it had.
        if (texture && t.currentLevel > 0) {
            // A surface is named as a surface even though its first slot
            // also puts it in the depth slot.
            const GR_D3D_TextureRecord::Level& level = t.levels[t.currentLevel];
            for (const GR_Texture* slot : level.colour) {
                if (slot == texture) {
                    DebugConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
            }
            if (level.depth == texture) {
                DebugConsole->Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
        }
    }
    // Until the device is ready neither the stage record nor the binding changes, so the call has
    // to be repeated later.
    if (!g_D3DDisplay.GR_D3D_DeviceReady) return;
    // GR_D3D_SetSamplerState does not mark an empty stage, so values set meanwhile are picked up
    // here.
    if (!t.stages[stage] && texture) g_D3DStates.GR_D3D_DirtyMask |= kDirtySampler0 << stage;
    ShaderResourceView view = ShaderResourceView::None;
    if (texture) {
        // Recorded once its objects are current: re-making them empties the
        // stages that showed the old ones.
        // Mipmapping (0 off, 1 on, 2 for textures that allow it) is the
        // stage's pending mip-enable sampler state of the runner's cache.
        GR_D3D_EnsureTextureObjects(texture, true, static_cast<int32_t>(Graphics_GetSamplerState(stage, 9)));
        // If no objects could be made the stage stays empty, and asking for the same texture again
        // is not mistaken for a repeat.
        t.stages[stage] = texture->objects ? texture : nullptr;
        // Objects without a view, as damaged image data leaves them, still count as bound, but the
        // stage shows the default texture.
        if (texture->objects && texture->objects->view != ShaderResourceView::None) view = texture->objects->view;
        else view = DefaultTextureView();
    } else {
        t.stages[stage] = nullptr;
        view = DefaultTextureView();
    }
    if (Context* context = g_D3DHost.GR_D3D_Context) context->PSSetShaderResources(uint32_t(stage), 1, &view);
    ++g_D3DDisplay.textureBindings;
}

GR_Texture* GR_D3D_CreateTextureFromPixels(const uint8_t* pixels, int32_t w, int32_t h, GR_TextureDescription* out,
                                           int32_t mipLimit)
{
    // The pixel memory is made from the image directly (no clearing first);
    // the device objects then come from it as GR_D3D_SetPixels makes them.
    GR_Texture* texture = NewTexture(w, h, mipLimit, 0, 6, pixels);
    // The reported size is that of the texture, not the image: with a cap of at least 128, a 100 x
    // 60 image is described as 128 x 64.
    if (out) *out = {texture->width, texture->height, 32, 6};
    // Without an image the objects wait until the texture is first used.
    if (pixels && w > 0 && h > 0) GR_D3D_EnsureTextureObjects(texture, false, -1);
    return texture;
}

// Carries a rectangle that the caller has already written into texture->pixels over to the device.
// It returns false only if there is no texture or no pixel memory.
bool GR_D3D_UpdateTextureRect(GR_Texture* texture, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!texture || texture->pixels.empty()) return false;
    GR_TextureObjects* o = texture->objects;
    // Objects of an earlier device are made again from the pixel memory,
    // which already holds the rectangle.
    if (!o || o->texture == Texture2D::None || o->generation != g_D3DHost.GR_D3D_DeviceGeneration ||
        !g_D3DHost.GR_D3D_Context)
        return true;
    const int32_t left = std::max(x, 0), top = std::max(y, 0);
    // The sum is made in 64 bits because x + w may not fit in 32. With x = -5 and w = 20 the
    // copied columns are 0 to 14.
    const int32_t right = int32_t(std::min<int64_t>(int64_t(x) + w, texture->width));
    const int32_t bottom = int32_t(std::min<int64_t>(int64_t(y) + h, texture->height));
    if (right <= left || bottom <= top) return true;
    const size_t rowBytes = size_t(right - left) * 4;
    // The rows are gathered without gaps, so the upload's row pitch is that of the rectangle and
    // not of the texture.
    std::vector<uint8_t> box(rowBytes * size_t(bottom - top));
    for (int32_t row = top; row < bottom; ++row)
        std::memcpy(&box[size_t(row - top) * rowBytes], &texture->pixels[(size_t(row) * size_t(texture->width) + size_t(left)) * 4],
                    rowBytes);
    const Rect rect{left, top, right, bottom};
    g_D3DHost.GR_D3D_Context->UpdateSubresource(o->texture, 0, &rect, box.data(), uint32_t(rowBytes));
    return true;
}

// Makes the objects before the first binding, which then need not decode or upload; a pending
// resolve is done too.
void GR_D3D_PrefetchTexture(GR_Texture* texture) { GR_D3D_EnsureTextureObjects(texture, true, -1); }

// Drops the device objects and the references from batch, target levels and stages but keeps the
// record and its pixel memory, so the next use makes the objects again. Unlike GR_D3D_FreeTexture,
// it does not refuse a texture in a colour slot.
void GR_D3D_FlushTexture(GR_Texture* texture)
{
    if (!texture) return;
    if (g_D3DBatch.texture == texture) g_D3DBatch.texture = nullptr;
    RemoveFromLevels(texture);
    GR_D3D_ReleaseTextureObjects(texture);
}
