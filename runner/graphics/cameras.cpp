/*
 * Keeps the game's cameras and turns them into the matrices and view rectangle that drawing uses.
 * A global manager record owns the cameras in a list ordered by id and holds borrowed pointers to
 * the default camera, the room's view cameras and the current one. Update moves a camera, by its
 * script or by following an instance, the rectangle is rebuilt into view and projection matrices,
 * and Apply hands those to the graphics layer. StartGame makes the default camera; RoomStart then
 * fills the slots and makes the instance camera scripts can run as. Save writes the list to a
 * buffer, and Load takes over cameras read back.
 */
#include "runner/graphics/cameras.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/core/events.h"
#include "runner/core/game_header.h"
#include "runner/core/instance.h"
#include "runner/core/object_base.h"
#include "runner/core/objects.h"
#include "runner/data/buffer.h"
#include "runner/foundation/matrix.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/saturate.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/view_state.h"
#include "runner/interpreter/scripts.h"
#include "runner/rooms/current_room.h"
#include "runner/rooms/room.h"

// The camera list owns the cameras; currentCamera and the active slots only point into it, so code
// that removes a camera must also clear or refresh them.
CameraManagerRecord g_CameraManager;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29577951f;
// Instance ids start above the highest object index.
constexpr int32_t kLowestInstanceId = 100000;

// Stores m and its inverse; a singular m is its own stand-in inverse.
bool StoreWithInverse(float* matrix, float* inverse, const float* m)
{
    std::memcpy(matrix, m, 64);
    std::memcpy(inverse, m, 64);
    // The inversion works in place on the second copy, and its result tells the caller whether m
    // could be inverted.
    return Matrix_Invert(inverse);
}

void LookDown(float* view, float cx, float cy, float distance, float angle)
{
    // Angle 0 gives the up vector (0, 1, 0) and angle 90 gives (-1, 0, 0). The angle only rolls
    // the camera about z, so it still looks straight along that axis.
    const float a = -angle * kDegToRad;
    const float eye[3] = {cx, cy, -distance};
    const float at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    Matrix_BuildLookAt(view, eye, at, up);
}

// The instance a target names that is neither destroyed nor deactivated.
CInstance* FollowedInstance(int32_t target)
{
    auto usable = [](CInstance* i) { return i != nullptr && !i->m_bMarked && !i->m_bDeactivated; };
    if (target >= kLowestInstanceId) {
        CInstance* i = Instance_FindById(target);
        return usable(i) ? i : nullptr;
    }
    // Below the lowest instance id the target is an object index, and the first usable instance in
    // the object's list is followed.
    CObject* object = Object_Lookup(target);
    if (object == nullptr) return nullptr;
    for (auto* node = object->m_Instances.m_pFirst; node != nullptr; node = node->next)
        if (usable(node->element)) return node->element;
    return nullptr;
}

} // namespace

// Works along one axis, so Update calls it for x and again for y. With start 100, size 640, border
// 100, p 700 and a room of 1000, p + border is 800, past the view's end at 740, so wanted becomes
// 160; a speed of 5 then allows only 105.
float View_FollowStart(float start, float size, float border, float speed, float p, float roomSize)
{
    float wanted = start;
    // Borders that meet in the middle leave no zone in which p could move freely, so the view
    // centres on it.
    if (size <= 2.0f * border) wanted = p - size / 2.0f;
    else if (start > p - border) wanted = p - border;
    else if (p + border > start + size) wanted = p + border - size;
    if (wanted < 0.0f) wanted = 0.0f;
    // Applied after the limit at 0, so the far edge wins: a view of 640 in a room of 320 starts at
    // -320.
    if (wanted + size > roomSize) wanted = roomSize - size;
    // A negative speed means no limit, and 0 holds the view still. The limit comes last, so a view
    // outside the room also returns only step by step.
    if (speed >= 0.0f && std::fabs(wanted - start) > speed) wanted = wanted > start ? start + speed : start - speed;
    return wanted;
}

CInstance* View_FollowedInstance(int32_t target) { return FollowedInstance(target); }

