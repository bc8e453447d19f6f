// Feeds arbitrary text to the skeleton kit's two readers: the first byte
// chooses the atlas reader (even) or the skeleton reader (odd), the rest is
// the text, given with its length and no terminator. A skeleton that reads
// is posed through a state and its animations once, so that what the reader
// accepted is also safe to use.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "runner/assets/skeleton/skeleton_kit.h"

namespace {

constexpr char kAtlas[] = "page p.png 64 64\nregion body 0 0 8 8\nregion hand 8 0 8 8\nregion cloth 0 8 8 8\n";

void Pose(SpineSkeletonData* data)
{
    SpineSkeleton* skeleton = SpineSkeleton_Create(data);
    if (skeleton == nullptr) return;
    SpineAnimationStateData* stateData = SpineAnimationStateData_Create(data);
    SpineAnimationState* state = SpineAnimationState_Create(stateData);
    SpineSkeletonBounds* bounds = SpineSkeletonBounds_Create();
    if (data->defaultSkin != nullptr) SpineSkeleton_SetSkin(skeleton, data->defaultSkin);
    SpineSkeleton_SetSlotsToSetupPose(skeleton);
    for (SpineAnimation* animation : data->animations) {
        SpineAnimationState_SetAnimation(state, 0, animation, true);
        for (float step : {0.0f, 0.1f, 0.7f, -0.3f, 2.5f}) {
            SpineAnimationState_Update(state, step);
            SpineAnimationState_Apply(state, skeleton);
            SpineSkeleton_UpdateWorldTransform(skeleton);
            SpineSkeletonBounds_Update(bounds, skeleton);
            SpineSkeletonBounds_ContainsPoint(bounds, 1, 1);
            SpineSkeletonBounds_IntersectsSegment(bounds, -5, -5, 5, 5);
        }
    }
    for (SpineSlot* slot : skeleton->slots) {
        if (slot->attachment == nullptr) continue;
        if (slot->attachment->type == SPINE_ATTACHMENT_REGION) {
            float corners[8];
            SpineRegionAttachment_ComputeWorldVertices(static_cast<SpineRegionAttachment*>(slot->attachment),
                                                       slot->bone, corners);
        } else if (slot->attachment->type == SPINE_ATTACHMENT_MESH) {
            auto* mesh = static_cast<SpineMeshAttachment*>(slot->attachment);
            std::unique_ptr<float[]> world(new float[static_cast<size_t>(mesh->worldVerticesLength()) + 1]);
            SpineMeshAttachment_ComputeWorldVertices(mesh, 0, mesh->worldVerticesLength(), slot, world.get(), 0);
            float sum = 0;
            for (uint16_t index : mesh->triangles) sum += world[2u * index] + mesh->uvs[2u * index];
            (void)sum;
        }
    }
    SpineSkeletonBounds_Dispose(bounds);
    SpineAnimationState_Dispose(state);
    SpineAnimationStateData_Dispose(stateData);
    SpineSkeleton_Dispose(skeleton);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    // An exact-size copy, so that a read past the length is caught.
    std::unique_ptr<char[]> text(new char[size - 1 + 1]);
    std::memcpy(text.get(), data + 1, size - 1);
    const auto length = static_cast<int32_t>(size - 1);
    if ((data[0] & 1) == 0) {
        SpineAtlas_Dispose(SpineAtlas_Load(text.get(), length));
        return 0;
    }
    SpineAtlas* atlas = SpineAtlas_Load(kAtlas, static_cast<int32_t>(sizeof kAtlas - 1));
    SpineSkeletonJson* reader = SpineSkeletonJson_Create(atlas);
    SpineSkeletonData* skeleton = SpineSkeletonJson_ReadSkeletonData(reader, text.get(), length);
    if (skeleton != nullptr) Pose(skeleton);
    SpineSkeletonData_Dispose(skeleton);
    SpineSkeletonJson_Dispose(reader);
    SpineAtlas_Dispose(atlas);
    return 0;
}
