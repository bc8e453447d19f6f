// Sprite, background and vector-shape drawing builtins: they check the
// resource and the sprite kind, choose the frame and fill in the defaults;
// the sprites and backgrounds draw.

#include <cmath>
#include <cstdint>

#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/builtins/graphic/drawing_builtins.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/assets/background.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/texture_page.h"
#include "runner/interpreter/vm_call.h"
#include "runner/objects/current_room.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"

namespace {

// Stands in for the blend colour in the forms whose script arguments carry none, so that they can
// call the same sprite and background methods as the forms that do.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr const char* kNoSprite = "Trying to draw non-existing sprite.";
constexpr const char* kNoBackground = "Trying to draw non-existing background.";

// A float frame number as an int: saturated, NaN as 0.
int32_t FrameOf(double frame)
{
    // NaN compares false with both limits below, so without this test it would reach the cast,
    // whose result is undefined for it.
    if (std::isnan(frame)) return 0;
    // Both limits are tested before the cast because converting an out-of-range double to int is
    // undefined. A frame of 3000000000.0 gives 2147483647.
    if (frame >= 2147483647.0) return INT32_MAX;
    if (frame <= -2147483648.0) return INT32_MIN;
    // The cast itself truncates toward zero, so callers that need rounding down apply floor first:
    // -0.5 would be 0 here, but floor makes it -1 beforehand.
    return static_cast<int32_t>(frame);
}

// A negative subimg means the caller's own image: image_index rounded down
// for the builtins, truncated toward zero for the typed entries.
int32_t ChooseFrame(int32_t subimg, const CInstance* self, bool truncate)
{
    // Without an instance there is no image_index to fall back on, so a negative subimg goes to
    // the sprite unchanged. A subimg of zero or more is not compared with the frame count here
    // either.
    if (subimg >= 0 || self == nullptr) return subimg;
    const double index = self->m_ImageIndex;
    // The two roundings differ only for negative fractions: 2.7 gives frame 2 either way, while
    // -0.5 gives -1 with floor and 0 with trunc.
    return FrameOf(truncate ? std::trunc(index) : std::floor(index));
}

// Turns the global draw alpha, where 255 is full, into the 0 to 1 range the draw methods take: 128
// gives about 0.502. It is read at each call, so forms without an alpha argument follow the
// setting in force when they run.
float DrawAlpha() { return static_cast<float>(g_GraphicsDraw.Graphics_DrawAlpha) / 255.0f; }

// The sprite named by the index, or null after the report.
CSprite* SpriteOrReport(int32_t index, const char* report = kNoSprite)
{
    // The index comes straight from a script and may name nothing. Callers must test the result
    // before using it, and need not report again.
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) Error_Report(report, false);
    return sprite;
}

// The forms that draw only bitmap sprites refuse the others by name.
bool RefusedKind(const CSprite* sprite, const char* vectorText, const char* skeletonText)
{
    // The sprite is dereferenced at once, so callers test it for null first, on the left of the
    // same || condition. A true result means the report has already been made and the caller just
    // returns.
    if (sprite->m_Kind == SPRITE_KIND_VECTOR) {
        Error_Report(vectorText, false);
        return true;
    }
    if (sprite->m_Kind == SPRITE_KIND_SKELETON) {
        Error_Report(skeletonText, false);
        return true;
    }
    return false;
}

// The room size is asked for at each call, so a tiled draw covers the room that is current at that
// moment.
float RoomWidth() { return static_cast<float>(Room_CurrentWidth()); }
float RoomHeight() { return static_cast<float>(Room_CurrentHeight()); }

// The value is read as a signed integer and reinterpreted bit for bit, so -1 becomes 0xFFFFFFFF
// instead of being refused.
uint32_t Colour(RValue* args, int i) { return static_cast<uint32_t>(Arg_GetInt32(args, i)); }

// The instance draws its own sprite; it is the drawing instance (whose own
// skeleton state a skeleton sprite poses) for the draw only, and whatever
// instance was being drawn before is again afterwards.
void DrawSelf(CInstance* self)
{
    // A call without an instance gets the same text as one whose sprite index names nothing.
    if (self == nullptr) return Error_Report(kNoSprite, false);
    CSprite* sprite = SpriteOrReport(self->m_SpriteIndex);
    if (sprite == nullptr) return;
    // The previous instance is kept, not assumed to be null, because this draw can be nested in
    // the draw of another instance. It is taken after the sprite check, so the early returns above
    // have nothing to restore.
    CInstance* const before = CurrentSpriteInstance;
    CurrentSpriteInstance = self;
    // image_index is rounded down as in ChooseFrame's builtin form, so -0.25 asks for frame -1.
    // Position, scale, angle, blend and alpha all come from the instance, and the global draw
    // alpha plays no part.
    sprite->Draw(FrameOf(std::floor(static_cast<double>(self->m_ImageIndex))), self->m_X, self->m_Y,
                 self->m_ImageXScale, self->m_ImageYScale, self->m_ImageAngle,
                 static_cast<uint32_t>(self->m_ImageBlend), self->m_ImageAlpha);
    CurrentSpriteInstance = before;
}