CCamera::CCamera()
{
    // The identity is its own inverse, so each matrix agrees with its inverse from the start.
    std::memcpy(m_proj, kMatrixIdentity, 64);
    std::memcpy(m_view, kMatrixIdentity, 64);
    std::memcpy(m_invProj, kMatrixIdentity, 64);
    std::memcpy(m_invView, kMatrixIdentity, 64);
}

// The result speaks of the product of the new view and the stored projection, not of the view
// alone. Product, inverse and flag are renewed here and in SetProjMat, so the two can be called in
// either order.
bool CCamera::SetViewMat(const float* matrix)
{
    StoreWithInverse(m_view, m_invView, matrix);
    float product[16];
    Matrix_Multiply(product, m_view, m_proj);
    const bool invertible = StoreWithInverse(m_viewProj, m_invViewProj, product);
    UpdateOrthoFlag();
    return invertible;
}

bool CCamera::SetProjMat(const float* matrix)
{
    StoreWithInverse(m_proj, m_invProj, matrix);
    float product[16];
    Matrix_Multiply(product, m_view, m_proj);
    const bool invertible = StoreWithInverse(m_viewProj, m_invViewProj, product);
    UpdateOrthoFlag();
    return invertible;
}

void CCamera::BuildOrthoView(float cx, float cy)
{
    float view[16], projection[16];
    // The eye stands 16000 before z 0 and the planes lie at 1 and 32000, so depths from z -15999
    // to 16000 are drawn.
    LookDown(view, cx, cy, 16000.0f, m_angle);
    Matrix_BuildOrtho(projection, m_viewWidth, m_viewHeight, 1.0f, 32000.0f);
    SetViewMat(view);
    SetProjMat(projection);
    // The matrices now match the rectangle; clearing the flag keeps Update and Apply from building
    // them again.
    m_rebuild = false;
}

void CCamera::BuildPerspectiveView(float cx, float cy)
{
    float view[16], projection[16];
    // The eye stands one view width from z 0. For a view of 640 x 480, a point 320 right of the
    // centre gives 2 x 320 / 640 = 1, the edge of the view, and one 240 below gives -2.667 x 240 /
    // 640 = -1.
    LookDown(view, cx, cy, m_viewWidth, m_angle);
    // A near plane one unit away under which the rectangle at z 0 fills the
    // view, y flipped. A zero side would make entries that are not numbers.
    if (m_viewWidth == 0.0f || m_viewHeight == 0.0f) {
        std::memcpy(projection, kMatrixIdentity, 64);
    } else {
        // Chosen so that depth 1 maps to 0 and depth 32000 to 1 after the division by depth.
        const float depth = 32000.0f / 31999.0f;
        const float p[16] = {2, 0, 0, 0, 0, -2.0f * m_viewWidth / m_viewHeight, 0, 0, 0, 0, depth, 1, 0, 0, -depth, 0};
        std::memcpy(projection, p, 64);
    }
    SetViewMat(view);
    SetProjMat(projection);
    m_rebuild = false;
}

void CCamera::UpdateOrthoFlag()
{
    const float* p = m_proj;
    const float* v = m_view;
    // These are the terms that would divide by depth, mix the axes or let x and y change the view
    // depth. The terms of a turn about z are not tested, so a rolled camera still counts as
    // orthographic.
    orthographic = p[11] == 0.0f && p[4] == 0.0f && p[8] == 0.0f && p[1] == 0.0f && p[9] == 0.0f && p[2] == 0.0f &&
                   p[6] == 0.0f && v[2] == 0.0f && v[6] == 0.0f;
}

void CCamera::Rebuild()
{
    const float cx = m_viewX + m_viewWidth / 2.0f, cy = m_viewY + m_viewHeight / 2.0f;
    if (IsPerspective()) BuildPerspectiveView(cx, cy);
    else BuildOrthoView(cx, cy);
}

