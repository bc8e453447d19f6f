// The sprite resource builtins. Queries of a sprite that does not exist give
// -1 (the name "<undefined>"); setters, adders and savers then do nothing.
// Vector and skeleton sprites are refused where their kind cannot do the
// work. Changes of a sprite's collision shape reach the instances that show
// it through Sprite_MarkInstancesDirty.

#include "runner/builtins/general/resource_sprite_builtins.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "runner/objects/collision_tree.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/bitmap.h"
#include "runner/graphics/bitmap32.h"
#include "runner/graphics/png_write.h"
#include "runner/graphics/surface.h"
#include "runner/graphics/view_state.h"
#include "runner/world/install_hooks.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/objects/room_lists.h"
#include "runner/assets/sprite.h"
#include "runner/assets/sprite_runtime.h"

using builtin::SetReal;

namespace {

// Resolves argument i to a sprite, or null. Functions that also need the index, for example to
// mark instances, call Sprite_Data themselves.
CSprite* SpriteArg(RValue* args, int i) { return Sprite_Data(Arg_GetInt32(args, i)); }

// A flag argument: set when above 0.
bool Flag(RValue* args, int i) { return Arg_GetInt32(args, i) > 0; }

// Writes the image's pixel words as an 8-bit RGBA PNG in the save area. The
// frame images hold their bytes in the order the textures and the image
// decoders use (red first), which is the file's order: no swap is needed.
void SavePixels(const char* name, const CBitmap32* image, int32_t width, int32_t height)
{
    // The bitmap made from the image belongs to this function and is freed when it goes out of
    // scope. If it cannot be made or locked, the function returns without writing a file or
    // telling the caller.
    std::unique_ptr<TBitmap> bitmap = image->ToTBitmap();
    if (bitmap == nullptr) return;
    uint8_t* rows = nullptr;
    uint32_t stride = 0;
    void* token = bitmap->GetScanLine(0, &rows, &stride);
    if (token == nullptr) return;
    // Rows are packed tightly for the writer, whereas the bitmap's stride may be longer than a
    // row. For a 16 by 8 image rowBytes is 64 and the block 512 bytes, and row 3 goes to offset
    // 192 whatever the stride is. The image must be at least width by height, which both callers
    // see to.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // At least one byte is asked for, so an image with no width or height does not turn into an
    // allocation of size 0.
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(std::max<size_t>(rowBytes * height, 1), true));
    for (int32_t y = 0; y < height; ++y) std::memcpy(block + y * rowBytes, rows + static_cast<size_t>(y) * stride, rowBytes);
    write_png_file(name, block, width, height);
    MemoryManager::Free(block);
    // The pixel rows are read only between GetScanLine and this release. The token from the first
    // call has to be given back here.
    bitmap->ReleaseScanLine(token);
}

bool HasFrameImage(const CSprite* s, int32_t frame)
{
    // A frame can count in m_NumFrames and still have no image in memory, so the index is tested
    // against m_NumBitmaps. The order matters: the array pointer and the range are checked before
    // the entry is read, and the entry before IsValid is called on it.
    return s->m_ppBitmaps != nullptr && frame >= 0 && frame < s->m_NumBitmaps && s->m_ppBitmaps[frame] != nullptr &&
           s->m_ppBitmaps[frame]->IsValid();
}

// The four kind checks of sprite_assign and sprite_merge; false after the
// message of the first that fails.
bool KindsAllowed(const char* prefix, const CSprite* destination, const CSprite* source)
{
    // The longest reason has 82 characters, so with the short prefixes used here it fits. Should a
    // longer prefix come, snprintf cuts the text and does not write past the buffer.
    char message[200];
    const char* what = nullptr;
    if (destination->m_Kind == SPRITE_KIND_VECTOR)
        what = "not supported for vector sprites - destination sprite is a vector sprite";
    else if (source->m_Kind == SPRITE_KIND_VECTOR)
        what = "not supported for vector sprites - source sprite is a vector sprite";
    else if (destination->m_Kind == SPRITE_KIND_SKELETON)
        what = "not supported for skeleton based sprites - destination sprite is a skeleton sprite";
    else if (source->m_Kind == SPRITE_KIND_SKELETON)
        what = "not supported for skeleton based sprites - source sprite is a skeleton sprite";
    // The tests run in a fixed order, vector before skeleton and destination before source. Two
    // vector sprites give just the message about the destination.
    if (what == nullptr) return true;
    std::snprintf(message, sizeof message, "%s: %s", prefix, what);
    Error_Report(message, false);
    return false;
}

