// The background builtins: queries, creation from a colour, a gradient, the
// screen, a surface or a file, replacement, copies, deletion and saving.
// Where two argument counts are accepted, the longer (older) list is told
// apart by the count the call brings.

#include <cstring>
#include <vector>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/builtins/general/resource_background_sound_font_builtins.h"
#include "runner/assets/background.h"
#include "runner/graphics/bitmap.h"
#include "runner/graphics/bitmap32.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/png_write.h"
#include "runner/graphics/surface.h"
#include "runner/graphics/view_state.h"
#include "runner/foundation/builtin_convert.h"

using builtin::SetReal;

namespace {

// Looks up the background named by argument i, the first by default. The result is null when the
// index has no background, so callers that take an index from the script test it before use. The
// pointer is borrowed and must not be freed here.
CBackground* BackgroundArg(RValue* args, int i = 0) { return Background_Data(Arg_GetInt32(args, i)); }

} // namespace

// --- queries ---

void F_BackgroundExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, BackgroundArg(args) != nullptr ? 1.0 : 0.0);
}

void F_BackgroundGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A null name becomes the text "<undefined>", so the script receives a string even for an
    // index that has no name.
    const char* name = Background_GetName(Arg_GetInt32(args, 0));
    ZVCreateString(&result, name != nullptr ? name : "<undefined>");
}

void F_BackgroundGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CBackground* background = BackgroundArg(args);
    // -1 marks a missing background. The height query and the three flag queries below follow the
    // same rule.
    SetReal(&result, background != nullptr ? background->m_Width : -1.0);
}

void F_BackgroundGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CBackground* background = BackgroundArg(args);
    SetReal(&result, background != nullptr ? background->m_Height : -1.0);
}

void F_BackgroundGetTransparent(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CBackground* background = BackgroundArg(args);
    // Three answers are possible: 1 or 0 for the flag of an existing background, and -1 when there
    // is none.
    SetReal(&result, background != nullptr ? (background->m_Transparent ? 1.0 : 0.0) : -1.0);
}

void F_BackgroundGetSmooth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CBackground* background = BackgroundArg(args);
    SetReal(&result, background != nullptr ? (background->m_Smooth ? 1.0 : 0.0) : -1.0);
}

void F_BackgroundGetPreload(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CBackground* background = BackgroundArg(args);
    SetReal(&result, background != nullptr ? (background->m_Preload ? 1.0 : 0.0) : -1.0);
}

// --- creation ---

void F_BackgroundCreateFromScreen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The new entry is added and its index stored as the result before the grab. When the grab
    // yields nothing, the script still gets that index, and the entry stays as Background_AddNew
    // left it.
    const int32_t index = Background_AddNew();
    SetReal(&result, index);
    std::unique_ptr<TBitmap> grabbed = Graphics_GrabScreenToBitmap(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1),
                                                                   Arg_GetInt32(args, 2), Arg_GetInt32(args, 3));
    if (grabbed == nullptr) return;
    CBackground* background = Background_Data(index);
    // With seven arguments, 4 to 6 are passed on as three separate flags and the last parameter is
    // false. Otherwise only 4 and 5 are read, the third flag is false and the last parameter is
    // the opposite of removeBack. So flags 1, 0 give true, false, false, false, while 0, 0 give
    // false, false, false, true.
    if (argc == 7) {
        background->CreateFromBitmap(grabbed.get(), Arg_GetInt32(args, 4) > 0, Arg_GetInt32(args, 5) > 0,
                                     Arg_GetInt32(args, 6) > 0, false);
    } else {
        const bool removeBack = Arg_GetInt32(args, 4) > 0;
        background->CreateFromBitmap(grabbed.get(), removeBack, Arg_GetInt32(args, 5) > 0, false, !removeBack);
    }
}

void F_BackgroundCreateFromSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = Background_AddNew();
    SetReal(&result, index);
    // The first five arguments choose what is read, which moves the flags to 5 and up, one place
    // later than in the screen version. The bitmap is freed when this function returns, so
    // CreateFromBitmap must not keep the raw pointer.
    std::unique_ptr<TBitmap> read = Surface_ReadPixels(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                                                Arg_GetInt32(args, 3), Arg_GetInt32(args, 4));
    if (read == nullptr) return;
    const bool removeBack = Arg_GetBool(args, 5);
    // Argument 7 exists only in a call with eight arguments. The count is tested before it is
    // read, and the shorter call preloads, unlike the short screen form, which passes false.
    const bool preload = argc == 8 ? Arg_GetBool(args, 7) : true;
    Background_Data(index)->CreateFromBitmap(read.get(), removeBack, Arg_GetBool(args, 6), preload, !removeBack);
}

void F_BackgroundCreateColour(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = Background_AddNew();
    SetReal(&result, index);
    // The fourth argument is read only when the call brings it; three arguments mean preload is
    // on.
    const bool preload = argc == 4 ? Arg_GetBool(args, 3) : true;
    Background_Data(index)->CreateColour(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                                         preload);
}

void F_BackgroundCreateGradient(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = Background_AddNew();
    SetReal(&result, index);
    const bool preload = argc == 6 ? Arg_GetBool(args, 5) : true;
    Background_Data(index)->CreateGradient(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                                           Arg_GetInt32(args, 3), Arg_GetInt32(args, 4), preload);
}

