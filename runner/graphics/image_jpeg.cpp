// JPEG decoding over libjpeg. The library's own error manager prints on
// standard error and ends the process; here its errors jump back to the
// decoder, which releases the decompression object and returns no pixels,
// and its messages go to the debug console.

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>

#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/image_decode.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr base;  // first, so the library's pointer is ours
    jmp_buf jump;
};

void OutputMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    DebugConsole->Output("JPEG_Decode :: %s\n", text);
}

void ErrorExit(j_common_ptr info)
{
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// The memory source: the whole image is one buffer from the start. Asking
// for more at its end is an error, so a truncated image fails instead of
// being padded or read beyond.
void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info)
{
    ERREXIT(info, JERR_INPUT_EOF);
    return FALSE;
}

void SkipInputData(j_decompress_ptr info, long count)
{
    jpeg_source_mgr* src = info->src;
    if (count <= 0) return;
    if (static_cast<size_t>(count) > src->bytes_in_buffer) {
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        ERREXIT(info, JERR_INPUT_EOF);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void Quiet(j_common_ptr) {}

void InstallSource(jpeg_decompress_struct* info, jpeg_source_mgr* source, const void* data, int32_t size)
{
    source->next_input_byte = static_cast<const JOCTET*>(data);
    source->bytes_in_buffer = static_cast<size_t>(size);
    source->init_source = InitSource;
    source->fill_input_buffer = FillInputBuffer;
    source->skip_input_data = SkipInputData;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = TermSource;
    info->src = source;
}

// The library's decompressor with our error manager (messages go to
// `output`) and a memory source, cleared for jpeg_create_decompress.
struct Decompressor {
    jpeg_decompress_struct info;
    ErrorManager errors;
    jpeg_source_mgr source;

    explicit Decompressor(void (*output)(j_common_ptr))
    {
        std::memset(&info, 0, sizeof info);
        std::memset(&source, 0, sizeof source);
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = ErrorExit;
        errors.base.output_message = output;
    }
};

// The header's size; plain data only between setjmp and the jumps.
bool ReadHeader(jpeg_decompress_struct* info, ErrorManager* errors, jpeg_source_mgr* source, const void* data,
                int32_t size)
{
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(info);
    InstallSource(info, source, data, size);
    return jpeg_read_header(info, TRUE) == JPEG_HEADER_OK;
}

// The decode proper; the caller's frame holds what must be released after
// a jump. Plain data only between setjmp and the jumps.
bool Decode(jpeg_decompress_struct* info, ErrorManager* errors, jpeg_source_mgr* source, const void* data,
            int32_t size, uint8_t** block, uint8_t** row, int32_t* width, int32_t* height)
{
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(info);
    InstallSource(info, source, data, size);
    // The library's whole-image buffers (progressive and multi-scan images)
    // may take no more than the decoded image may; past that it stops with
    // its own error instead of asking for more.
    info->mem->max_memory_to_use = static_cast<long>(std::clamp<uint64_t>(g_ImageDecode.maxPixelBytes, 1, INT32_MAX));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
    // The size is judged before the library makes its buffers: a progressive
    // image is buffered whole while it starts, so a few bytes declaring a
    // huge image would otherwise take gigabytes before any check.
    if (Image_PixelBytes(info->image_width, info->image_height) == 0) return false;
    jpeg_start_decompress(info);
    const uint32_t w = info->output_width, h = info->output_height;
    const int components = info->output_components;
    const uint64_t bytes = Image_PixelBytes(w, h);
    if (bytes == 0 || components < 1) return false;
    *row = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(w) * components, false));
    *block = static_cast<uint8_t*>(MemoryManager::Alloc(bytes, false));
    if (*row == nullptr || *block == nullptr) return false;
    while (info->output_scanline < h) {
        const uint32_t y = info->output_scanline;
        JSAMPROW rows[1] = {*row};
        if (jpeg_read_scanlines(info, rows, 1) != 1) return false;
        uint8_t* out = *block + static_cast<uint64_t>(y) * w * 4;
        const uint8_t* in = *row;
        for (uint32_t x = 0; x < w; ++x, out += 4) {
            switch (components) {
            case 1: out[0] = out[1] = out[2] = in[x]; out[3] = 255; break;
            case 3: std::memcpy(out, in + x * 3, 3); out[3] = 255; break;
            case 4: std::memcpy(out, in + x * 4, 4); break;
            default: std::memset(out, 0, 4); break;
            }
        }
    }
    jpeg_finish_decompress(info);
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}

} // namespace

uint8_t* JPEG_Decode(const void* data, int32_t size, int32_t* width, int32_t* height)
{
    if (data == nullptr || size <= 0) return nullptr;
    Decompressor d(OutputMessage);
    uint8_t* block = nullptr;
    uint8_t* row = nullptr;
    int32_t w = 0, h = 0;
    const bool decoded = Decode(&d.info, &d.errors, &d.source, data, size, &block, &row, &w, &h);
    jpeg_destroy_decompress(&d.info);
    MemoryManager::Free(row);
    if (!decoded) {
        MemoryManager::Free(block);
        return nullptr;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return block;
}

bool JPEG_ReadSize(const void* data, int32_t size, int32_t* width, int32_t* height)
{
    if (data == nullptr || size <= 0) return false;
    Decompressor d(Quiet);
    const bool read = ReadHeader(&d.info, &d.errors, &d.source, data, size);
    const JDIMENSION w = d.info.image_width, h = d.info.image_height;
    jpeg_destroy_decompress(&d.info);
    if (!read || w > INT32_MAX || h > INT32_MAX) return false;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}