// Shared body of the number queries: field picks one value out of a sprite that is known to exist,
// and a missing sprite gives -1 without calling field. The lambdas can therefore use their
// reference without a check.
template <typename Field>
void Query(RValue& result, RValue* args, Field field)
{
    const CSprite* s = SpriteArg(args, 0);
    SetReal(&result, s != nullptr ? static_cast<double>(field(*s)) : -1.0);
}

} // namespace

// ---------------------------------------------------------------------------
// Queries

void F_SpriteExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, SpriteArg(args, 0) != nullptr ? 1.0 : 0.0);
}

void F_SpriteGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CSprite* s = SpriteArg(args, 0);
    RValue_Release(&result);
    // A sprite without a name gets the same placeholder as a missing sprite, so the name alone
    // does not tell whether the sprite exists.
    ZVCreateString(&result, s != nullptr && s->m_pName != nullptr ? s->m_pName : "<undefined>");
}

// Counts frames, not the images held in memory, which m_NumBitmaps counts. The saving functions
// need both.
void F_SpriteGetNumber(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_NumFrames; }); }
void F_SpriteGetWidth(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_Width; }); }
void F_SpriteGetHeight(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_Height; }); }
// An origin can be negative, so -1 may be a real offset as well as the sign of a missing sprite.
// The same goes for the y offset and the box edges.
void F_SpriteGetXOffset(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_XOrigin; }); }
void F_SpriteGetYOffset(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_YOrigin; }); }
// The yes or no queries turn their field into 1 or 0 before Query widens it, which leaves -1 free
// to mean a missing sprite.
void F_SpriteGetTransparent(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_Transparent ? 1 : 0; }); }
void F_SpriteGetSmooth(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_Smooth ? 1 : 0; }); }
void F_SpriteGetPreload(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_Preload ? 1 : 0; }); }
void F_SpriteGetPrecise(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_Precise ? 1 : 0; }); }
// Gives the mode that F_SpriteSetBBoxMode stores. Mode 2 is the one in which F_SpriteSetBBox
// accepts edges from the script.
void F_SpriteGetBBoxMode(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_BBoxMode; }); }
void F_SpriteGetBBoxLeft(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_BBoxLeft; }); }
void F_SpriteGetBBoxRight(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_BBoxRight; }); }
void F_SpriteGetBBoxTop(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_BBoxTop; }); }
void F_SpriteGetBBoxBottom(RValue& r, CInstance*, CInstance*, int, RValue* a) { Query(r, a, [](const CSprite& s) { return s.m_BBoxBottom; }); }

// ---------------------------------------------------------------------------
// Collision shape

void F_SpriteCollisionMask(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* s = SpriteArg(args, 0);
    if (s == nullptr) return;
    // The kind is looked at before the frames: a vector sprite is refused
    // with its message whether or not its frames are read.
    if (s->m_Kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_collision_mask: not supported for vector sprites", false);
        return;
    }
    // A sprite without frames has nothing to build a mask from and is passed over without a
    // message.
    if (s->m_NumFrames <= 0) return;
    // Arguments 3 to 6 are gathered in the order given and passed as one array, so their order
    // here must match what CollisionMask expects.
    const int32_t box[4] = {Arg_GetInt32(args, 3), Arg_GetInt32(args, 4), Arg_GetInt32(args, 5),
                            Arg_GetInt32(args, 6)};
    // The sprite counts as precise from here on, whatever it was before, so sprite_get_precise
    // gives 1 after this call.
    s->m_Precise = 1;
    s->CollisionMask(Arg_GetInt32(args, 1) > 0, Arg_GetInt32(args, 2), box, Arg_GetInt32(args, 7),
                     static_cast<uint32_t>(Arg_GetInt32(args, 8)));
}