void F_BackgroundAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    const bool preload = argc == 4 ? Arg_GetBool(args, 3) : true;
    // No entry is added here beforehand: whatever Background_Add returns goes to the script as it
    // is.
    SetReal(&result, Background_Add(name, Arg_GetBool(args, 1), Arg_GetBool(args, 2), preload));
}

// background_add_alpha(file, preload): the image keeps its own alpha.
void F_BackgroundAddAlpha(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, Background_AddAlpha(Arg_GetString(args, 0), Arg_GetBool(args, 1)));
}

// --- editing ---

void F_BackgroundReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    // The index is tested before the file name and flags are read, so a bad index gives a report
    // and 0 without trying to load anything.
    if (!Background_Exists(index)) {
        Error_Report("Trying to replace non-existing background.", false);
        return SetReal(&result, 0.0);
    }
    const bool preload = argc == 5 ? Arg_GetBool(args, 4) : true;
    const bool loaded =
        Background_Replace(index, Arg_GetString(args, 1), Arg_GetBool(args, 2), Arg_GetBool(args, 3), preload);
    SetReal(&result, loaded ? 1.0 : 0.0);
}

// background_replace_alpha(index, file, preload), as background_replace.
void F_BackgroundReplaceAlpha(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    if (!Background_Exists(index)) {
        Error_Report("Trying to replace non-existing background.", false);
        return SetReal(&result, 0.0);
    }
    SetReal(&result, Background_ReplaceAlpha(index, Arg_GetString(args, 1), Arg_GetBool(args, 2)) ? 1.0 : 0.0);
}

void F_BackgroundDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    if (!Background_Exists(index)) {
        Error_Report("Trying to delete non-existing background.", false);
        return SetReal(&result, 0.0);
    }
    SetReal(&result, Background_Delete(index) ? 1.0 : 0.0);
}

void F_BackgroundDuplicate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    if (!Background_Exists(index)) {
        Error_Report("Trying to duplicate non-existing background.", false);
        // The result of a duplicate is an index, so failure is -1 here, not the 0 that replace and
        // delete use.
        return SetReal(&result, -1.0);
    }
    SetReal(&result, Background_Duplicate(index));
}

void F_BackgroundAssign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // There is no existence test first; the report depends on Background_Assign returning false.
    // The script's result is left untouched either way.
    if (!Background_Assign(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1)))
        Error_Report("Error assigning a background.", false);
}

void F_BackgroundSetAlphaFromBackground(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CBackground* destination = BackgroundArg(args, 0);
    const CBackground* source = BackgroundArg(args, 1);
    if (destination == nullptr || source == nullptr) return;
    // A background can exist without a bitmap of its own in m_pBitmap. The alpha copy works on
    // both bitmaps, so it stops with a message if either is absent.
    if (destination->m_pBitmap == nullptr || source->m_pBitmap == nullptr) {
        DebugConsole->Output("Both bitmaps need to be duplicated first\n");
        return;
    }
    // The order matters: the bitmap's alpha is changed first, then the texture and its page entry
    // are rebuilt so that they follow the new pixels.
    destination->m_pBitmap->SetAlphaFromBitmap(source->m_pBitmap.get());
    destination->RebuildTexture();
    destination->BuildTPageEntry();
}

void F_BackgroundSave(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const CBackground* background = BackgroundArg(args, 0);
    const char* name = Arg_GetString(args, 1);
    if (background == nullptr || name == nullptr) {
        Error_Report("Trying to save non-existing background bitmap.", false);
        return;
    }
    // A background without its own bitmap and a failed conversion both end up as null, so one test
    // below covers the two cases.
    std::unique_ptr<TBitmap> bitmap =
        background->m_pBitmap != nullptr ? background->m_pBitmap->ToTBitmap() : nullptr;
    if (bitmap == nullptr) {
        DebugConsole->Output("background_save() failed - no bitmap data available\n");
        return;
    }
    // The background's own size; the pixels are at least that large, as
    // a background is never larger than its image.
    const int32_t w = background->m_Width, h = background->m_Height;
    // These limits keep the copy below within each row and within the rows of the bitmap. They
    // also rule out negative sizes, which would become huge once cast to size_t.
    if (w < 1 || h < 1 || w > bitmap->GetWidth() || h > bitmap->GetHeight()) {
        DebugConsole->Output("background_save() failed - no bitmap data available\n");
        return;
    }
    // Four bytes per pixel with no padding. The casts come before the multiplication because the
    // product can pass the int range: 20000 by 30000 needs 2,400,000,000 bytes.
    std::vector<uint8_t> block(size_t(w) * size_t(h) * 4);
    for (int32_t row = 0; row < h; ++row) {
        uint8_t* line = nullptr;
        void* token = bitmap->GetScanLine(row, &line, nullptr);
        if (line == nullptr) return;
        // Row r starts at byte r * w * 4, so with w = 10 row 3 starts at 120. Copying w pixels per
        // row drops whatever a wider bitmap holds to the right.
        std::memcpy(block.data() + size_t(row) * size_t(w) * 4, line, size_t(w) * 4);
        bitmap->ReleaseScanLine(token);
    }
    // Reached only after all h rows are copied, so a scan line that cannot be read ends the save
    // without writing a partial image.
    write_png_file(name, block.data(), w, h);
}
