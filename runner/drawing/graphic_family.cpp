/*
 * Registers the drawing side of the script builtins: each name a script can use is tied to the C++
 * function that runs it. The names sit in three constant tables of GraphicEntry rows.
 * InitGraphicFunctions walks them front to back and hands each row to Code_Function_Add, with
 * InitColourAndShapeFunctions adding its own names between the first table and the second. The
 * position of a row therefore matters as much as its content: moving, adding or removing one
 * changes the function ids of the names behind it. Nothing is drawn while the tables are walked.
 */
#include "runner/drawing/graphic_family.h"

#include "runner/drawing/colour_shape_builtins.h"
#include "runner/drawing/display_builtins.h"
#include "runner/drawing/drawing_builtins.h"
#include "runner/drawing/surface_builtins.h"
#include "runner/drawing/tile_builtins.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/builtin_stubs.h"

namespace {

// One row of the tables, holding the four values Code_Function_Add takes, in the same order. The
// rows are filled by position, so a change to the order of the fields means a change to every row.
// The compiler does not catch each slip: the count and the flag stand side by side, and a row
// ending in "true, 1" instead of "1, true" would still compile, since both constants fit either
// type.
struct GraphicEntry {
    // The spelling scripts use, which need not match the C++ one: window_get_color leads to
    // F_WindowGetColour. The rows point at string literals, which last as long as the process, so
    // the pointer stays good after registration whether or not it is kept.
    const char* name;
    // Several rows may carry the same pointer. Pairs of spellings do, and so do
    // display_set_colordepth and display_set_frequency, which both lead to F_DisplaySetOneSetting.
    // A row holds nothing that tells the function which name was called, so a shared function has
    // to suit every name that points at it. Each name is still registered by itself:
    // window_set_color and window_set_colour are the 41st and 42nd names of the display table.
    TRoutine function;
    // From 0 (draw_self) to 16 (draw_sprite_general) in these tables. Related rows help to check a
    // count. The background and surface drawing forms take one argument fewer than the sprite form
    // of the same kind: 3 against 4 for the plain form, 15 against 16 for the general one. Each
    // coloured text form takes five more than its plain form: draw_text has 3 and draw_text_colour
    // 8, draw_text_ext_transformed has 8 and its coloured form 13.
    int32_t argumentCount;
    // Handed to the registry as it is; no code here branches on it. It is not the same throughout
    // a group, so it should not be copied from a neighbouring row unchecked: tile_set_blend has
    // true where the other tile rows have false, and draw_text has false where
    // draw_text_transformed has true. Two spellings of one name carry the same value.
    bool flag;
};

// The family opens with the display, window, screen and pixel names; the
// colours and shapes follow them. Settings a single-window runner ignores
// and getters with a fixed answer share the common stubs.
const GraphicEntry kDisplayEntries[] = {
    {"display_get_width", F_DisplayGetWidth, 0, false},
    {"display_get_height", F_DisplayGetHeight, 0, false},
    {"display_get_colordepth", F_DisplayGetColourDepth, 0, false},
    {"display_get_frequency", F_DisplayGetFrequency, 0, false},
    {"display_get_orientation", F_DisplayGetOrientation, 0, false},
    {"display_set_size", F_DisplaySetSize, 2, true},
    {"display_set_colordepth", F_DisplaySetOneSetting, 1, true},
    {"display_set_frequency", F_DisplaySetOneSetting, 1, true},
    {"display_set_all", F_DisplaySetAll, 4, true},
    {"display_test_all", F_DisplayTestAll, 4, true},
    {"display_reset", F_DisplayReset, 1, true},
    {"display_mouse_get_x", Builtin_ReturnZero, 0, false},
    {"display_mouse_get_y", Builtin_ReturnZero, 0, false},
    {"display_mouse_set", Builtin_NopTwoArgs, 2, false},
    {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1, false},
    {"display_get_windows_vertex_buffer_method", Builtin_ReturnZero, 0, false},
    {"display_get_windows_alternate_sync", Builtin_ReturnZero, 0, false},
    {"display_set_windows_vertex_buffer_method", Builtin_ReturnZero, 1, false},
    {"display_set_windows_alternate_sync", Builtin_ReturnZero, 1, false},
    {"display_set_ui_visibility", Builtin_ReturnZero, 1, false},
    {"display_set_timing_method", F_DisplaySetTimingMethod, 1, false},
    {"display_get_timing_method", F_DisplayGetTimingMethod, 0, false},
    {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1, false},
    {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0, false},
    {"window_set_visible", Builtin_Nop, 1, false},
    {"window_get_visible", Builtin_ReturnOne, 0, false},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1, false},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0, false},
    {"window_set_showborder", Builtin_Nop, 1, false},
    {"window_get_showborder", Builtin_ReturnZero, 0, false},
    {"window_set_showicons", Builtin_Nop, 1, false},
    {"window_get_showicons", Builtin_ReturnZero, 0, false},
    {"window_set_stayontop", Builtin_Nop, 1, false},
    {"window_get_stayontop", Builtin_ReturnZero, 0, false},
    {"window_set_sizeable", Builtin_Nop, 1, false},
    {"window_get_sizeable", Builtin_ReturnZero, 0, false},
    {"window_set_caption", F_WindowSetCaption, 1, false},
    {"window_get_caption", F_WindowGetCaption, 0, false},
    {"window_set_cursor", F_WindowSetCursor, 1, false},
    {"window_get_cursor", F_WindowGetCursor, 0, false},
    {"window_set_color", F_WindowSetColour, 1, false},
    {"window_set_colour", F_WindowSetColour, 1, false},
    {"window_get_color", F_WindowGetColour, 0, false},
    {"window_get_colour", F_WindowGetColour, 0, false},
    {"window_set_min_width", Builtin_NopOneArg, 1, false},
    {"window_set_max_width", Builtin_NopOneArg, 1, false},
    {"window_set_min_height", Builtin_NopOneArg, 1, false},
    {"window_set_max_height", Builtin_NopOneArg, 1, false},
    {"window_set_position", Builtin_NopTwoArgs, 2, false},
    {"window_set_size", Builtin_NopTwoArgs, 2, false},
    {"window_set_rectangle", F_WindowSetRectangle, 4, false},
    {"window_get_x", Builtin_ReturnZero, 0, false},
    {"window_get_y", Builtin_ReturnZero, 0, false},
    {"window_get_width", F_WindowGetWidth, 0, false},
    {"window_get_height", F_WindowGetHeight, 0, false},
    {"window_get_visible_rects", F_WindowGetVisibleRects, 4, false},
    {"window_mouse_get_x", F_WindowMouseGetX, 0, false},
    {"window_mouse_get_y", F_WindowMouseGetY, 0, false},
    {"window_mouse_set", Builtin_NopTwoArgs, 2, false},
    {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1, false},
    {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1, false},
    {"window_view_mouse_set", Builtin_Nop, 3, false},
    {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0, false},
    {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0, false},
    {"window_views_mouse_set", Builtin_Nop, 2, false},
    {"screen_save", F_ScreenSave, 1, false},
    {"screen_save_part", F_ScreenSavePart, 5, false},
    {"draw_getpixel", F_DrawGetPixel, 2, false},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2, false},
};

