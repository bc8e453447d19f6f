#pragma once
// The skeleton kit: reads texture atlases and skeleton descriptions, poses
// skeletons from their animations and answers hit tests on their bounding
// polygons. It knows nothing of the runner: page textures, their release and
// reading errors go through hooks that the user of the kit installs.
//
// Atlas text (lines; blank lines and lines starting with '#' are skipped):
//   page NAME WIDTH HEIGHT           starts a page (the size may be replaced
//                                    by the page-texture hook)
//   region NAME X Y WIDTH HEIGHT [rotate]
//                                    a region of the last page, in pixels
// Names hold no spaces. Anything else makes the atlas unreadable.
//
// Skeleton text (JSON):
//   { "bones": [ {"name", "parent"?, "length"?, "x"?, "y"?, "rotation"?,
//                 "scaleX"?, "scaleY"?} ... ]      parents come first
//     "slots": [ {"name", "bone", "attachment"?, "color"?: [r, g, b, a]} ... ]
//     "skins": [ {"name", "attachments": [ {"slot", "name", "type"?, ...} ]} ]
//         type "region" (default): "path"?, "x", "y", "rotation", "scaleX",
//             "scaleY", "width", "height"
//         type "boundingbox": "vertices": [x, y, ...] in the bone's space
//         type "mesh": "path"?, "vertices": [x, y, ...], "uvs": [u, v, ...]
//             (0..1 across the region), "triangles": [i, ...]
//     "events": [ {"name", "int"?, "float"?, "string"?} ... ]
//     "animations": [ {"name",
//         "bones": [ {"bone", "type": "rotate"|"translate"|"scale",
//                     "keys": [[time, value(s)...] ...]} ],
//         "slots": [ {"slot", "type": "attachment"|"color",
//                     "keys": [[time, name or null] | [time, r, g, b, a]]} ],
//         "events": [ {"time", "name", "int"?, "float"?, "string"?} ] } ] }
// The skin named "default" is the default skin. An animation lasts until its
// last key. Rotation keys add to the setup rotation, translation keys to the
// setup position; scale keys multiply the setup scale.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct json_object;

// ---------------------------------------------------------------------------
// Atlas

struct SpineAtlasPage {
    std::string name;
    int32_t texture = -1;  // set by the page-texture hook; -1: none
    int32_t width = 0, height = 0;
    SpineAtlasPage* next = nullptr;
};

struct SpineAtlasRegion {
    std::string name;
    int32_t x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 0, v2 = 0;
    int32_t originalWidth = 0, originalHeight = 0;
    float offsetX = 0, offsetY = 0;
    bool rotate = false;
    int32_t index = -1;
    SpineAtlasPage* page = nullptr;
    SpineAtlasRegion* next = nullptr;
};

struct SpineAtlas {
    SpineAtlasPage* pages = nullptr;
    SpineAtlasRegion* regions = nullptr;
    // The regions by name (the first of a name), as the reader lists them;
    // an atlas put together by hand has none and is searched in order.
    std::unordered_map<std::string, SpineAtlasRegion*> regionsByName;
};

// Reads an atlas from text of that length (never past it); null when the
// text is malformed. The page-texture hook is called once per page.
SpineAtlas* SpineAtlas_Load(const char* text, int32_t length);
// Frees pages and regions; each page with a texture goes to the release hook.
void SpineAtlas_Dispose(SpineAtlas* atlas);
SpineAtlasRegion* SpineAtlas_FindRegion(const SpineAtlas* atlas, const char* name);
// A page with that name and no texture, not linked into any atlas.
SpineAtlasPage* SpineAtlasPage_Create(const char* name);

// ---------------------------------------------------------------------------
// Skeleton data