// Shared by the builtin and the typed entry of the part form, which differ only in how image_index
// is rounded. The part is drawn at scale 1, in white, with the global draw alpha.
void DrawSpritePart(CInstance* self, int32_t subimg, int32_t index, float left, float top, float width, float height,
                    float x, float y, bool truncate)
{
    const int32_t frame = ChooseFrame(subimg, self, truncate);
    CSprite* sprite = SpriteOrReport(index);
    if (sprite == nullptr ||
        RefusedKind(sprite, "draw_sprite_part: not supported for vector sprites",
                    "draw_sprite_part: not supported for skeleton based sprites"))
        return;
    sprite->DrawPart(frame, left, top, width, height, x, y, 1.0f, 1.0f, kWhite, DrawAlpha());
}

// In new-format games a background index names a sprite, drawn at frame 0;
// null (after the report) when there is none.
CSprite* BackgroundSprite(int32_t index) { return SpriteOrReport(index, kNoBackground); }

// The counterpart of BackgroundSprite for old-format games. It is called only where
// BackgroundsAreSprites() is false, because the same index would otherwise be looked up in the
// wrong table.
CBackground* BackgroundOrReport(int32_t index)
{
    CBackground* background = Background_Data(index);
    if (background == nullptr) Error_Report(kNoBackground, false);
    return background;
}

// Each background builtin branches on this, directly or through a helper: with major version 1 the
// index goes to the background table, with 2 to the sprite table.
bool BackgroundsAreSprites() { return g_GameHeader.major > 1; }

} // namespace

// --- sprites -------------------------------------------------------------------

void F_DrawSelf(RValue&, CInstance* self, CInstance*, int, RValue*) { DrawSelf(self); }

// Arguments are the sprite, the subimg and the position. DrawSimple gets no colour or alpha, so
// those defaults are the sprite's affair, unlike the stretched and tiled forms, which pass white
// and the global alpha from here.
void F_DrawSprite(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t frame = ChooseFrame(Arg_GetInt32(args, 1), self, false);
    CSprite* sprite = SpriteOrReport(Arg_GetInt32(args, 0));
    if (sprite == nullptr) return;
    sprite->DrawSimple(frame, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

// Nothing refuses vector or skeleton sprites here: Draw receives every kind. The angle in argument
// 6 is passed on as the script gave it, without any conversion.
void F_DrawSpriteExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t frame = ChooseFrame(Arg_GetInt32(args, 1), self, false);
    CSprite* sprite = SpriteOrReport(Arg_GetInt32(args, 0));
    if (sprite == nullptr) return;
    sprite->Draw(frame, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4), Arg_GetFloat(args, 5),
                 Arg_GetFloat(args, 6), Colour(args, 7), Arg_GetFloat(args, 8));
}

void F_DrawSpritePos(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // No fallback to image_index: a negative frame wraps from the end.
    const int32_t frame = Arg_GetInt32(args, 1);
    CSprite* sprite = SpriteOrReport(Arg_GetInt32(args, 0));
    if (sprite == nullptr ||
        RefusedKind(sprite, "draw_sprite_pos: not supported for vector sprites",
                    "draw_sprite_pos: not supported for skeleton based sprites"))
        return;
    // Arguments 2 to 9 are the x and y of the four corners, in the order DrawPos takes them. The
    // alpha is the script's own, from argument 10, and there is no colour argument, so white is
    // used.
    float p[8];
    for (int i = 0; i < 8; ++i) p[i] = Arg_GetFloat(args, 2 + i);
    sprite->DrawPos(frame, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], kWhite, Arg_GetFloat(args, 10));
}

// Arguments 4 and 5 are the width and height to fill, not scale factors. The colour and alpha that
// the ext form reads from arguments 6 and 7 are filled in as white and the global draw alpha.
void F_DrawSpriteStretched(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t frame = ChooseFrame(Arg_GetInt32(args, 1), self, false);
    CSprite* sprite = SpriteOrReport(Arg_GetInt32(args, 0));
    if (sprite == nullptr) return;
    sprite->DrawStretched(frame, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                          Arg_GetFloat(args, 5), kWhite, DrawAlpha());
}