// The vector anti-aliasing settings close the family.
const GraphicEntry kClosingEntries[] = {
    {"draw_enable_swf_aa", F_DrawEnableSwfAA, 1, true},
    {"draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1, true},
    {"draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0, true},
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
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1, true},
    // Legacy tiles.
    {"tile_get_x", F_TileGetX, 1, false},
    {"tile_get_y", F_TileGetY, 1, false},
    {"tile_get_left", F_TileGetLeft, 1, false},
    {"tile_get_top", F_TileGetTop, 1, false},
    {"tile_get_width", F_TileGetWidth, 1, false},
    {"tile_get_height", F_TileGetHeight, 1, false},
    {"tile_get_depth", F_TileGetDepth, 1, false},
    {"tile_get_visible", F_TileGetVisible, 1, false},
    {"tile_get_xscale", F_TileGetXScale, 1, false},
    {"tile_get_yscale", F_TileGetYScale, 1, false},
    {"tile_get_blend", F_TileGetBlend, 1, false},
    {"tile_get_alpha", F_TileGetAlpha, 1, false},
    {"tile_get_background", F_TileGetBackground, 1, false},
    {"tile_set_visible", F_TileSetVisible, 2, false},
    {"tile_set_background", F_TileSetBackground, 2, false},
    {"tile_set_region", F_TileSetRegion, 5, false},
    {"tile_set_position", F_TileSetPosition, 3, false},
    {"tile_set_depth", F_TileSetDepth, 2, false},
    {"tile_set_scale", F_TileSetScale, 3, false},
    {"tile_set_blend", F_TileSetBlend, 2, true},
    {"tile_set_alpha", F_TileSetAlpha, 2, false},
    {"tile_get_count", F_TileGetCount, 0, false},
    {"tile_get_id", F_TileGetId, 1, false},
    {"tile_get_ids", F_TileGetIds, 0, false},
    {"tile_get_ids_at_depth", F_TileGetIdsAtDepth, 1, false},
    {"tile_add", F_TileAdd, 8, false},
    {"tile_exists", F_TileExists, 1, false},
    {"tile_delete", F_TileDelete, 1, false},
    {"tile_layer_hide", F_TileLayerHide, 1, false},
    {"tile_layer_show", F_TileLayerShow, 1, false},
    {"tile_layer_delete", F_TileLayerDelete, 1, false},
    {"tile_layer_shift", F_TileLayerShift, 3, false},
    {"tile_layer_find", F_TileLayerFind, 3, false},
    {"tile_layer_delete_at", F_TileLayerDeleteAt, 3, false},
    {"tile_layer_depth", F_TileLayerDepth, 2, false},
    // Surfaces.
    {"surface_create", F_SurfaceCreate, 2, true},
    {"surface_create_ext", F_SurfaceCreateExt, 3, true},
    {"surface_create_special", F_SurfaceCreateSpecial, 3, true},
    {"surface_resize", F_SurfaceResize, 3, true},
    {"surface_free", F_SurfaceFree, 1, true},
    {"surface_exists", F_SurfaceExists, 1, true},
    {"surface_get_width", F_SurfaceGetWidth, 1, true},
    {"surface_get_height", F_SurfaceGetHeight, 1, true},
    {"surface_get_texture", F_SurfaceGetTexture, 1, true},
    {"surface_set_target", F_SurfaceSetTarget, 1, true},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2, true},
    {"surface_reset_target", F_SurfaceResetTarget, 0, true},
    {"surface_depth_disable", F_SurfaceDepthDisable, 1, true},
    {"surface_get_depth_disable", F_SurfaceGetDepthDisable, 0, true},
    {"draw_surface", F_DrawSurface, 3, true},
    {"draw_surface_ext", F_DrawSurfaceExt, 8, true},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5, true},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7, true},
    {"draw_surface_part", F_DrawSurfacePart, 7, true},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11, true},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15, true},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3, true},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7, true},
    {"surface_save", F_SurfaceSave, 2, true},
    {"surface_save_part", F_SurfaceSavePart, 6, true},
    {"surface_getpixel", F_SurfaceGetPixel, 3, true},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3, true},
    {"surface_copy", F_SurfaceCopy, 4, true},
    {"surface_copy_part", F_SurfaceCopyPart, 8, true},
};

} // namespace