struct SpineBoneData {
    std::string name;
    SpineBoneData* parent = nullptr;
    int32_t index = 0;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

struct SpineSlotData {
    std::string name;
    int32_t index = 0;  // in the skeleton data's slots
    SpineBoneData* boneData = nullptr;
    std::string attachmentName;  // empty: none
    bool hasAttachmentName = false;
    float r = 1, g = 1, b = 1, a = 1;
};

enum SpineAttachmentType : int32_t {
    SPINE_ATTACHMENT_REGION = 0,
    SPINE_ATTACHMENT_BOUNDING_BOX = 1,
    SPINE_ATTACHMENT_MESH = 2,
};

struct SpineAttachment {
    explicit SpineAttachment(SpineAttachmentType t) : type(t) {}
    virtual ~SpineAttachment() = default;
    std::string name;
    SpineAttachmentType type;
};

struct SpineRegionAttachment : SpineAttachment {
    SpineRegionAttachment() : SpineAttachment(SPINE_ATTACHMENT_REGION) {}
    std::string path;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 0, height = 0;
    SpineAtlasRegion* region = nullptr;
    float offset[8] = {};
    float uvs[8] = {};
};

struct SpineBoundingBoxAttachment : SpineAttachment {
    SpineBoundingBoxAttachment() : SpineAttachment(SPINE_ATTACHMENT_BOUNDING_BOX) {}
    std::vector<float> vertices;
};

struct SpineMeshAttachment : SpineAttachment {
    SpineMeshAttachment() : SpineAttachment(SPINE_ATTACHMENT_MESH) {}
    std::string path;
    SpineAtlasRegion* region = nullptr;
    std::vector<float> vertices;   // x, y pairs in the bone's space
    std::vector<float> regionUVs;  // 0..1 across the region
    std::vector<float> uvs;        // in the page
    std::vector<uint16_t> triangles;
    int32_t verticesCount() const { return static_cast<int32_t>(vertices.size()); }
    int32_t worldVerticesLength() const { return static_cast<int32_t>(vertices.size()); }
};

void SpineAttachment_Dispose(SpineAttachment* attachment);

struct SpineSkinEntry {
    int32_t slotIndex;
    std::string name;
    SpineAttachment* attachment;  // owned by the skin
};

struct SpineSkin {
    std::string name;
    std::vector<SpineSkinEntry> entries;
    // The entries by slot index and name (the first of a pair), kept by
    // SpineSkin_AddEntry.
    std::unordered_map<std::string, size_t> entryIndex;
    ~SpineSkin();
};
// Appends an entry; the skin owns the attachment from then on.
void SpineSkin_AddEntry(SpineSkin* skin, int32_t slotIndex, const std::string& name, SpineAttachment* attachment);
SpineAttachment* SpineSkin_GetAttachment(const SpineSkin* skin, int32_t slotIndex, const char* name);

struct SpineEventData {
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct SpineEvent {
    SpineEventData* data = nullptr;
    float time = 0;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    bool hasString = false;
};

enum SpineTimelineType : int32_t { SPINE_ROTATE, SPINE_TRANSLATE, SPINE_SCALE, SPINE_ATTACHMENT, SPINE_COLOR };

struct SpineTimeline {
    SpineTimelineType type;
    int32_t index;  // bone or slot
    // time, then 1 (rotate), 2 (translate, scale) or 4 (colour) values
    std::vector<float> frames;
    int32_t stride;
    std::vector<std::string> names;  // attachment keys
    std::vector<bool> hasName;
};

struct SpineAnimation {
    std::string name;
    float duration = 0;
    std::vector<SpineTimeline> timelines;
    std::vector<SpineEvent> events;  // in time order
};

struct SpineSkeletonData {
    std::vector<SpineBoneData*> bones;
    std::vector<SpineSlotData*> slots;
    std::vector<SpineSkin*> skins;
    SpineSkin* defaultSkin = nullptr;
    std::vector<SpineEventData*> events;
    std::vector<SpineAnimation*> animations;
    // Bones and slots by name, and events by name (the last of a name), as
    // the reader adds them: a skeleton of many bones is read in time in
    // proportion to its size.
    std::unordered_map<std::string, int32_t> bonesByName, slotsByName, eventsByName;
    int32_t slotsCount() const { return static_cast<int32_t>(slots.size()); }
    int32_t skinsCount() const { return static_cast<int32_t>(skins.size()); }
    int32_t animationsCount() const { return static_cast<int32_t>(animations.size()); }
};

void SpineSkeletonData_Dispose(SpineSkeletonData* data);
SpineAnimation* SpineSkeletonData_FindAnimation(const SpineSkeletonData* data, const char* name);
SpineSkin* SpineSkeletonData_FindSkin(const SpineSkeletonData* data, const char* name);
SpineBoneData* SpineSkeletonData_FindBone(const SpineSkeletonData* data, const char* name);
// The slot's index in the data, -1 when there is none of that name.
int32_t SpineSkeletonData_FindSlotIndex(const SpineSkeletonData* data, const char* name);

// ---------------------------------------------------------------------------
// Attachment loader and skeleton reader

struct SpineAtlasAttachmentLoader {
    SpineAtlas* atlas = nullptr;
    std::string error1, error2;  // set when a region is missing
};
SpineAtlasAttachmentLoader* SpineAtlasAttachmentLoader_Create(SpineAtlas* atlas);
void SpineAtlasAttachmentLoader_Dispose(SpineAtlasAttachmentLoader* loader);
// An attachment of that type bound to the region named by path; null (and
// the two error texts set) when the atlas has no such region.
SpineAttachment* SpineAtlasAttachmentLoader_CreateAttachment(SpineAtlasAttachmentLoader* loader, SpineSkin* skin,
                                                             SpineAttachmentType type, const char* name,
                                                             const char* path);

struct SpineSkeletonJson {
    float scale = 1;
    SpineAtlasAttachmentLoader* loader = nullptr;
    bool ownsLoader = false;
    char* error = nullptr;  // malloc'd; the last reading error
};
SpineSkeletonJson* SpineSkeletonJson_Create(SpineAtlas* atlas);
void SpineSkeletonJson_Dispose(SpineSkeletonJson* reader);
// Reads skeleton data from text of that length (never past it); null after
// the error setter ran.
SpineSkeletonData* SpineSkeletonJson_ReadSkeletonData(SpineSkeletonJson* reader, const char* text, int32_t length);
// Replaces the reader's error text with a copy of the message.
void SpineSkeletonJson_StoreError(SpineSkeletonJson* reader, const char* message);

// ---------------------------------------------------------------------------
// Skeletons

struct SpineBone {
    SpineBoneData* data = nullptr;
    SpineBone* parent = nullptr;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    float appliedRotation = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    float worldSignX = 1, worldSignY = 1;
};

struct SpineSkeleton;

struct SpineSlot {
    SpineSlotData* data = nullptr;
    SpineBone* bone = nullptr;
    SpineSkeleton* skeleton = nullptr;
    float r = 1, g = 1, b = 1, a = 1;
    SpineAttachment* attachment = nullptr;
    float attachmentTime = 0;
    int32_t deformCount = 0;
};

struct SpineSkeleton {
    SpineSkeletonData* data = nullptr;
    std::vector<SpineBone*> bones;
    SpineBone* root = nullptr;
    std::vector<SpineSlot*> slots;
    std::vector<SpineSlot*> drawOrder;
    SpineSkin* skin = nullptr;
    float r = 1, g = 1, b = 1, a = 1;
    float time = 0;
    bool flipX = false, flipY = false;
    float x = 0, y = 0;
    int32_t slotsCount() const { return static_cast<int32_t>(slots.size()); }
};

SpineSkeleton* SpineSkeleton_Create(SpineSkeletonData* data);
void SpineSkeleton_Dispose(SpineSkeleton* skeleton);
void SpineSkeleton_UpdateWorldTransform(SpineSkeleton* skeleton);
void SpineSkeleton_SetToSetupPose(SpineSkeleton* skeleton);
void SpineSkeleton_SetBonesToSetupPose(SpineSkeleton* skeleton);
void SpineSkeleton_SetSlotsToSetupPose(SpineSkeleton* skeleton);
void SpineSlot_SetToSetupPose(SpineSlot* slot);
void SpineSlot_SetAttachment(SpineSlot* slot, SpineAttachment* attachment);
// Attaches the skin: slots whose attachment came from the old skin take the
// new skin's attachment of the same name; without an old skin, every slot's
// setup attachment from the new one.
void SpineSkeleton_SetSkin(SpineSkeleton* skeleton, SpineSkin* skin);
SpineBone* SpineSkeleton_FindBone(const SpineSkeleton* skeleton, const char* name);
SpineSlot* SpineSkeleton_FindSlot(const SpineSkeleton* skeleton, const char* name);
int32_t SpineSkeleton_FindSlotIndex(const SpineSkeleton* skeleton, const char* name);
// The named attachment of the slot: the skeleton's skin, then the default.
SpineAttachment* SpineSkeleton_GetAttachment(const SpineSkeleton* skeleton, int32_t slotIndex, const char* name);

// While on, world transforms put y down the screen. Off at start.
void Spine_SetYDown(bool on);
bool Spine_YDown();

// ---------------------------------------------------------------------------
// Animation state

struct SpineAnimationStateData {
    SpineSkeletonData* skeletonData = nullptr;
    float defaultMix = 0;
    struct Mix {
        SpineAnimation* from;
        SpineAnimation* to;
        float duration;
    };
    std::vector<Mix> mixes;
};
SpineAnimationStateData* SpineAnimationStateData_Create(SpineSkeletonData* data);
void SpineAnimationStateData_Dispose(SpineAnimationStateData* data);
void SpineAnimationStateData_SetMix(SpineAnimationStateData* data, SpineAnimation* from, SpineAnimation* to,
                                    float duration);
float SpineAnimationStateData_GetMix(const SpineAnimationStateData* data, const SpineAnimation* from,
                                     const SpineAnimation* to);

struct SpineTrackEntry {
    SpineAnimation* animation = nullptr;
    float time = 0, lastTime = -1;
    bool loop = true;
    SpineTrackEntry* previous = nullptr;  // the entry being mixed out
    float mixTime = 0, mixDuration = 0;
};

enum SpineEventType : int32_t { SPINE_EVENT_START = 0, SPINE_EVENT_END = 1, SPINE_EVENT_COMPLETE = 2, SPINE_EVENT_EVENT = 3 };

struct SpineAnimationState;
using SpineAnimationStateListener = void (*)(SpineAnimationState* state, int32_t trackIndex, int32_t type,
                                             SpineEvent* event, int32_t loopCount);

struct SpineAnimationState {
    SpineAnimationStateData* data = nullptr;
    SpineAnimationStateListener listener = nullptr;
    void* rendererObject = nullptr;
    std::vector<SpineTrackEntry*> tracks;
    int32_t tracksCount() const { return static_cast<int32_t>(tracks.size()); }
};
SpineAnimationState* SpineAnimationState_Create(SpineAnimationStateData* data);
void SpineAnimationState_Dispose(SpineAnimationState* state);
SpineTrackEntry* SpineAnimationState_SetAnimation(SpineAnimationState* state, int32_t track, SpineAnimation* animation,
                                                  bool loop);
void SpineAnimationState_ClearTrack(SpineAnimationState* state, int32_t track);
// Moves every track's time on (backwards for negative seconds).
void SpineAnimationState_Update(SpineAnimationState* state, float seconds);
// Applies the tracks in order; keyed events between each track's last
// applied time and its time reach the listener (forwards only).
void SpineAnimationState_Apply(SpineAnimationState* state, SpineSkeleton* skeleton);

// ---------------------------------------------------------------------------
// Bounds and world vertices

struct SpinePolygon {
    std::vector<float> vertices;
    int32_t count = 0;  // floats in use
};

struct SpineSkeletonBounds {
    std::vector<SpinePolygon> polygons;
    std::vector<SpineBoundingBoxAttachment*> boxes;
    int32_t count = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};
SpineSkeletonBounds* SpineSkeletonBounds_Create();
void SpineSkeletonBounds_Dispose(SpineSkeletonBounds* bounds);
// Polygons of every slot's visible bounding box, and their box.
void SpineSkeletonBounds_Update(SpineSkeletonBounds* bounds, SpineSkeleton* skeleton);
SpineBoundingBoxAttachment* SpineSkeletonBounds_ContainsPoint(const SpineSkeletonBounds* bounds, float x, float y);
SpineBoundingBoxAttachment* SpineSkeletonBounds_IntersectsSegment(const SpineSkeletonBounds* bounds, float x1, float y1,
                                                                  float x2, float y2);

void SpineRegionAttachment_UpdateOffset(SpineRegionAttachment* attachment);
// Binds the region: UVs and untrimmed size.
void SpineRegionAttachment_SetRegion(SpineRegionAttachment* attachment, SpineAtlasRegion* region);
void SpineRegionAttachment_ComputeWorldVertices(const SpineRegionAttachment* attachment, const SpineBone* bone,
                                                float* out);
void SpineMeshAttachment_UpdateUVs(SpineMeshAttachment* mesh);
void SpineMeshAttachment_ComputeWorldVertices(const SpineMeshAttachment* mesh, int32_t start, int32_t count,
                                              const SpineSlot* slot, float* out, int32_t offset);

// ---------------------------------------------------------------------------
// Hooks

struct SpineKitHooks {
    // Gives the page a texture and may replace its size.
    void (*createPageTexture)(SpineAtlasPage* page, const char* name) = nullptr;
    // Called for each page that holds a texture when its atlas is disposed.
    void (*releasePageTexture)(SpineAtlasPage* page) = nullptr;
    // Reports a reading error; must store it in the reader (StoreError).
    // Without it the kit stores the two texts joined.
    void (*setError)(SpineSkeletonJson* reader, json_object* root, const char* first, const char* second) = nullptr;
};
void Spine_SetHooks(const SpineKitHooks& hooks);
