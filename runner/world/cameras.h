#pragma once
// Cameras: the view and projection through which a room view is drawn, the
// rectangle of the room it shows and how it follows an instance, kept by one
// manager that names each camera by an id. In new-format games every room
// view has a camera of its own; legacy games draw their views without
// script-visible cameras.
//
// Matrices are 16 floats, row-major, used with row vectors.

#include <cstdint>
#include <memory>
#include <vector>

class CInstance;
class IBuffer;
struct CView;

class CCamera {
public:
    int32_t m_id = -1;
    float m_proj[16];
    float m_view[16];
    float m_viewProj[16] = {};
    float m_invProj[16];
    float m_invView[16];
    float m_invViewProj[16] = {};
    float m_viewX = 0, m_viewY = 0, m_viewWidth = 0, m_viewHeight = 0;
    // Below 0: no limit on how far the view moves per update.
    float m_speedX = 0, m_speedY = 0;
    float m_borderX = 0, m_borderY = 0;
    float m_angle = 0;  // degrees
    // An object index (0 to 99999) or an instance id (above); -1 for none.
    int32_t m_target = -1;
    int32_t m_beginScript = -1, m_endScript = -1, m_updateScript = -1;
    // The projection and view look straight down the z axis with an
    // orthographic projection.
    bool orthographic = true;
    // The view rectangle or angle changed: the matrices must be built again.
    bool m_rebuild = false;

    CCamera();

    // Store a matrix with its inverse, recompute the view-projection and its
    // inverse and the orthographic flag. False when the view-projection has
    // no inverse (a singular matrix leaves its inverse as it was).
    bool SetViewMat(const float* matrix);
    bool SetProjMat(const float* matrix);
    // The orthographic and perspective views of the rectangle around (cx, cy).
    void BuildOrthoView(float cx, float cy);
    void BuildPerspectiveView(float cx, float cy);
    void UpdateOrthoFlag();
    // A projection whose element (2,3) is not 0 is rebuilt as a perspective.
    bool IsPerspective() const { return m_proj[11] != 0.0f; }
    // Rebuilds around the centre of the view rectangle, by the projection's kind.
    void Rebuild();
    void CopyView(const CCamera& from);
    // Makes the camera the drawing's view: the view area and rectangle, and
    // the back end's view and projection matrices.
    void Apply();
    // Runs the update script, or follows the target; then rebuilds when asked.
    void Update();
    void RunScript(int32_t script);
    void Serialise(IBuffer* buffer) const;
    // False, with the buffer's rest unread, when the buffer ends early.
    bool Deserialise(IBuffer* buffer);
};

constexpr int32_t kCameraActiveSlots = 9;

struct CameraManagerRecord {
    int32_t nextId = 0;
    // The camera the room drawing is drawing with, or none; not owned.
    CCamera* currentCamera = nullptr;
    // The bare instance camera scripts run as; made at a room start.
    CInstance* scriptInstance = nullptr;
    // In ascending id order.
    std::vector<std::unique_ptr<CCamera>> cameras;
    int32_t lastHit = 0;
    // Slot 0 the default camera, slots 1-8 the cameras of the current room's
    // views 0-7.
    CCamera* active[kCameraActiveSlots] = {};
    int32_t defaultId = -1;
    // Array entries looked at by lookups that missed the active slots and the
    // last hit (for the lookup's tests).
    int64_t lookupProbes = 0;

    void Reset();
};
extern CameraManagerRecord g_CameraManager;

void CameraManager_Init();
// Frees every camera and the camera-script instance and empties the slots.
void CameraManager_Clear();
CCamera* CameraManager_CreateCamera();
// Appends a camera under id, or under the next id for -1.
void CameraManager_AddCamera(std::unique_ptr<CCamera> camera, int32_t id);
// A camera of a room's view: its rectangle, speeds, borders and target,
// looking straight down at the rectangle's centre.
CCamera* CameraManager_CreateFromView(const CView* view);
// A copy of camera id under a new id; none when id names no camera.
CCamera* CameraManager_CloneCamera(int32_t id);
void CameraManager_DestroyCamera(int32_t id);
CCamera* CameraManager_GetCamera(int32_t id);
int32_t CameraManager_GetIndex(int32_t id);
// Slot 0 the default camera, slots 1-8 the current room's view cameras.
void CameraManager_RefreshActive();
// A game start: the manager cleared and a fresh default camera.
void CameraManager_StartGame();
// A room start: the camera-script instance when missing, and the slots.
void CameraManager_RoomStart();
void CameraManager_Save(IBuffer* buffer);
// A load: every camera destroyed, the saved ones (null entries skipped)
// taken under their ids, and new ids starting past the largest of them.
void CameraManager_Load(std::vector<std::unique_ptr<CCamera>> saved);

// One axis of following: the view start that keeps position p at least
// border from the view's edges, inside the room (a view larger than the room
// starts before it), moved at most speed (below 0: no limit).
float View_FollowStart(float start, float size, float border, float speed, float p, float roomSize);
// The instance a view or camera target names (an object's first instance,
// or an instance id above 99999) that is neither destroyed nor deactivated.
CInstance* View_FollowedInstance(int32_t target);

// The camera and view builtins.
void Camera_RegisterFunctions();