// Adds the whole family in four steps whose order must stay as it is, because ids follow the order
// of registration. For the same reason the place of this call among the registrations of other
// families matters: whatever is registered before it moves all of its ids. It keeps no record of
// having run, so each call registers every row again.
void InitGraphicFunctions()
{
    // This table holds 69 names, so display_get_width is the family's first, draw_getpixel_ext its
    // 69th, and the first colour or shape name its 70th. A row that leads to a common stub still
    // takes its place in that count. A setting that turns out to be unneeded should therefore keep
    // its row and point at a stub, since deleting the row would move every later name down by one.
    for (const GraphicEntry& e : kDisplayEntries) Code_Function_Add(e.name, e.function, e.argumentCount, e.flag);
    // The colours, blending, shapes and scripted primitives come next.
    InitColourAndShapeFunctions();
    // These rows run from sprite_get_uvs to surface_copy_part. They come after the colour and
    // shape names, so a name added inside InitColourAndShapeFunctions moves all of them too,
    // although this table has not changed. The group headings inside the table mean nothing to the
    // loop; only the sequence of rows counts, and a row put under a fitting heading in the middle
    // still shifts everything below it.
    for (const GraphicEntry& e : kGraphicEntries) Code_Function_Add(e.name, e.function, e.argumentCount, e.flag);
    // Being last, a row added at the end of this table leaves the ids of all the family's earlier
    // names alone. Names registered after this function returns still move up by one.
    for (const GraphicEntry& e : kClosingEntries) Code_Function_Add(e.name, e.function, e.argumentCount, e.flag);
}