// Takes over what the other camera shows; id, target, borders, speeds and scripts stay this
// camera's own.
void CCamera::CopyView(const CCamera& from)
{
    std::memcpy(m_proj, from.m_proj, 64);
    std::memcpy(m_view, from.m_view, 64);
    std::memcpy(m_viewProj, from.m_viewProj, 64);
    std::memcpy(m_invProj, from.m_invProj, 64);
    std::memcpy(m_invView, from.m_invView, 64);
    std::memcpy(m_invViewProj, from.m_invViewProj, 64);
    m_viewX = from.m_viewX;
    m_viewY = from.m_viewY;
    m_viewWidth = from.m_viewWidth;
    m_viewHeight = from.m_viewHeight;
    m_angle = from.m_angle;
}

void CCamera::Apply()
{
    // Everything below reads the matrices, so a pending rebuild has to come first.
    if (m_rebuild) Rebuild();
    if (IsPerspective()) {
        // The perspective case reports the whole room as the view area, or 1 x 1 when there is no
        // room.
        const float w = CurrentRoom != nullptr ? static_cast<float>(CurrentRoom->m_width) : 1.0f;
        const float h = CurrentRoom != nullptr ? static_cast<float>(CurrentRoom->m_height) : 1.0f;
        g_GraphicsView.Graphics_ViewArea = {0.0f, 0.0f, w, h, 0.0f};
        Graphics_SetViewRect(0.0f, 0.0f, w, h, 0.0f);
    } else {
        const float* inv = m_invViewProj;
        // Clip space is 2 units across, so twice the first two rows of the inverse are the view's
        // width and height as vectors in the room. An unrotated view 640 wide has 320 in inv[0],
        // which gives 640.
        const float wx = 2.0f * inv[0], wy = 2.0f * inv[1], wz = 2.0f * inv[2];
        const float ux = 2.0f * inv[4], uy = 2.0f * inv[5], uz = 2.0f * inv[6];
        const float w = std::sqrt(wx * wx + wy * wy + wz * wz);
        const float h = std::sqrt(ux * ux + uy * uy + uz * uz);
        // The inverse view's translation is the eye, which lies over the middle of the view.
        const float x = m_invView[12] - w / 2.0f, y = m_invView[13] - h / 2.0f;
        // Rounding can push the ratio just past 1, where acos is not a number, hence the clamp.
        // acos covers only 0 to 180, so the sign of ux picks the other half: a height vector of
        // (-480, 0) gives 90 and then 270.
        float angle = h > 0.0f ? std::acos(std::clamp(uy / h, -1.0f, 1.0f)) * kRadToDeg : 0.0f;
        if (ux < 0.0f) angle = 360.0f - angle;
        g_GraphicsView.Graphics_ViewArea = {x, y, w, h, angle};
        Graphics_SetViewRect(x, y, w, h, angle);
    }
    // Room y grows downwards: the projection is flipped in y.
    float projection[16];
    std::memcpy(projection, m_proj, 64);
    // Only the copy is flipped, so m_proj keeps matching its stored inverse and products.
    for (int row = 0; row < 4; ++row) projection[4 * row + 1] = -projection[4 * row + 1];
    GR_D3D_SetMatrices(nullptr, m_view, projection);
    Graphics_CullRectStale();
}

void CCamera::Update()
{
    // An update script replaces following: the target is not looked at while one is set.
    if (m_updateScript != -1) {
        RunScript(m_updateScript);
    } else if (m_target >= 0) {
        if (CInstance* i = FollowedInstance(m_target)) {
            i->BringBoxUpToDate();
            // Floored so that fractions of the instance's position do not reach the view.
            const float x = std::floor(i->m_X), y = std::floor(i->m_Y);
            const float roomW = static_cast<float>(Room_CurrentWidth());
            const float roomH = static_cast<float>(Room_CurrentHeight());
            m_viewX = View_FollowStart(m_viewX, m_viewWidth, m_borderX, m_speedX, x, roomW);
            m_viewY = View_FollowStart(m_viewY, m_viewHeight, m_borderY, m_speedY, y, roomH);
            // Runs even when the view did not move, so matrices set directly on a following camera
            // are overwritten whenever its instance is found.
            Rebuild();
        }
    }
    // Picks up changes that the script or earlier code left pending; after following, the flag is
    // already clear.
    if (m_rebuild) Rebuild();
}

