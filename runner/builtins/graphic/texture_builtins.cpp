// Texture builtins: the texture behind a sprite frame, a background or a
// font, where that image lies on its page, what a texture value names, and
// the sampling settings of the eight stages.
//
// A texture value handed to scripts is a pointer value holding either a
// texture id (0 to 16384) or the number of a live page region (above that,
// from the texture-handle registry), never an address: every consumer tells
// them apart with TextureHandle_Resolve.

#include <cmath>
#include <cstdint>

#include "runner/objects/instance.h"
#include "runner/foundation/array_results.h"
#include "runner/builtins/graphic/drawing_builtins.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/assets/background.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/assets/font.h"
#include "runner/assets/sprite.h"

namespace {

constexpr const char* kNoSprite = "Trying to get texture from non-existing sprite.";
constexpr const char* kNoBackground = "Trying to get texture from non-existing background.";
constexpr const char* kNoFont = "trying to get texture from non-existing font";

void SetNumber(RValue& result, double value)
{
    RValue_Release(&result);
    result = RValue_Real(value);
}

// The texture value of a resource that holds a page region or a texture id.
int64_t TextureValue(TPageEntry* entry, int32_t textureId)
{
    if (entry != nullptr) return static_cast<int64_t>(TextureHandle_ForEntry(entry));
    return textureId;
}

int32_t SpriteFrame(RValue* args, const CInstance* self)
{
    const int32_t subimg = Arg_GetInt32(args, 1);
    if (subimg >= 0 || self == nullptr) return subimg;
    const double index = std::floor(static_cast<double>(self->m_ImageIndex));
    if (std::isnan(index)) return 0;
    if (index <= -2147483648.0) return INT32_MIN;
    return index >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(index);
}

// The UV set of a page region: its rectangle on the page, then (for sprites
// and backgrounds) where it sits in the whole frame and the share of the
// frame it covers. A resource without a region fills its own texture.
void UVs(RValue& result, const TPageEntry* e, bool withPlacement)
{
    const CTextureEntry* page = e != nullptr ? Texture_Entry(e->texture) : nullptr;
    if (page == nullptr) {
        if (withPlacement)
            Array_CreateFromReals(&result, {0, 0, 1, 1, 0, 0, 1, 1});
        else
            Array_CreateFromReals(&result, {0, 0, 1, 1});
        return;
    }
    const double iw = page->inverseWidth, ih = page->inverseHeight;
    const double left = e->x * iw, top = e->y * ih;
    const double right = (e->x + e->cropWidth) * iw, bottom = (e->y + e->cropHeight) * ih;
    if (!withPlacement) {
        Array_CreateFromReals(&result, {left, top, right, bottom});
        return;
    }
    const double xShare = e->fullWidth != 0 ? static_cast<double>(e->w) / e->fullWidth : 0.0;
    const double yShare = e->fullHeight != 0 ? static_cast<double>(e->h) / e->fullHeight : 0.0;
    Array_CreateFromReals(&result, {left, top, right, bottom, static_cast<double>(e->xOffset),
                                    static_cast<double>(e->yOffset), xShare, yShare});
}

// A texture argument as an in-use texture id, or null for anything else
// (none, a page region, an id not in use, an illegal value).
const CTextureEntry* InUseTexture(RValue* args)
{
    const TextureArg arg = TextureHandle_Resolve(static_cast<double>(Arg_GetPtrOrNumber(args, 0)));
    return arg.kind == TextureArg::Id ? Texture_Entry(arg.id) : nullptr;
}

} // namespace

void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t frame = SpriteFrame(args, self);
    const CSprite* sprite = Sprite_Data(Arg_GetInt32(args, 0));
    if (sprite == nullptr) return Error_Report(kNoSprite, false);
    if (sprite->m_Kind == SPRITE_KIND_VECTOR || sprite->m_Kind == SPRITE_KIND_SKELETON) {
        SetNumber(result, -1.0);
        return Error_Report(sprite->m_Kind == SPRITE_KIND_VECTOR
                                ? "sprite_get_texture: not supported for vector sprites"
                                : "sprite_get_texture: not supported for skeleton based sprites",
                            false);
    }
    const intptr_t texture = sprite->GetTexture(frame);
    if (sprite->UsesDataEntries() && texture != -1)
        Result_SetPointer(&result, TextureValue(reinterpret_cast<TPageEntry*>(texture), -1));
    else
        Result_SetPointer(&result, texture);
}

void F_BackgroundGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CBackground* b = Background_Data(Arg_GetInt32(args, 0));
    if (b == nullptr) return Error_Report(kNoBackground, false);
    Result_SetPointer(&result, TextureValue(b->m_pTPE, b->m_TextureId));
}

void F_FontGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CFontQL* f = Font_Data(Arg_GetInt32(args, 0));
    if (f == nullptr) return Error_Report(kNoFont, false);
    Result_SetPointer(&result, TextureValue(f->m_Entry, f->m_TextureId));
}

void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t frame = SpriteFrame(args, self);
    const CSprite* sprite = Sprite_Data(Arg_GetInt32(args, 0));
    if (sprite == nullptr) return Error_Report(kNoSprite, false);
    if (sprite->m_Kind != SPRITE_KIND_BITMAP)
        return Error_Report("sprite_get_uvs: not supported for vector sprites", false);
    const intptr_t texture = sprite->GetTexture(frame);
    const bool region = sprite->UsesDataEntries() && texture != -1;
    UVs(result, region ? reinterpret_cast<const TPageEntry*>(texture) : nullptr, true);
}

void F_BackgroundGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CBackground* b = Background_Data(Arg_GetInt32(args, 0));
    if (b == nullptr) return Error_Report(kNoBackground, false);
    UVs(result, b->m_pTPE, true);
}

void F_FontGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CFontQL* f = Font_Data(Arg_GetInt32(args, 0));
    if (f == nullptr) return Error_Report(kNoFont, false);
    UVs(result, f->m_Entry, false);
}

void F_TextureExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetNumber(result, InUseTexture(args) != nullptr ? 1.0 : 0.0);
}

// The share of its texture that the image fills, in the single precision of
// the texture's sizes.
void F_TextureGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CTextureEntry* t = InUseTexture(args);
    SetNumber(result, t != nullptr ? static_cast<float>(t->width) * t->inverseWidth : 1.0);
}

void F_TextureGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CTextureEntry* t = InUseTexture(args);
    SetNumber(result, t != nullptr ? static_cast<float>(t->height) * t->inverseHeight : 1.0);
}

void F_TextureSetInterpolation(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_SetTextureInterpolation(Arg_GetBool(args, 0));
}

void F_TextureSetInterpolationExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t stage = Arg_GetInt32(args, 0);
    Graphics_SetTextureInterpolationExt(stage, Arg_GetBool(args, 1));
}

void F_TextureSetRepeat(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_SetTextureRepeat(Arg_GetBool(args, 0));
}

void F_TextureSetRepeatExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t stage = Arg_GetInt32(args, 0);
    Graphics_SetTextureRepeatExt(stage, Arg_GetBool(args, 1));
}

void F_TextureSetBlending(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The setting has no effect of its own; what was drawn so far is drawn.
    Arg_GetBool(args, 0);
    GR_D3D_FlushBatch();
}

void F_TexturePreload(RValue&, CInstance*, CInstance*, int, RValue* args) { Arg_GetPtrOrNumber(args, 0); }

void F_TextureSetPriority(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetPtrOrNumber(args, 0);
    Arg_GetReal(args, 1);
}
