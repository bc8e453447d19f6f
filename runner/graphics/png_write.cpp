// The PNG writer over libpng. libpng reports errors by a long jump; the
// step that was running names the line that is logged, and the encoding
// function keeps to plain data so that the jump skips no destructor.

#include "runner/graphics/png_write.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "runner/data/buffer.h"
#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/file_utils.h"
#include "runner/foundation/memory_manager.h"

namespace {

// libpng's write callback: the bytes go to the in-memory file's buffer.
void write_png_data(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<LoadSaveFile*>(png_get_io_ptr(png));
    if (length > INT32_MAX || file->buffer->WriteBytes(data, 1, static_cast<int32_t>(length)) !=
                                  static_cast<int32_t>(length))
        png_error(png, "write failed");
}

void flush_png_data(png_structp) {}

void OnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Steps of the encoding with the line each one logs when it fails.
const char* const kInitIo = "[write_png_file] Error during init_io\n";
const char* const kHeader = "[write_png_file] Error during writing header\n";
const char* const kBytes = "[write_png_file] Error during writing bytes";
const char* const kEnd = "[write_png_file] Error during end of write";

struct Encoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    const char* volatile step = nullptr;
};

// Runs the steps under the trap; false after a library error.
bool Encode(Encoder* e, LoadSaveFile* file, const uint8_t* pixels, int32_t width, int32_t height)
{
    if (setjmp(png_jmpbuf(e->png))) {
        DebugConsole->Output("%s", e->step);
        return false;
    }
    e->step = kInitIo;
    png_set_write_fn(e->png, file, write_png_data, flush_png_data);

    e->step = kHeader;
    png_set_IHDR(e->png, e->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(e->png, e->info);

    e->step = kBytes;
    if (pixels == nullptr) png_error(e->png, "no pixels");
    e->rows = static_cast<png_bytep*>(MemoryManager::Alloc(sizeof(png_bytep) * static_cast<size_t>(height), false));
    if (e->rows == nullptr) png_error(e->png, "out of memory");
    for (int32_t i = 0; i < height; ++i)
        e->rows[i] = const_cast<png_bytep>(pixels) + static_cast<size_t>(i) * static_cast<size_t>(width) * 4;
    png_write_image(e->png, e->rows);

    e->step = kEnd;
    png_write_end(e->png, nullptr);
    return true;
}

} // namespace

bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height)
{
    // A name outside the save area has no path: nothing is encoded or stored.
    const std::string path = LoadSave_SavePath(name);
    if (path.empty()) return false;
    std::string folder = path;
    size_t cut = folder.find_last_of('\\');
    if (cut == std::string::npos) cut = folder.find_last_of('/');
    if (cut != std::string::npos && cut > 0) {
        folder.resize(cut);
        Directory_CreateAll(folder.c_str());
    }

    LoadSaveFile* file = LoadSave_fopen(name, "wb");
    if (file == nullptr) return false;
    // The bytes are stored below, once every step succeeded; the file itself
    // never writes back, so a failed encoding leaves no partial file.
    file->writeBack = false;

    Encoder e;
    bool written = false;
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (e.png == nullptr) {
        DebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
    } else {
        e.info = png_create_info_struct(e.png);
        if (e.info == nullptr) DebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
        else written = Encode(&e, file, pixels, width, height);
    }
    MemoryManager::Free(e.rows);
    if (e.png != nullptr) png_destroy_write_struct(&e.png, e.info != nullptr ? &e.info : nullptr);
    if (written)
        written = LoadSave_WriteFile(name, file->buffer->GetData(), file->buffer->GetUsedSize());
    LoadSave_fclose(file);
    return written;
}