void F_SpriteSetOffset(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The index is kept next to the pointer because Sprite_MarkInstancesDirty works by index. The
    // other shape setters do the same.
    const int32_t index = Arg_GetInt32(args, 0);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    s->m_XOrigin = Arg_GetInt32(args, 1);
    s->m_YOrigin = Arg_GetInt32(args, 2);
    // Moving the origin shifts the collision box of each instance relative to its position, so the
    // instances must be marked even though the box stored in the sprite is unchanged.
    Sprite_MarkInstancesDirty(index);
}

void F_SpriteSetBBoxMode(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    const int32_t mode = Arg_GetInt32(args, 1);
    // A mode outside 0 to 2 is ignored without a message, and an unchanged mode is not computed
    // again. The instances are marked in either case.
    if (mode >= 0 && mode <= 2 && mode != s->m_BBoxMode) {
        s->m_BBoxMode = mode;
        // The mode is stored before the box is computed, because the new box has to follow the new
        // mode.
        s->ComputeBoundingBox();
    }
    Sprite_MarkInstancesDirty(index);
}

void F_SpriteSetBBox(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    // Edges are taken only in mode 2; in modes 0 and 1 the call leaves the box alone. The
    // arguments come as left, top, right, bottom, while the four queries are listed as left,
    // right, top, bottom.
    if (s->m_BBoxMode == 2) {
        s->m_BBoxLeft = Arg_GetInt32(args, 1);
        s->m_BBoxTop = Arg_GetInt32(args, 2);
        s->m_BBoxRight = Arg_GetInt32(args, 3);
        s->m_BBoxBottom = Arg_GetInt32(args, 4);
    }
    Sprite_MarkInstancesDirty(index);
}

void F_SpriteSetPrecise(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    const bool precise = Arg_GetInt32(args, 1) > 0;
    // A sprite that is not a bitmap can become precise only if it already has masks, since the
    // code below builds masks for bitmap sprites alone. Turning precise off needs no masks and is
    // allowed for each kind. A refused call leaves the sprite as it was.
    if (precise && s->m_Kind != SPRITE_KIND_BITMAP && s->m_NumMasks <= 0) {
        Error_Report("sprite_set_precise: can't set precise collision on vector sprite with no collision masks "
                     "generated",
                     false);
        return;
    }
    // Masks are rebuilt only when the setting really changes. The comparison turns m_Precise into
    // a bool first, so a stored value other than 0 or 1 still compares correctly.
    if (precise != (s->m_Precise != 0)) {
        s->m_Precise = precise;
        // InitMasks comes after the new value is stored, so that the masks are made for the new
        // setting.
        if (s->m_Kind == SPRITE_KIND_BITMAP) s->InitMasks();
    }
    Sprite_MarkInstancesDirty(index);
}

// ---------------------------------------------------------------------------
// Creating and loading

void F_SpriteAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    const int32_t frames = Arg_GetInt32(args, 1);
    int32_t index;
    // Two argument layouts share this builtin. With exactly 8 arguments, 2 to 5 are four flags and
    // 6 and 7 the last two integers. With any other count the short layout is used: two flags at 2
    // and 3, the integers at 4 and 5, and false for the first and fourth flag.
    if (argc == 8)
        index = Sprite_Add(name, frames, Flag(args, 2), Flag(args, 3), Flag(args, 4), Flag(args, 5),
                           Arg_GetInt32(args, 6), Arg_GetInt32(args, 7));
    else
        index = Sprite_Add(name, frames, false, Flag(args, 2), Flag(args, 3), false, Arg_GetInt32(args, 4),
                           Arg_GetInt32(args, 5));
    SetReal(&result, index);
}

