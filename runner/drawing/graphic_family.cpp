#include "runner/drawing/graphic_family.h"

#include "runner/drawing/colour_shape_builtins.h"
#include "runner/drawing/drawing_builtins.h"
#include "runner/foundation/builtin_registry.h"

namespace {

struct GraphicEntry {
    const char* name;
    TRoutine function;
    int32_t argumentCount;
    bool flag;
};

// In the family's fixed order (function ids follow it). Names listed
// together share one function.
const GraphicEntry kGraphicEntries[] = {
    // Texture queries and settings.
    {"sprite_get_uvs", F_SpriteGetUVs, 2, true},
    {"background_get_uvs", F_BackgroundGetUVs, 2, true},
    {"font_get_uvs", F_FontGetUVs, 2, true},
    {"sprite_get_texture", F_SpriteGetTexture, 2, true},
    {"background_get_texture", F_BackgroundGetTexture, 1, true},
    {"font_get_texture", F_FontGetTexture, 1, true},
    {"texture_exists", F_TextureExists, 1, true},
    {"texture_set_interpolation", F_TextureSetInterpolation, 1, true},
    {"texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2, true},
    {"texture_set_blending", F_TextureSetBlending, 1, true},
    {"texture_set_repeat", F_TextureSetRepeat, 1, true},
    {"texture_set_repeat_ext", F_TextureSetRepeatExt, 2, true},
    {"texture_get_width", F_TextureGetWidth, 1, true},
    {"texture_get_height", F_TextureGetHeight, 1, true},
    {"texture_preload", F_TexturePreload, 1, true},
    {"texture_set_priority", F_TextureSetPriority, 2, true},
    // Text.
    {"draw_set_font", F_DrawSetFont, 1, false},
    {"draw_set_halign", F_DrawSetHAlign, 1, false},
    {"draw_set_valign", F_DrawSetVAlign, 1, false},
    {"string_width", F_StringWidth, 1, false},
    {"string_height", F_StringHeight, 1, false},
    {"string_width_ext", F_StringWidthExt, 3, false},
    {"string_height_ext", F_StringHeightExt, 3, false},
    {"draw_text", F_DrawText, 3, false},
    {"draw_text_ext", F_DrawTextExt, 5, false},
    {"draw_text_transformed", F_DrawTextTransformed, 6, true},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8, true},
    {"draw_text_color", F_DrawTextColour, 8, true},
    {"draw_text_colour", F_DrawTextColour, 8, true},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11, true},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11, true},
    {"draw_text_ext_color", F_DrawTextExtColour, 10, true},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10, true},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13, true},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13, true},
    // Sprites, vector shapes and backgrounds.
    {"collision_shape", F_CollisionShape, 9, true},
    {"draw_self", F_DrawSelf, 0, false},
    {"draw_sprite", F_DrawSprite, 4, false},
    {"draw_shape", F_DrawShape, 11, true},
    {"draw_shape_string", F_DrawShapeString, 10, true},
    {"draw_sprite_ext", F_DrawSpriteExt, 9, true},
    {"draw_sprite_pos", F_DrawSpritePos, 11, false},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6, false},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8, true},
    {"draw_sprite_part", F_DrawSpritePart, 8, false},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12, true},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16, true},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4, false},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8, true},
    {"draw_background", F_DrawBackground, 3, false},
    {"draw_background_ext", F_DrawBackgroundExt, 8, true},
    {"draw_background_stretched", F_DrawBackgroundStretched, 5, false},
    {"draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7, true},
    {"draw_background_part", F_DrawBackgroundPart, 7, false},
    {"draw_background_part_ext", F_DrawBackgroundPartExt, 11, true},
    {"draw_background_general", F_DrawBackgroundGeneral, 15, true},
    {"draw_background_tiled", F_DrawBackgroundTiled, 3, false},
    {"draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7, true},
};

} // namespace

void InitGraphicFunctions()
{
    // The colours, blending, shapes and scripted primitives come first.
    InitColourAndShapeFunctions();
    for (const GraphicEntry& e : kGraphicEntries) Code_Function_Add(e.name, e.function, e.argumentCount, e.flag);
}
