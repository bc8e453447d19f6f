#include "runner/drawing/graphic_family.h"

#include "runner/drawing/colour_shape_builtins.h"
#include "runner/drawing/drawing_builtins.h"
#include "runner/drawing/skeleton_builtins.h"
#include "runner/drawing/surface_builtins.h"
#include "runner/drawing/tile_builtins.h"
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
    {"texture_global_scale", F_TextureGlobalScale, 1, true},
    {"texture_get_uvs", F_TextureGetUVs, 1, true},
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
    // Skeletons. The skin and attachment getters and the skin setter are
    // registered with the counts they read; the attachment maker and the
    // instance draw read more than their counts and refuse shorter calls.
    {"skeleton_animation_set", F_SkeletonAnimationSet, 1, true},
    {"skeleton_animation_get", F_SkeletonAnimationGet, 0, true},
    {"skeleton_animation_mix", F_SkeletonAnimationMix, 3, true},
    {"skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2, true},
    {"skeleton_animation_get_ext", F_SkeletonAnimationGet, 1, true},
    {"skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1, true},
    {"skeleton_animation_get_frames", F_SkeletonAnimationGetFrames, 1, true},
    {"skeleton_animation_clear", F_SkeletonAnimationClear, 1, true},
    {"skeleton_skin_set", F_SkeletonSkinSet, 1, true},
    {"skeleton_skin_get", F_SkeletonSkinGet, 0, true},
    {"skeleton_attachment_set", F_SkeletonAttachmentSet, 2, true},
    {"skeleton_attachment_get", F_SkeletonAttachmentGet, 1, true},
    {"skeleton_attachment_create", F_SkeletonAttachmentCreate, 1, true},
    {"skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1, true},
    {"skeleton_bone_data_get", F_SkeletonBoneDataGet, 2, true},
    {"skeleton_bone_data_set", F_SkeletonBoneDataSet, 2, true},
    {"skeleton_bone_state_get", F_SkeletonBoneStateGet, 2, true},
    {"skeleton_bone_state_set", F_SkeletonBoneStateSet, 2, true},
    {"draw_skeleton", F_DrawSkeleton, 11, true},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11, true},
    {"draw_skeleton_instance", F_DrawSkeletonInstance, 4, true},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9, true},
    {"skeleton_animation_list", F_SkeletonAnimationList, 2, true},
    {"skeleton_skin_list", F_SkeletonSkinList, 2, true},
    {"skeleton_slot_data", F_SkeletonSlotData, 2, true},
    {"skeleton_animation_get_frame", F_SkeletonAnimationGetFrame, 1, true},
    {"skeleton_animation_set_frame", F_SkeletonAnimationSetFrame, 2, true},
    {"skeleton_get_minmax", F_SkeletonGetMinMax, 0, true},
    {"skeleton_get_num_bounds", F_SkeletonGetNumBounds, 0, true},
    {"skeleton_get_bounds", F_SkeletonGetBounds, 1, true},
};

} // namespace

void InitGraphicFunctions()
{
    // The colours, blending, shapes and scripted primitives come first.
    InitColourAndShapeFunctions();
    for (const GraphicEntry& e : kGraphicEntries) Code_Function_Add(e.name, e.function, e.argumentCount, e.flag);
}