void F_SpriteReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    // Only 7 or 9 arguments are accepted, one more than the layouts of sprite_add because the
    // index comes first. A wrong count gives -1, as a missing sprite does, before the file name is
    // read.
    if (Sprite_Data(index) == nullptr || (argc != 7 && argc != 9)) return SetReal(&result, -1);
    const char* name = Arg_GetString(args, 1);
    const int32_t frames = Arg_GetInt32(args, 2);
    bool ok;
    // The short layout fills in true for the first and fourth flag, where sprite_add fills in
    // false. Keep the two sets of defaults apart when changing either function.
    if (argc == 9)
        ok = Sprite_Replace(index, name, frames, Flag(args, 3), Flag(args, 4), Flag(args, 5), Flag(args, 6),
                            Arg_GetInt32(args, 7), Arg_GetInt32(args, 8));
    else
        ok = Sprite_Replace(index, name, frames, true, Flag(args, 3), Flag(args, 4), true, Arg_GetInt32(args, 5),
                            Arg_GetInt32(args, 6));
    // Here 0 means that the sprite exists but could not be replaced, while -1 above means that
    // nothing was tried.
    SetReal(&result, ok ? 1 : 0);
}

// sprite_add_alpha(file, frames, precise, unused, x origin, y origin): the
// image keeps its own alpha.
void F_SpriteAddAlpha(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Argument 3 is skipped: the origin comes from 4 and 5, so a script must still pass something
    // in the unused place.
    SetReal(&result, Sprite_AddAlpha(Arg_GetString(args, 0), Arg_GetInt32(args, 1), Flag(args, 2),
                                     Arg_GetInt32(args, 4), Arg_GetInt32(args, 5)));
}

// sprite_replace_alpha(index, file, frames, precise, unused, x origin,
// y origin): -1 for a sprite that does not exist, as sprite_replace.
void F_SpriteReplaceAlpha(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    if (Sprite_Data(index) == nullptr) return SetReal(&result, -1);
    // All positions are one later than in F_SpriteAddAlpha because of the index; argument 4 is the
    // unused one here.
    const bool ok = Sprite_ReplaceAlpha(index, Arg_GetString(args, 1), Arg_GetInt32(args, 2), Flag(args, 3),
                                        Arg_GetInt32(args, 5), Arg_GetInt32(args, 6));
    SetReal(&result, ok ? 1 : 0);
}

void F_SpriteCreateFromScreen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The sprite is added and its index returned before the screen is read. If the grab fails, the
    // script still gets the index of an entry that stays empty, and nothing is removed again.
    const int32_t index = Sprite_AddEmpty();
    SetReal(&result, index);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    std::unique_ptr<TBitmap> grab =
        Graphics_GrabScreenToBitmap(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3));
    if (grab == nullptr) return;
    // The first four arguments are the screen area in both layouts. With 10 arguments there are
    // four flags at 4 to 7 and the origin at 8 and 9. Otherwise there are two flags at 4 and 5 and
    // the origin at 6 and 7.
    if (argc == 10) {
        s->CreateFromBitmap(grab.get(), Flag(args, 4), Flag(args, 5), Flag(args, 6), Flag(args, 7),
                            Arg_GetInt32(args, 8), Arg_GetInt32(args, 9), false);
    } else {
        // In the short layout one flag steers two parameters of CreateFromBitmap: the last one is
        // its opposite, so exactly one of the two is true. The long layout passes a fixed false
        // there.
        const bool removeBack = Flag(args, 4);
        s->CreateFromBitmap(grab.get(), true, removeBack, Flag(args, 5), true, Arg_GetInt32(args, 6),
                            Arg_GetInt32(args, 7), !removeBack);
    }
}

void F_SpriteAddFromScreen(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* s = SpriteArg(args, 0);
    if (s == nullptr) return;
    // The kind is checked before the screen is read, so a refused sprite costs no grab.
    if (s->m_Kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_add_from_screen: not supported with vector sprites", false);
        return;
    }
    std::unique_ptr<TBitmap> grab =
        Graphics_GrabScreenToBitmap(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4));
    if (grab == nullptr) return;
    // The flag and its opposite are passed on as in the short layout of F_SpriteCreateFromScreen,
    // so added frames are treated like the first one made that way.
    const bool removeBack = Flag(args, 5);
    s->AddFrameFromBitmap(grab.get(), removeBack, Flag(args, 6), !removeBack);
}