void CCamera::RunScript(int32_t script)
{
    if (script == -1) return;
    CInstance* self = (g_GameHeader.infoFlags & kInfoScriptObjects) != 0
                          ? reinterpret_cast<CInstance*>(g_pGlobal)
                          : g_CameraManager.scriptInstance;
    // The script instance is made at room start, so without the header flag no camera script runs
    // before that.
    if (self == nullptr) return;
    const int32_t savedObject = Event_CurrentObject;
    // The script sees the camera's id as the current object while it runs; the old value is put
    // back so that an event around this call goes on unchanged.
    Event_CurrentObject = m_id;
    RValue result = RValue_Unset();
    Script_Perform(script, self, self, 0, &result, nullptr);
    RValue_Release(&result);
    Event_CurrentObject = savedObject;
}

namespace {

// Each item goes through a real value, and the buffer's type argument decides how it is stored.
void WriteItem(IBuffer* buffer, int32_t type, double value)
{
    RValue v = RValue_Real(value);
    buffer->Write(type, &v);
}

// On failure out keeps its old value, which Deserialise relies on.
bool ReadItem(IBuffer* buffer, int32_t type, double* out)
{
    RValue v = RValue_Unset();
    if (buffer->Read(type, &v) != 0) return false;
    *out = REAL_RValue_Ex(&v);
    RValue_Release(&v);
    return true;
}

} // namespace

// Writes 112 items: the id, 96 matrix elements, 9 floats, 4 ints and 2 flags. Deserialise reads by
// position alone, so order and types must change in both together.
void CCamera::Serialise(IBuffer* buffer) const
{
    WriteItem(buffer, eBuffer_S32, m_id);
    for (const float* m : {m_proj, m_view, m_viewProj, m_invProj, m_invView, m_invViewProj})
        for (int k = 0; k < 16; ++k) WriteItem(buffer, eBuffer_F32, m[k]);
    for (float f : {m_viewX, m_viewY, m_viewWidth, m_viewHeight, m_speedX, m_speedY, m_borderX, m_borderY, m_angle})
        WriteItem(buffer, eBuffer_F32, f);
    for (int32_t v : {m_target, m_beginScript, m_endScript, m_updateScript}) WriteItem(buffer, eBuffer_S32, v);
    WriteItem(buffer, eBuffer_S32, orthographic ? 1 : 0);
    WriteItem(buffer, eBuffer_S32, m_rebuild ? 1 : 0);
}

bool CCamera::Deserialise(IBuffer* buffer)
{
    // A damaged record may leave a float (NaN, or any value) where an int
    // is read next, and a read that fails keeps the value before it: the
    // ints are converted saturating.
    double v = 0;
    bool ok = ReadItem(buffer, eBuffer_S32, &v);
    m_id = SaturateToInt32(v);
    for (float* m : {m_proj, m_view, m_viewProj, m_invProj, m_invView, m_invViewProj})
        for (int k = 0; k < 16 && ok; ++k) {
            ok = ReadItem(buffer, eBuffer_F32, &v);
            m[k] = static_cast<float>(v);
        }
    for (float* f :
         {&m_viewX, &m_viewY, &m_viewWidth, &m_viewHeight, &m_speedX, &m_speedY, &m_borderX, &m_borderY, &m_angle}) {
        // Once a read has failed no other is tried, and the remaining fields take the last value
        // read. A false result therefore means a partly filled camera, not one to use.
        if (ok) ok = ReadItem(buffer, eBuffer_F32, &v);
        *f = static_cast<float>(v);
    }
    for (int32_t* i : {&m_target, &m_beginScript, &m_endScript, &m_updateScript}) {
        if (ok) ok = ReadItem(buffer, eBuffer_S32, &v);
        *i = SaturateToInt32(v);
    }
    if (ok) ok = ReadItem(buffer, eBuffer_S32, &v);
    orthographic = v > 0.5;
    if (ok) ok = ReadItem(buffer, eBuffer_S32, &v);
    m_rebuild = v > 0.5;
    // The id map of the manager never finds a negative id.
    return ok && m_id >= 0;
}

// --- manager ---------------------------------------------------------------------

