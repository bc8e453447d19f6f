#pragma once
// Skeleton sprites (kind 2): the shared resource of one sprite (atlas,
// skeleton data, reader) and the posed state of one skeleton. Frames are
// mapped to animation time; keyed animation events reach the game as maps
// in other event 59, and other event 58 runs before each pose's world
// transforms.

#include <cstdint>
#include <vector>

#include "runner/assets/skeleton/skeleton_kit.h"

class CInstance;
class CSprite;
class CSkeletonInstance;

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
    // The instance being drawn or collision-tested; null otherwise.
    CInstance* currentSpriteInstance = nullptr;
    // Skeleton code running (SkeletonBusy scopes), and the states dropped
    // meanwhile, deleted when the last scope ends.
    int32_t busy = 0;
    std::vector<CSkeletonInstance*> retired;
    // Deletes the retired states; installs the kit's hooks (idempotent).
    void Reset();
};
extern SkeletonState g_SkeletonState;
inline SkeletonState::PendingImage& SkeletonAtlas_PendingImage = g_SkeletonState.pendingImage;
inline bool& SkeletonAtlas_ReleaseTextures = g_SkeletonState.releaseTextures;
inline CInstance*& CurrentSpriteInstance = g_SkeletonState.currentSpriteInstance;

// Game code that a pose runs (Animation Update, animation events) may drop
// the very state being posed, drawn or tested, by giving its instance
// another sprite: while a scope of this is open, dropped states stay alive.
class SkeletonBusy {
public:
    SkeletonBusy();
    ~SkeletonBusy();
    SkeletonBusy(const SkeletonBusy&) = delete;
    SkeletonBusy& operator=(const SkeletonBusy&) = delete;
};
// Deletes a state that its instance let go of, at once or, while skeleton
// code runs, when the last SkeletonBusy scope ends.
void Skeleton_Retire(CSkeletonInstance* state);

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

    // Drawing. Names may be null (none given); the colour is a script colour
    // (red in the low byte), alpha 0 to 1, angles in degrees.
    // The sprite draw of a skeleton frame: the state of the instance being
    // drawn when there is one (its Animation Update event runs), else a
    // temporary state.
    void DrawFrame(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha);
    // A given instance with skeleton state keeps the animation and skin set
    // here; otherwise a temporary state is drawn.
    void Draw(const char* animation, const char* skin, int32_t frame, float x, float y, float xscale, float yscale,
              float angle, uint32_t colour, float alpha, CInstance* instance);
    void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale, float yscale,
                  float angle, uint32_t colour, float alpha);
    void DrawInstance(const CSkeletonInstance* source, const char* animation, const char* skin, float frame, float x,
                      float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    // Outlines the bounds of the posed skeleton in the draw colour.
    void DrawCollision(const char* animation, int32_t frame, float x, float y, float xscale, float yscale,
                       float angle);

    // Appends the names (texts) of the animations or skins, in data order;
    // the slots as one new map each ("name", "bone", "attachment").
    void ListAnimations(int32_t list) const;
    void ListSkins(int32_t list) const;
    void ListSlots(int32_t list) const;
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

    // Collision queries: each poses the skeleton (without an instance: no
    // Animation Update) and tests its bounding polygons.
    bool GetBoundingBox(int32_t box[4], int32_t frame, float x, float y, float xscale, float yscale, float angle);
    bool CollideSkeleton(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                         CSkeletonInstance* other, int32_t otherFrame, float otherX, float otherY, float otherXScale,
                         float otherYScale, float otherAngle);
    bool CollideSpriteMask(int32_t frame, float x, float y, float xscale, float yscale, float angle, CSprite* other,
                           const int32_t otherBox[4], int32_t otherFrame, float otherX, float otherY,
                           float otherXScale, float otherYScale, float otherAngle);
    bool CollideRectangle(int32_t frame, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                          float x2, float y2);
    bool CollideEllipse(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                        const int32_t rect[4]);
    // The point and segment tests on the bounds of the last pose.
    bool BoundsContain(float x, float y) const;
    bool BoundsCrossSegment(float x1, float y1, float x2, float y2) const;

    // Bone values through a ds_map (by index): false when the bone or the map
    // does not exist.
    bool GetBoneData(const char* bone, int32_t map);
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const char* bone, int32_t map);
    bool SetBoneState(const char* bone, int32_t map);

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

// The posed skeleton's attachments into the vertex batch, coloured by the
// skeleton, slot and given colour; the bounds' box and polygons as lines in
// the draw colour.
void Skeleton_Draw(const SpineSkeleton* skeleton, uint32_t colour, float alpha);
void SkeletonBounds_Draw(const SpineSkeletonBounds* bounds);