void F_SpriteCreateFromSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // As with the screen version, the index is handed out first, and a surface that cannot be read
    // leaves an empty sprite behind it.
    const int32_t index = Sprite_AddEmpty();
    SetReal(&result, index);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    std::unique_ptr<TBitmap> read = Surface_ReadPixels(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                                                Arg_GetInt32(args, 3), Arg_GetInt32(args, 4));
    if (read == nullptr) return;
    // Argument 0 is the surface and 1 to 4 the area, so each later position is one higher than in
    // the screen version, and the long layout has 11 arguments: flags at 5 to 8, origin at 9 and
    // 10.
    if (argc == 11) {
        s->CreateFromBitmap(read.get(), Flag(args, 5), Flag(args, 6), Flag(args, 7), Flag(args, 8),
                            Arg_GetInt32(args, 9), Arg_GetInt32(args, 10), true);
    } else {
        const bool removeBack = Flag(args, 5);
        // The fifth parameter is a fixed false here, while the short screen layout passes true.
        s->CreateFromBitmap(read.get(), true, removeBack, Flag(args, 6), false, Arg_GetInt32(args, 7),
                            Arg_GetInt32(args, 8), !removeBack);
    }
}

void F_SpriteAddFromSurface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* s = SpriteArg(args, 0);
    if (s == nullptr) return;
    if (s->m_Kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_add_from_surface: not supported with vector sprites", false);
        return;
    }
    // The new frame is added only to a sprite that already holds its images in memory. A sprite
    // with frames but no images is refused, and the message tells the script writer to duplicate
    // it first.
    if (s->m_NumBitmaps <= 0 || s->m_ppBitmaps == nullptr) {
        Error_Report("sprite_add_from_surface() requires the destination sprite to have been duplicated", false);
        return;
    }
    std::unique_ptr<TBitmap> read = Surface_ReadPixels(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                                                Arg_GetInt32(args, 4), Arg_GetInt32(args, 5));
    if (read == nullptr) return;
    const bool removeBack = Flag(args, 6);
    s->AddFrameFromBitmap(read.get(), removeBack, Flag(args, 7), !removeBack);
}

void F_SpriteAddSprite(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Kept so that scripts calling it still run. It reads no argument and gives -1, the value that
    // the other builtins use for no sprite.
    DebugConsole->Output("unsupported function");
    SetReal(&result, -1);
}

// ---------------------------------------------------------------------------
// Copying, deleting and saving

void F_SpriteDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    // A missing sprite gives -1 without a report, whereas 0 means that the sprite was found but
    // not deleted.
    if (Sprite_Data(index) == nullptr) return SetReal(&result, -1);
    SetReal(&result, Sprite_Delete(index) ? 1 : 0);
}

void F_SpriteDuplicate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    const CSprite* s = Sprite_Data(index);
    if (s == nullptr) return SetReal(&result, -1);
    // The kinds that cannot be copied are refused with a message of their own, and result is not
    // written on these two ways out. Only a missing sprite gives -1.
    if (s->m_Kind == SPRITE_KIND_VECTOR) {
        Error_Report("sprite_duplicate: not supported for vector sprites", false);
        return;
    }
    if (s->m_Kind == SPRITE_KIND_SKELETON) {
        Error_Report("sprite_duplicate: not supported for skeleton based sprites", false);
        return;
    }
    SetReal(&result, Sprite_Duplicate(index));
}

void F_SpriteAssign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t destination = Arg_GetInt32(args, 0), source = Arg_GetInt32(args, 1);
    // The pointers serve only for the checks; the copying itself works by index. A missing sprite
    // on either side is reported, unlike in most setters here.
    const CSprite* d = Sprite_Data(destination);
    const CSprite* s = Sprite_Data(source);
    if (d == nullptr || s == nullptr) {
        Error_Report("Cannot assign to or from non-existing sprite", false);
        return;
    }
    if (!KindsAllowed("sprite_assign", d, s)) return;
    // Reached only when both sprites exist and their kinds are allowed, so this message stands for
    // a failure inside the assignment itself.
    if (!Sprite_Assign(destination, source)) Error_Report("Error assigning a sprite.", false);
}

void F_SpriteMerge(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* d = SpriteArg(args, 0);
    CSprite* s = SpriteArg(args, 1);
    if (d == nullptr || s == nullptr) {
        Error_Report("Cannot merge to or from non-existing sprite", false);
        return;
    }
    // Destination and source are passed in the same order as in sprite_assign, since the message
    // says which of the two is at fault.
    if (!KindsAllowed("sprite_merge", d, s)) return;
    d->Merge(s);
}