void F_DrawSpriteStretchedExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t frame = ChooseFrame(Arg_GetInt32(args, 1), self, false);
    CSprite* sprite = SpriteOrReport(Arg_GetInt32(args, 0));
    if (sprite == nullptr) return;
    sprite->DrawStretched(frame, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                          Arg_GetFloat(args, 5), Colour(args, 6), Arg_GetFloat(args, 7));
}

void F_DrawSpritePart(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t subimg = Arg_GetInt32(args, 1);
    const int32_t index = Arg_GetInt32(args, 0);
    // The final false selects rounding down for a negative subimg, the rule of the builtins;
    // ZVTESL_draw_sprite_part passes true.
    DrawSpritePart(self, subimg, index, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                   Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), false);
}

// This form does not go through DrawSpritePart, because scale, colour and alpha come from the
// script and the refusal texts must name this builtin.
void F_DrawSpritePartExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t frame = ChooseFrame(Arg_GetInt32(args, 1), self, false);
    CSprite* sprite = SpriteOrReport(Arg_GetInt32(args, 0));
    if (sprite == nullptr ||
        RefusedKind(sprite, "draw_sprite_part_ext: not supported for vector sprites",
                    "draw_sprite_part_ext: not supported for skeleton based sprites"))
        return;
    sprite->DrawPart(frame, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                     Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), Arg_GetFloat(args, 8),
                     Arg_GetFloat(args, 9), Colour(args, 10), Arg_GetFloat(args, 11));
}

// Nine floats follow the subimg: the source rectangle in 2 to 5, the position in 6 and 7, the
// scale in 8 and 9, the angle in 10. Arguments 11 to 14 are one colour for each corner and 15 is
// the alpha.
void F_DrawSpriteGeneral(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t frame = ChooseFrame(Arg_GetInt32(args, 1), self, false);
    CSprite* sprite = SpriteOrReport(Arg_GetInt32(args, 0));
    if (sprite == nullptr ||
        RefusedKind(sprite, "draw_sprite_general: not supported for vector sprites",
                    "draw_sprite_general: not supported for skeleton based sprites"))
        return;
    sprite->DrawGeneral(frame, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                        Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), Arg_GetFloat(args, 8),
                        Arg_GetFloat(args, 9), Arg_GetFloat(args, 10), Colour(args, 11), Colour(args, 12),
                        Colour(args, 13), Colour(args, 14), Arg_GetFloat(args, 15));
}

void F_DrawSpriteTiled(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t frame = ChooseFrame(Arg_GetInt32(args, 1), self, false);
    CSprite* sprite = SpriteOrReport(Arg_GetInt32(args, 0));
    if (sprite == nullptr) return;
    // The area to fill starts at (0, 0) and has the size of the room, so the tiling does not
    // depend on the view.
    sprite->DrawTiled(frame, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), 1.0f, 1.0f, true, true, 0.0f, 0.0f,
                      RoomWidth(), RoomHeight(), kWhite, DrawAlpha());
}

void F_DrawSpriteTiledExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t frame = ChooseFrame(Arg_GetInt32(args, 1), self, false);
    CSprite* sprite = SpriteOrReport(Arg_GetInt32(args, 0));
    if (sprite == nullptr) return;
    sprite->DrawTiled(frame, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                      Arg_GetFloat(args, 5), true, true, 0.0f, 0.0f, RoomWidth(), RoomHeight(), Colour(args, 6),
                      Arg_GetFloat(args, 7));
}

// --- vector shapes ---------------------------------------------------------------

void F_CollisionShape(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t frame = Arg_GetInt32(args, 1);
    float f[7];
    for (int i = 0; i < 7; ++i) f[i] = Arg_GetFloat(args, 2 + i);
    // Stays false when the index names no sprite, so a script gets a plain "not inside" after the
    // report, never an unset result.
    bool inside = false;
    if (CSprite* sprite = SpriteOrReport(index)) inside = sprite->CollisionShape(frame, f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    // The old value has to be released before the assignment, since afterwards nothing refers to
    // it any more.
    RValue_Release(&result);
    result = RValue_Bool(inside);
}

void F_DrawShape(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Registered with eleven arguments, it reads twelve: a shorter call is
    // the interpreter's short-call error and draws nothing.
    if (VM_ShortCall(argc, 12)) return;
    // Arguments are read only after the count check: with eleven given, args[11] would lie past
    // the end of what the caller passed.
    const int32_t index = Arg_GetInt32(args, 0);
    CSprite* sprite = SpriteOrReport(index);
    if (sprite == nullptr) return;
    sprite->DrawShape(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetFloat(args, 4),
                      Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), Arg_GetFloat(args, 8),
                      Colour(args, 9), Colour(args, 10), Arg_GetFloat(args, 11));
}