void CameraManagerRecord::Reset()
{
    // The record holds this instance by bare pointer, so the assignment below would lose it
    // without freeing it.
    delete scriptInstance;
    *this = CameraManagerRecord{};
}

void CameraManager_Init() { g_CameraManager.Reset(); }

// Unlike Reset, this leaves defaultId as it was; StartGame sets it right afterwards.
void CameraManager_Clear()
{
    CameraManagerRecord& m = g_CameraManager;
    m.cameras.clear();
    m.nextId = 0;
    m.lastHit = 0;
    m.currentCamera = nullptr;
    delete m.scriptInstance;
    m.scriptInstance = nullptr;
    std::fill(std::begin(m.active), std::end(m.active), nullptr);
}

// An id of -1 asks for the next free one. Cameras are appended, so a given id must be above those
// already in the list, or CameraManager_GetIndex may stop before reaching it.
void CameraManager_AddCamera(std::unique_ptr<CCamera> camera, int32_t id)
{
    camera->m_id = id == -1 ? g_CameraManager.nextId++ : id;
    g_CameraManager.cameras.push_back(std::move(camera));
}

// The list holds pointers, so the returned camera stays in place when the list grows and lasts
// until it is destroyed or the list is cleared.
CCamera* CameraManager_CreateCamera()
{
    auto camera = std::make_unique<CCamera>();
    CCamera* made = camera.get();
    CameraManager_AddCamera(std::move(camera), -1);
    return made;
}

CCamera* CameraManager_CreateFromView(const CView* view)
{
    if (view == nullptr) return nullptr;
    CCamera* c = CameraManager_CreateCamera();
    c->m_viewX = view->viewX;
    c->m_viewY = view->viewY;
    c->m_viewWidth = view->viewW;
    c->m_viewHeight = view->viewH;
    c->m_borderX = static_cast<float>(view->borderH);
    c->m_borderY = static_cast<float>(view->borderV);
    c->m_speedX = static_cast<float>(view->speedH);
    c->m_speedY = static_cast<float>(view->speedV);
    c->m_target = view->object;
    c->m_angle = 0.0f;
    // The rectangle must be filled in first, since the build reads its width and height as well as
    // the centre given here.
    c->BuildOrthoView(c->m_viewX + c->m_viewWidth / 2.0f, c->m_viewY + c->m_viewHeight / 2.0f);
    return c;
}

CCamera* CameraManager_CloneCamera(int32_t id)
{
    const CCamera* s = CameraManager_GetCamera(id);
    if (s == nullptr) return nullptr;
    // The source's matrices, read before the array may grow under it.
    float view[16], projection[16];
    std::memcpy(view, s->m_view, 64);
    std::memcpy(projection, s->m_proj, 64);
    auto clone = std::make_unique<CCamera>();
    CCamera* c = clone.get();
    c->m_viewX = s->m_viewX;
    c->m_viewY = s->m_viewY;
    c->m_viewWidth = s->m_viewWidth;
    c->m_viewHeight = s->m_viewHeight;
    c->m_speedX = s->m_speedX;
    c->m_speedY = s->m_speedY;
    c->m_borderX = s->m_borderX;
    c->m_borderY = s->m_borderY;
    c->m_angle = s->m_angle;
    c->m_target = s->m_target;
    c->m_beginScript = s->m_beginScript;
    c->m_endScript = s->m_endScript;
    c->m_updateScript = s->m_updateScript;
    // Setting both matrices also derives the clone's products, inverses and orthographic flag, so
    // these need no copying.
    c->SetViewMat(view);
    c->SetProjMat(projection);
    CameraManager_AddCamera(std::move(clone), -1);
    return c;
}

int32_t CameraManager_GetIndex(int32_t id)
{
    CameraManagerRecord& m = g_CameraManager;
    const int32_t count = static_cast<int32_t>(m.cameras.size());
    // Tries the last index found first. Removals can leave it past the end or on another camera,
    // hence the range and id checks.
    if (m.lastHit >= 0 && m.lastHit < count && m.cameras[m.lastHit]->m_id == id) return m.lastHit;
    // With ids 0, 2 and 5, a search for 3 stops at 5 and returns -1.
    for (int32_t i = 0; i < count; ++i) {
        ++m.lookupProbes;
        const int32_t at = m.cameras[i]->m_id;
        if (at == id) {
            m.lastHit = i;
            return i;
        }
        // Ids ascend: no later camera has it.
        if (at > id) break;
    }
    return -1;
}

