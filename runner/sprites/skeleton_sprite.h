#pragma once
// Skeleton sprites (kind 2): the shared resource of one sprite (atlas,
// skeleton data, reader) and the posed state of one skeleton. Frames are
// mapped to animation time; keyed animation events reach the game as maps
// in other event 59, and other event 58 runs before each pose's world
// transforms.

#include <cstdint>

#include "platform/skeleton/skeleton_kit.h"

class CInstance;
class CSprite;

// The runner-wide values of the skeleton sprites.
struct SkeletonState {
    // The PNG image that the page-texture hook gives every page of the atlas
    // being read from the game data; a null pointer: pages name image files.
    struct PendingImage {
        const uint8_t* bytes = nullptr;
        int32_t length = 0, width = 0, height = 0;
    } pendingImage;
    // Atlas disposal frees page textures only while this is set.
    bool releaseTextures = false;
    // The map of the animation event being performed, -1 otherwise.
    int32_t eventData = -1;
    // The instance being drawn or collision-tested; null otherwise.
    CInstance* currentSpriteInstance = nullptr;
    // Installs the kit's hooks (idempotent).
    void Reset();
};
extern SkeletonState g_SkeletonState;
inline SkeletonState::PendingImage& SkeletonAtlas_PendingImage = g_SkeletonState.pendingImage;
inline bool& SkeletonAtlas_ReleaseTextures = g_SkeletonState.releaseTextures;
inline CInstance*& CurrentSpriteInstance = g_SkeletonState.currentSpriteInstance;

// The kit's hooks.
void SkeletonAtlas_CreatePageTexture(SpineAtlasPage* page, const char* name);
void SpineSkeletonJson_SetError(SpineSkeletonJson* reader, json_object* root, const char* first, const char* second);
// Installs the hooks in the kit and turns y-down on (every pose, collision
// queries included, is taken with y pointing down the screen).
void Skeleton_InstallKitHooks();

// The key byte that scrambles byte i of each stored text (XOR).
inline uint8_t Skeleton_KeyByte(uint32_t i) { return static_cast<uint8_t>(0xA7u + 13u * i + (i >> 8)); }

// The skeleton frame rate: frames per second that map frames to time.
int32_t Skeleton_FrameRate();

class CSkeletonSprite {
public:
    SpineSkeletonJson* m_pJson = nullptr;
    SpineSkeletonData* m_pSkeletonData = nullptr;
    SpineAtlas* m_pAtlas = nullptr;

    // From an SPRT payload: texts at payload + 24, scrambled, unscrambled here
    // in place; the image follows them.
    void LoadFromData(uint8_t* payload, int32_t jsonLength, int32_t atlasLength, int32_t imageLength, int32_t width,
                      int32_t height);
    // From "<base>.json" and "<base>.atlas" beside the path.
    void LoadFromFile(const char* path);
    bool LoadTextFiles(const char* base, const char* folder);
    // Disposes the data, the reader and the atlas (with its page textures).
    void Free();
};

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(CSkeletonSprite* sprite);
    CSkeletonInstance() = default;
    ~CSkeletonInstance() { Free(); }
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    void Init(SpineSkeletonData* data);
    void CopyFrom(const CSkeletonInstance* source);
    void Free();
    void Update(int32_t frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance);

    int32_t GetAnimationFrames() const;
    int32_t GetAnimationFramesByName(const char* name) const;
    float GetTrackFrame(int32_t track) const;
    void SetTrackFrame(int32_t track, float frame);
    void SetAnimation(const char* name);
    void SetSkin(const char* name);
    const char* GetTrackAnimationName(int32_t track) const;
    void SetAttachment(const char* slot, const char* name, bool runtimeOnly);
    const char* FindAttachmentName(const char* slot, const char* name) const;
    void CreateSpriteAttachment(const char* name, const CSprite* sprite, int32_t frame, float x, float y, float xscale,
                                float yscale, float rotation);
    void AddRuntimeAttachment(const char* name, const char* pageName, int32_t texture, int32_t width, int32_t height,
                              float u, float v, float u2, float v2, float x, float y, float xscale, float yscale,
                              float rotation);
    void CopyRuntimeAttachment(const SpineRegionAttachment* attachment, const SpineAtlas* atlas);

    int32_t m_Frame = 0;
    bool m_DrawBounds = false;
    bool m_PoseDirty = false;
    float m_BaseXScale = 1.0f, m_BaseYScale = 1.0f;
    int32_t m_RuntimeCount = 0;
    SpineRegionAttachment** m_ppRuntimeAttachments = nullptr;
    SpineAtlas** m_ppRuntimeAtlases = nullptr;
    SpineSkeleton* m_pSkeleton = nullptr;
    SpineSkeletonBounds* m_pBounds = nullptr;
    SpineAnimation* m_pCurrentAnimation = nullptr;
    SpineAnimationState* m_pAnimationState = nullptr;
    SpineAnimationStateData* m_pAnimationStateData = nullptr;
    SpineSkeletonData* m_pSkeletonData = nullptr;
};

// The frames of an animation at the current frame rate.
int32_t Skeleton_AnimationFrames(const SpineAnimation* animation);
void Skeleton_AnimationListener(SpineAnimationState* state, int32_t track, int32_t type, SpineEvent* event,
                                int32_t loopCount);
void Skeleton_PostAnimationEvent(int32_t track, int32_t type, SpineEvent* event);
