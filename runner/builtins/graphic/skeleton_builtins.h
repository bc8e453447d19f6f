#pragma once
// The skeleton builtins of the Graphic family (animations on tracks, mixes,
// skins, attachments, bones, bounds, lists and direct drawing of skeleton
// sprites) and its two texture builtins that read or set what no resource
// owns: the texture global scale and the UVs of any texture value.

struct RValue;
class CInstance;

#define SKELETON_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// The most tracks a script may grow an instance's animation state to: a
// track number from this on is refused like a negative one.
constexpr int kSkeletonMaxTracks = 32;

// Animations and tracks. F_SkeletonAnimationGet serves both the plain form
// (no argument: track 0) and the track form, told apart by the count.
SKELETON_BUILTIN(F_SkeletonAnimationSet);
SKELETON_BUILTIN(F_SkeletonAnimationSetExt);
SKELETON_BUILTIN(F_SkeletonAnimationGet);
SKELETON_BUILTIN(F_SkeletonAnimationGetDuration);
SKELETON_BUILTIN(F_SkeletonAnimationGetFrames);
SKELETON_BUILTIN(F_SkeletonAnimationClear);
SKELETON_BUILTIN(F_SkeletonAnimationGetFrame);
SKELETON_BUILTIN(F_SkeletonAnimationSetFrame);
SKELETON_BUILTIN(F_SkeletonAnimationMix);

// Skins, attachments and bones.
SKELETON_BUILTIN(F_SkeletonSkinSet);
SKELETON_BUILTIN(F_SkeletonSkinGet);
SKELETON_BUILTIN(F_SkeletonAttachmentSet);
SKELETON_BUILTIN(F_SkeletonAttachmentGet);
SKELETON_BUILTIN(F_SkeletonAttachmentCreate);
SKELETON_BUILTIN(F_SkeletonCollisionDrawSet);
SKELETON_BUILTIN(F_SkeletonBoneDataGet);
SKELETON_BUILTIN(F_SkeletonBoneDataSet);
SKELETON_BUILTIN(F_SkeletonBoneStateGet);
SKELETON_BUILTIN(F_SkeletonBoneStateSet);

// Bounds.
SKELETON_BUILTIN(F_SkeletonGetMinMax);
SKELETON_BUILTIN(F_SkeletonGetNumBounds);
SKELETON_BUILTIN(F_SkeletonGetBounds);

// Drawing and lists of a skeleton sprite.
SKELETON_BUILTIN(F_DrawSkeleton);
SKELETON_BUILTIN(F_DrawSkeletonTime);
SKELETON_BUILTIN(F_DrawSkeletonInstance);
SKELETON_BUILTIN(F_DrawSkeletonCollision);
SKELETON_BUILTIN(F_SkeletonAnimationList);
SKELETON_BUILTIN(F_SkeletonSkinList);
SKELETON_BUILTIN(F_SkeletonSlotData);

// Textures.
SKELETON_BUILTIN(F_TextureGlobalScale);
SKELETON_BUILTIN(F_TextureGetUVs);

#undef SKELETON_BUILTIN