CCamera* CameraManager_GetCamera(int32_t id)
{
    CameraManagerRecord& m = g_CameraManager;
    // The few cameras in use are tried before the list, so the slots must never keep a destroyed
    // camera.
    for (CCamera* c : m.active)
        if (c != nullptr && c->m_id == id) return c;
    if (id == -1) return nullptr;
    const int32_t index = CameraManager_GetIndex(id);
    return index >= 0 ? m.cameras[index].get() : nullptr;
}

void CameraManager_DestroyCamera(int32_t id)
{
    CameraManagerRecord& m = g_CameraManager;
    const int32_t index = CameraManager_GetIndex(id);
    if (index < 0) return;
    // Must come before the erase, which frees the camera; the refresh afterwards does the same for
    // the slots.
    if (m.currentCamera == m.cameras[index].get()) m.currentCamera = nullptr;
    m.cameras.erase(m.cameras.begin() + index);
    CameraManager_RefreshActive();
}

void CameraManager_RefreshActive()
{
    CameraManagerRecord& m = g_CameraManager;
    // The slots may name a camera just destroyed: they are found again by index.
    std::fill(std::begin(m.active), std::end(m.active), nullptr);
    auto byIndex = [&](int32_t id) -> CCamera* {
        if (id == -1) return nullptr;
        const int32_t index = CameraManager_GetIndex(id);
        return index >= 0 ? m.cameras[index].get() : nullptr;
    };
    // Slot 0 is the default camera and slot 1 + v belongs to view v, so view 2 uses slot 3. A view
    // whose camera is gone gets an empty slot.
    m.active[0] = byIndex(m.defaultId);
    if (CurrentRoom == nullptr) return;
    for (int32_t v = 0; v < kRoomViews; ++v) m.active[1 + v] = byIndex(CurrentRoom->m_views[v].cameraId);
}

void CameraManager_StartGame()
{
    CameraManager_Clear();
    // The id counter was just reset, so the default camera gets id 0.
    g_CameraManager.defaultId = CameraManager_CreateCamera()->m_id;
}

void CameraManager_RoomStart()
{
    CameraManagerRecord& m = g_CameraManager;
    // Made once and kept from room to room until the manager is cleared or reset.
    if (m.scriptInstance == nullptr) m.scriptInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
    CameraManager_RefreshActive();
}

void CameraManager_Save(IBuffer* buffer)
{
    const CameraManagerRecord& m = g_CameraManager;
    WriteItem(buffer, eBuffer_S32, static_cast<double>(m.cameras.size()));
    for (const auto& camera : m.cameras) {
        // This item stands before each record and is not part of Serialise, so a reader must take
        // it before calling Deserialise.
        WriteItem(buffer, eBuffer_S32, 1);
        camera->Serialise(buffer);
    }
}

void CameraManager_Load(std::vector<std::unique_ptr<CCamera>> saved)
{
    CameraManagerRecord& m = g_CameraManager;
    m.cameras.clear();
    m.lastHit = 0;
    m.currentCamera = nullptr;
    // The slots stay empty until the next refresh.
    std::fill(std::begin(m.active), std::end(m.active), nullptr);
    // Starts at -1 so that an empty save leaves the counter alone. Loaded ids 0 and 3 raise a
    // counter of 2 to 4, while a counter of 7 stays.
    int32_t largest = -1;
    for (auto& camera : saved) {
        if (camera == nullptr) continue;
        const int32_t id = camera->m_id;
        largest = std::max(largest, id);
        CameraManager_AddCamera(std::move(camera), id);
    }
    // The counter is not in the save: new cameras must not take the ids of
    // loaded ones, which the ascending lookup would then miss.
    m.nextId = std::max(m.nextId, largest + 1);
}