void F_SpriteSetAlphaFromSprite(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* d = SpriteArg(args, 0);
    CSprite* s = SpriteArg(args, 1);
    // A missing sprite on either side ends the call silently, unlike sprite_assign and
    // sprite_merge, which report it.
    if (d == nullptr || s == nullptr) return;
    // KindsAllowed is not used here: this test refuses anything but a bitmap sprite and has its
    // own wording. The sprite to change is checked first, so it is the one named when both are
    // unfit.
    if (d->m_Kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a "
                     "vector sprite",
                     false);
        return;
    }
    if (s->m_Kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                     "transparency from is a vector sprite",
                     false);
        return;
    }
    d->SetAlphaFromSprite(s);
}

void F_SpriteSave(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const CSprite* s = SpriteArg(args, 0);
    if (s == nullptr) return;
    if (s->m_Kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_save: not supported for vector sprites", false);
        return;
    }
    const int32_t frame = Arg_GetInt32(args, 1);
    const char* name = Arg_GetString(args, 2);
    // The frame number is not wrapped round: for a sprite with 4 frames, 4 is out of range and
    // fails. Being in range is not enough, since the frame must also have its image in memory.
    if (frame < 0 || frame >= s->m_NumFrames || !HasFrameImage(s, frame)) {
        DebugConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    const CBitmap32* image = s->m_ppBitmaps[frame];
    // The frame's image has the sprite's size; a smaller one is not read
    // past its end.
    if (image->GetWidth() < s->m_Width || image->GetHeight() < s->m_Height) {
        DebugConsole->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    // Without a file name nothing is written, after all the other checks have been made.
    if (name != nullptr) SavePixels(name, image, s->m_Width, s->m_Height);
}

void F_SpriteSaveStrip(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const CSprite* s = SpriteArg(args, 0);
    const char* name = Arg_GetString(args, 1);
    if (s == nullptr || name == nullptr) return;
    if (s->m_Kind != SPRITE_KIND_BITMAP) {
        Error_Report("sprite_save_strip: not supported for vector sprites", false);
        return;
    }
    if (s->m_NumFrames <= 0) return;
    // The product is formed in 64 bits because it can pass the 32-bit limit: 70000 frames of width
    // 40000 make 2800000000, above 2147483647. Such a strip is given up before the narrowing cast
    // below.
    const int64_t stripWidth = static_cast<int64_t>(s->m_NumFrames) * s->m_Width;
    if (stripWidth > INT32_MAX) return;
    // Opaque black where a frame leaves pixels uncovered.
    std::unique_ptr<CBitmap32> strip =
        CBitmap32::ConstructFilled(static_cast<int32_t>(stripWidth), s->m_Height, 0);
    if (!strip->IsValid()) return;
    const int32_t w = s->m_Width, h = s->m_Height;
    for (int32_t i = 0; i < s->m_NumFrames; ++i) {
        // One missing frame gives up the whole strip. The file is written only after the loop, so
        // no partly filled strip is saved.
        if (!HasFrameImage(s, i)) {
            DebugConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        const CBitmap32* frame = s->m_ppBitmaps[i];
        // Copies only what the frame and its cell have in common. A larger frame is cut so that it
        // does not run into the next cell, and a smaller one leaves the rest of its cell as filled
        // above.
        const int32_t cw = std::min(w, frame->GetWidth()), ch = std::min(h, frame->GetHeight());
        // Offsets count pixels and only the length counts bytes, hence the 4. With three frames of
        // width 32 the strip is 96 wide, so row 1 of frame 2 starts at pixel 96 + 64 = 160.
        for (int32_t y = 0; y < ch; ++y)
            std::memcpy(strip->GetPixels() + static_cast<size_t>(y) * strip->GetWidth() + static_cast<size_t>(i) * w,
                        frame->GetPixels() + static_cast<size_t>(y) * frame->GetWidth(), static_cast<size_t>(cw) * 4);
    }
    // The strip is saved at its own full size, so the demand of SavePixels for enough pixels holds
    // without a further check.
    SavePixels(name, strip.get(), strip->GetWidth(), strip->GetHeight());
}
