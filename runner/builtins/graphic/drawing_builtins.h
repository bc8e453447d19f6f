#pragma once
// The texture, text, sprite and background drawing builtins and their typed
// entries for compiled game code. Each checks the script's arguments and
// hands the drawing to the graphics core, the sprites and the fonts.

#include <cstdint>

struct RValue;
class CInstance;

#define DRAWING_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// Texture queries and sampling settings.
DRAWING_BUILTIN(F_SpriteGetUVs);
DRAWING_BUILTIN(F_BackgroundGetUVs);
DRAWING_BUILTIN(F_FontGetUVs);
DRAWING_BUILTIN(F_SpriteGetTexture);
DRAWING_BUILTIN(F_BackgroundGetTexture);
DRAWING_BUILTIN(F_FontGetTexture);
DRAWING_BUILTIN(F_TextureExists);
DRAWING_BUILTIN(F_TextureSetInterpolation);
DRAWING_BUILTIN(F_TextureSetInterpolationExt);
DRAWING_BUILTIN(F_TextureSetBlending);
DRAWING_BUILTIN(F_TextureSetRepeat);
DRAWING_BUILTIN(F_TextureSetRepeatExt);
DRAWING_BUILTIN(F_TextureGetWidth);
DRAWING_BUILTIN(F_TextureGetHeight);
DRAWING_BUILTIN(F_TexturePreload);
DRAWING_BUILTIN(F_TextureSetPriority);

// Text.
DRAWING_BUILTIN(F_DrawSetFont);
DRAWING_BUILTIN(F_DrawSetHAlign);
DRAWING_BUILTIN(F_DrawSetVAlign);
DRAWING_BUILTIN(F_StringWidth);
DRAWING_BUILTIN(F_StringHeight);
DRAWING_BUILTIN(F_StringWidthExt);
DRAWING_BUILTIN(F_StringHeightExt);
DRAWING_BUILTIN(F_DrawText);
DRAWING_BUILTIN(F_DrawTextExt);
DRAWING_BUILTIN(F_DrawTextTransformed);
DRAWING_BUILTIN(F_DrawTextExtTransformed);
DRAWING_BUILTIN(F_DrawTextColour);
DRAWING_BUILTIN(F_DrawTextTransformedColour);
DRAWING_BUILTIN(F_DrawTextExtColour);
DRAWING_BUILTIN(F_DrawTextExtTransformedColour);

// Sprites, backgrounds and vector shapes.
DRAWING_BUILTIN(F_CollisionShape);
DRAWING_BUILTIN(F_DrawSelf);
DRAWING_BUILTIN(F_DrawSprite);
DRAWING_BUILTIN(F_DrawShape);
DRAWING_BUILTIN(F_DrawShapeString);
DRAWING_BUILTIN(F_DrawSpriteExt);
DRAWING_BUILTIN(F_DrawSpritePos);
DRAWING_BUILTIN(F_DrawSpriteStretched);
DRAWING_BUILTIN(F_DrawSpriteStretchedExt);
DRAWING_BUILTIN(F_DrawSpritePart);
DRAWING_BUILTIN(F_DrawSpritePartExt);
DRAWING_BUILTIN(F_DrawSpriteGeneral);
DRAWING_BUILTIN(F_DrawSpriteTiled);
DRAWING_BUILTIN(F_DrawSpriteTiledExt);
DRAWING_BUILTIN(F_DrawBackground);
DRAWING_BUILTIN(F_DrawBackgroundExt);
DRAWING_BUILTIN(F_DrawBackgroundStretched);
DRAWING_BUILTIN(F_DrawBackgroundStretchedExt);
DRAWING_BUILTIN(F_DrawBackgroundPart);
DRAWING_BUILTIN(F_DrawBackgroundPartExt);
DRAWING_BUILTIN(F_DrawBackgroundGeneral);
DRAWING_BUILTIN(F_DrawBackgroundTiled);
DRAWING_BUILTIN(F_DrawBackgroundTiledExt);

#undef DRAWING_BUILTIN

// Typed entries for compiled game code. The text entries draw a copy of the
// caller's text and neither keep nor free it. The sprite entries take
// image_index truncated toward zero where the builtins floor it, and check
// the sprite index as the builtins do.
void ZVTESL_draw_set_font(int font);
void ZVTESL_draw_set_halign(int halign);
void ZVTESL_draw_set_valign(int valign);
void ZVTESL_draw_text(float x, float y, const char* text);
void ZVTESL_draw_text_transformed(float x, float y, const char* text, float xscale, float yscale, float angle);
void ZVTESL_draw_text_color(float x, float y, const char* text, int c1, int c2, int c3, int c4, float alpha);
void ZVTESL_draw_text_ext_color(float x, float y, const char* text, int sep, int w, int c1, int c2, int c3, int c4,
                                float alpha);
void ZVTESL_draw_text_transformed_color(float x, float y, const char* text, float xscale, float yscale, float angle,
                                        int c1, int c2, int c3, int c4, float alpha);
void ZVTESL_draw_text_ext_transformed_color(float x, float y, const char* text, int sep, int w, float xscale,
                                            float yscale, float angle, int c1, int c2, int c3, int c4, float alpha);
void ZVTESL_draw_self(CInstance* self);
void ZVTESL_draw_sprite(CInstance* self, int sprite, int subimg, float x, float y);
void ZVTESL_draw_sprite_ext(CInstance* self, int sprite, int subimg, float x, float y, float xscale, float yscale,
                            float rot, int colour, float alpha);
void ZVTESL_draw_sprite_part(CInstance* self, int sprite, int subimg, float left, float top, float width,
                             float height, float x, float y);