void F_DrawShapeString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The arguments are read (a wrong kind is reported as for any builtin);
    // nothing is drawn.
    const int32_t index = Arg_GetInt32(args, 0);
    // The value is dropped on purpose. This call and the similar ones below stay for the report
    // they make on an argument of the wrong kind.
    Arg_GetInt32(args, 1);
    // An array passes as the text (its text form is never needed).
    if (RValue_Kind(&args[2]) != VALUE_ARRAY) Arg_GetString(args, 2);
    for (int i = 3; i < 8; ++i) Arg_GetFloat(args, i);
    Arg_GetInt32(args, 8);
    Arg_GetInt32(args, 9);
    // Called for its report alone, and last, so complaints about arguments come before the one
    // about a missing sprite.
    SpriteOrReport(index);
}

// --- backgrounds -----------------------------------------------------------------

void F_DrawBackground(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The arguments are read before the format is known, so both formats convert them in the same
    // order.
    const int32_t index = Arg_GetInt32(args, 0);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    if (BackgroundsAreSprites()) {
        if (CSprite* sprite = BackgroundSprite(index)) sprite->DrawSimple(0, x, y);
        return;
    }
    CBackground* b = BackgroundOrReport(index);
    if (b == nullptr) return;
    // The page entry may be null, and then the background is drawn from its own texture id
    // instead. Only this plain form makes the choice here; the other forms leave it to the methods
    // of CBackground.
    if (b->m_pTPE != nullptr)
        TPageEntry_Draw(b->m_pTPE, x, y);
    else
        Texture_Draw(b->m_TextureId, x, y);
}

void F_DrawBackgroundExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    // Holds x, y, the two scales and the angle, from arguments 1 to 5. The sprite call takes the
    // same values after a leading frame 0.
    float f[5];
    for (int i = 0; i < 5; ++i) f[i] = Arg_GetFloat(args, 1 + i);
    const uint32_t colour = Colour(args, 6);
    const float alpha = Arg_GetFloat(args, 7);
    if (BackgroundsAreSprites()) {
        if (CSprite* sprite = BackgroundSprite(index)) sprite->Draw(0, f[0], f[1], f[2], f[3], f[4], colour, alpha);
    } else if (CBackground* b = BackgroundOrReport(index)) {
        b->DrawExt(f[0], f[1], f[2], f[3], f[4], colour, alpha);
    }
}

namespace {

// The plain and ext builtins meet here once their defaults are filled in. An index that names
// nothing is reported by the lookup and draws nothing, in either format.
void DrawBackgroundStretched(int32_t index, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    if (BackgroundsAreSprites()) {
        if (CSprite* sprite = BackgroundSprite(index)) sprite->DrawStretched(0, x, y, w, h, colour, alpha);
    } else if (CBackground* b = BackgroundOrReport(index)) {
        b->DrawStretched(x, y, w, h, colour, alpha);
    }
}

// f holds left, top, width, height, x, y, xscale and yscale in that order. An array parameter is
// only a pointer, so the compiler does not check that the caller really supplies eight values.
void DrawBackgroundPart(int32_t index, const float f[8], uint32_t colour, float alpha)
{
    if (BackgroundsAreSprites()) {
        if (CSprite* sprite = BackgroundSprite(index))
            sprite->DrawPart(0, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], colour, alpha);
    } else if (CBackground* b = BackgroundOrReport(index)) {
        b->DrawPart(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], colour, alpha);
    }
}

// Tiles from (0, 0) over the size of the current room in both formats, with the room size read
// anew for each draw.
void DrawBackgroundTiled(int32_t index, float x, float y, float xscale, float yscale, uint32_t colour, float alpha)
{
    if (BackgroundsAreSprites()) {
        if (CSprite* sprite = BackgroundSprite(index))
            sprite->DrawTiled(0, x, y, xscale, yscale, true, true, 0.0f, 0.0f, RoomWidth(), RoomHeight(), colour,
                              alpha);
    } else if (CBackground* b = BackgroundOrReport(index)) {
        b->DrawTiled(x, y, xscale, yscale, true, true, 0.0f, 0.0f, RoomWidth(), RoomHeight(), colour, alpha);
    }
}

} // namespace

void F_DrawBackgroundStretched(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    float f[4];
    for (int i = 0; i < 4; ++i) f[i] = Arg_GetFloat(args, 1 + i);
    DrawBackgroundStretched(index, f[0], f[1], f[2], f[3], kWhite, DrawAlpha());
}

void F_DrawBackgroundStretchedExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    float f[4];
    for (int i = 0; i < 4; ++i) f[i] = Arg_GetFloat(args, 1 + i);
    // The colour is read into a local, leaving a single argument read in the call below. C++ does
    // not fix the order in which call arguments are evaluated, so this keeps the script's
    // arguments read, and any reports made, from first to last.
    const uint32_t colour = Colour(args, 5);
    DrawBackgroundStretched(index, f[0], f[1], f[2], f[3], colour, Arg_GetFloat(args, 6));
}

void F_DrawBackgroundPart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    // The last two entries are the scale, preset to 1 because this form has no arguments for it.
    // The loop fills only the first six, and the ext form reads all eight.
    float f[8] = {0, 0, 0, 0, 0, 0, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i) f[i] = Arg_GetFloat(args, 1 + i);
    DrawBackgroundPart(index, f, kWhite, DrawAlpha());
}

void F_DrawBackgroundPartExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    float f[8];
    for (int i = 0; i < 8; ++i) f[i] = Arg_GetFloat(args, 1 + i);
    const uint32_t colour = Colour(args, 9);
    DrawBackgroundPart(index, f, colour, Arg_GetFloat(args, 10));
}

// The layout is that of F_DrawSpriteGeneral without the subimg, so everything sits one place
// earlier: floats in 1 to 9, corner colours in 10 to 13 and the alpha in 14.
void F_DrawBackgroundGeneral(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    float f[9];
    for (int i = 0; i < 9; ++i) f[i] = Arg_GetFloat(args, 1 + i);
    uint32_t c[4];
    for (int i = 0; i < 4; ++i) c[i] = Colour(args, 10 + i);
    const float alpha = Arg_GetFloat(args, 14);
    if (BackgroundsAreSprites()) {
        if (CSprite* sprite = BackgroundSprite(index))
            sprite->DrawGeneral(0, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], c[0], c[1], c[2], c[3],
                                alpha);
    } else if (CBackground* b = BackgroundOrReport(index)) {
        b->DrawGeneral(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], c[0], c[1], c[2], c[3], alpha);
    }
}

void F_DrawBackgroundTiled(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    // Scale 1, white and the global draw alpha are what the ext form reads from arguments 3 to 6.
    DrawBackgroundTiled(index, x, y, 1.0f, 1.0f, kWhite, DrawAlpha());
}

void F_DrawBackgroundTiledExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    float f[4];
    for (int i = 0; i < 4; ++i) f[i] = Arg_GetFloat(args, 1 + i);
    const uint32_t colour = Colour(args, 5);
    DrawBackgroundTiled(index, f[0], f[1], f[2], f[3], colour, Arg_GetFloat(args, 6));
}

// --- typed entries ---------------------------------------------------------------

void ZVTESL_draw_self(CInstance* self) { DrawSelf(self); }

// Takes plain values, so no argument conversion happens. The frame can differ from F_DrawSprite's
// for the same instance: with subimg -1 and image_index -0.5 this entry draws frame 0, the builtin
// asks for -1.
void ZVTESL_draw_sprite(CInstance* self, int sprite, int subimg, float x, float y)
{
    const int32_t frame = ChooseFrame(subimg, self, true);
    if (CSprite* s = SpriteOrReport(sprite)) s->DrawSimple(frame, x, y);
}

void ZVTESL_draw_sprite_ext(CInstance* self, int sprite, int subimg, float x, float y, float xscale, float yscale,
                            float rot, int colour, float alpha)
{
    const int32_t frame = ChooseFrame(subimg, self, true);
    // The colour arrives signed and is reinterpreted without a change of bits, as Colour does for
    // the builtins.
    if (CSprite* s = SpriteOrReport(sprite))
        s->Draw(frame, x, y, xscale, yscale, rot, static_cast<uint32_t>(colour), alpha);
}

void ZVTESL_draw_sprite_part(CInstance* self, int sprite, int subimg, float left, float top, float width,
                             float height, float x, float y)
{
    // The helper takes subimg before the sprite index, the reverse of this entry's own order. Both
    // are integers, so swapping them would compile without complaint.
    DrawSpritePart(self, subimg, sprite, left, top, width, height, x, y, true);
}
