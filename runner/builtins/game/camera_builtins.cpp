// The camera and view builtins: cameras by id through the manager, and the
// views of the current room.

#include <cstdio>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/world/cameras.h"
#include "runner/graphics/view_state.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"

using builtin::SetReal;

namespace {

// Reports a count other than the registered one; true when it was wrong.
bool WrongCount(const char* name, int argc, int expected)
{
    // A matching count costs only this comparison, and the caller goes on to read its arguments.
    // On a mismatch the caller returns at once, so arguments that were not passed are not read.
    if (argc == expected) return false;
    // snprintf cuts the text to the buffer, so a very long builtin name shortens the message
    // instead of overrunning it.
    char text[128];
    std::snprintf(text, sizeof text, "%s() - wrong number of arguments", name);
    Error_Show(text, false);
    return true;
}

// Looks up the camera whose id is argument 0. Callers test for null and then leave the result they
// set beforehand, so an unknown id reads as -1 and changes nothing.
CCamera* CameraArg(RValue* args) { return CameraManager_GetCamera(Arg_GetInt32(args, 0)); }

// Gives back the id of a new camera, or -1 when called with an argument; in that case no camera is
// created.
void F_CameraCreate(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    if (argc != 0) {
        Error_Show("camera_create() - doesn't take any arguments", false);
        SetReal(&result, -1);
        return;
    }
    SetReal(&result, CameraManager_CreateCamera()->m_id);
}

// Creates a camera from x, y, width and height, followed by up to six optional values. Each
// optional one is tested against argc by itself, so a call may stop after any of them:
// camera_create_view(0, 0, 640, 360, 45) sets the angle to 45 and leaves target and speeds at -1
// and the borders at 0.
void F_CameraCreateView(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Only the lower bound is checked, since the arguments from the fifth on are optional. The
    // test comes before the creation, so a short call leaves no half-filled camera behind.
    if (argc < 4) {
        Error_Show("camera_create_view() - must have at least 4 arguments", false);
        SetReal(&result, -1);
        return;
    }
    CCamera* c = CameraManager_CreateCamera();
    c->m_viewX = Arg_GetFloat(args, 0);
    c->m_viewY = Arg_GetFloat(args, 1);
    c->m_viewWidth = Arg_GetFloat(args, 2);
    c->m_viewHeight = Arg_GetFloat(args, 3);
    c->m_angle = argc > 4 ? Arg_GetFloat(args, 4) : 0.0f;
    c->m_target = argc > 5 ? Arg_GetTarget(args, 5) : -1;
    c->m_speedX = argc > 6 ? Arg_GetFloat(args, 6) : -1.0f;
    c->m_speedY = argc > 7 ? Arg_GetFloat(args, 7) : -1.0f;
    c->m_borderX = argc > 8 ? Arg_GetFloat(args, 8) : 0.0f;
    c->m_borderY = argc > 9 ? Arg_GetFloat(args, 9) : 0.0f;
    // Has to follow the last field assignment, because it works from the values stored above. The
    // setters for position, size and angle do not call it; they raise m_rebuild instead.
    c->Rebuild();
    SetReal(&result, c->m_id);
}

void F_CameraDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The -1 stands on success too, so a script cannot tell from the result whether a camera was
    // destroyed.
    SetReal(&result, -1);
    if (WrongCount("camera_destroy", argc, 1)) return;
    const int32_t id = Arg_GetInt32(args, 0);
    CCamera* c = CameraManager_GetCamera(id);
    // The manager holds the current camera as a pointer, so it is cleared before the object goes
    // away; camera_get_active would otherwise read the id of a destroyed camera. The default
    // camera is held as an id and needs no such step, as camera_get_default looks it up again.
    if (c != nullptr && g_CameraManager.currentCamera == c) g_CameraManager.currentCamera = nullptr;
    CameraManager_DestroyCamera(id);
}

void F_CameraApply(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stays -1 whether or not a camera was found and applied.
    SetReal(&result, -1);
    if (WrongCount("camera_apply", argc, 1)) return;
    if (CCamera* c = CameraArg(args)) c->Apply();
}

// Gives the id of the current camera, or -1 while there is none, for instance right after that
// camera was destroyed.
void F_CameraGetActive(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const CCamera* c = g_CameraManager.currentCamera;
    SetReal(&result, c != nullptr ? c->m_id : -1);
}

void F_CameraGetDefault(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const int32_t id = g_CameraManager.defaultId;
    // The stored id can outlive its camera, so it is looked up on each call and reported as -1
    // once the manager no longer finds it.
    SetReal(&result, id != -1 && CameraManager_GetCamera(id) != nullptr ? id : -1);
}

// An id the manager does not know keeps the previous default. The result is left untouched in both
// cases.
void F_CameraSetDefault(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, 0);
    if (CameraManager_GetCamera(id) != nullptr) g_CameraManager.defaultId = id;
}

// The 16 numbers of an array's first row; false, reported, when the value
// holds no array or the row is not 16 long.
bool MatrixArg(const char* name, RValue* value, float* out)
{
    // Sized for the builtin's name plus the longer of the two messages.
    char text[160];
    if (RValue_Kind(value) != VALUE_ARRAY || value->pArray == nullptr) {
        std::snprintf(text, sizeof text, "%s() - array invalid (has it been created properly?)", name);
        Error_Report(text, false);
        return false;
    }
    const RValueArray* array = value->pArray;
    // The length must be exactly 16: a row of 15 or 17 is refused. All tests come before the first
    // write, so out is either filled completely or not touched at all.
    if (array->m_rowCount < 1 || array->m_rows[0].m_values == nullptr || array->m_rows[0].m_length != 16) {
        std::snprintf(text, sizeof text, "%s() - must be 16 entries in array", name);
        Error_Report(text, false);
        return false;
    }
    // Converts element by element in index order, the same order in which MatrixResult writes an
    // array, so a matrix that was read can be passed back unchanged.
    for (int k = 0; k < 16; ++k) out[k] = builtin::ToFloat(&array->m_rows[0].m_values[k]);
    return true;
}

// The array is checked before the camera is looked up, so a bad array is reported even when the id
// is unknown as well.
void F_CameraSetViewMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(&result, -1);
    if (WrongCount("camera_set_view_mat", argc, 2)) return;
    float m[16];
    if (!MatrixArg("camera_set_view_mat", &args[1], m)) return;
    if (CCamera* c = CameraArg(args)) c->SetViewMat(m);
}

// Same order of checks as the view matrix setter: count, then array, then camera.
void F_CameraSetProjMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(&result, -1);
    if (WrongCount("camera_set_proj_mat", argc, 2)) return;
    float m[16];
    if (!MatrixArg("camera_set_proj_mat", &args[1], m)) return;
    if (CCamera* c = CameraArg(args)) c->SetProjMat(m);
}

// A setter of one or two camera fields from arguments 1 and 2.
template <typename Set>
void CameraSetter(RValue& result, const char* name, int argc, int expected, RValue* args, Set set)
{
    // Sets -1 first and leaves it there, so setters report -1 on success as well. The callback
    // runs only with the right count and an existing camera, and may therefore read its arguments
    // and use the pointer without tests of its own.
    SetReal(&result, -1);
    if (WrongCount(name, argc, expected)) return;
    if (CCamera* c = CameraArg(args)) set(c);
}

// Wraps the body in a lambda in which c is the camera and args the argument array; the body must
// use these names. Several statements are joined with semicolons. A comma outside parentheses
// would be taken as the start of another macro argument. The count includes the camera id, so a
// setter of two fields passes 3.
#define CAMERA_SETTER(fn, name, count, body)                                                                \
    void fn(RValue& result, CInstance*, CInstance*, int argc, RValue* args)                                 \
    {                                                                                                       \
        CameraSetter(result, name, argc, count, args, [args](CCamera* c) { body; });                        \
    }

// Position, size and angle also raise m_rebuild, which marks the matrices as out of date. Scripts,
// speed, border and target are only stored, without that flag.
CAMERA_SETTER(F_CameraSetUpdateScript, "camera_set_update_script", 2, c->m_updateScript = Arg_GetInt32(args, 1))
CAMERA_SETTER(F_CameraSetBeginScript, "camera_set_begin_script", 2, c->m_beginScript = Arg_GetInt32(args, 1))
CAMERA_SETTER(F_CameraSetEndScript, "camera_set_end_script", 2, c->m_endScript = Arg_GetInt32(args, 1))
CAMERA_SETTER(F_CameraSetViewPos, "camera_set_view_pos", 3,
              c->m_viewX = Arg_GetFloat(args, 1);
              c->m_viewY = Arg_GetFloat(args, 2); c->m_rebuild = true)
CAMERA_SETTER(F_CameraSetViewSize, "camera_set_view_size", 3,
              c->m_viewWidth = Arg_GetFloat(args, 1);
              c->m_viewHeight = Arg_GetFloat(args, 2); c->m_rebuild = true)
CAMERA_SETTER(F_CameraSetViewSpeed, "camera_set_view_speed", 3,
              c->m_speedX = Arg_GetFloat(args, 1);
              c->m_speedY = Arg_GetFloat(args, 2))
CAMERA_SETTER(F_CameraSetViewBorder, "camera_set_view_border", 3,
              c->m_borderX = Arg_GetFloat(args, 1);
              c->m_borderY = Arg_GetFloat(args, 2))
CAMERA_SETTER(F_CameraSetViewAngle, "camera_set_view_angle", 2,
              c->m_angle = Arg_GetFloat(args, 1);
              c->m_rebuild = true)
CAMERA_SETTER(F_CameraSetViewTarget, "camera_set_view_target", 2, c->m_target = Arg_GetTarget(args, 1))

void MatrixResult(RValue& result, const float* m)
{
    // The getter has already put -1 in the result, so the value is released before it is turned
    // into an array.
    RValue_Release(&result);
    Array_Create(&result);
    for (int k = 0; k < 16; ++k) {
        const RValue v = RValue_Real(m[k]);
        // Element k receives m[k], giving the flat array of 16 numbers that the matrix setters
        // expect.
        Array_SetElement(&result, &v, k);
    }
}

// Gives a new array holding the stored view matrix, or -1 for a wrong count or an unknown camera.
// Scripts can therefore tell failure by the result not being an array.
void F_CameraGetViewMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(&result, -1);
    if (WrongCount("camera_get_view_mat", argc, 1)) return;
    if (const CCamera* c = CameraArg(args)) MatrixResult(result, c->m_view);
}

// The projection counterpart of the view matrix getter, with the same -1 on failure.
void F_CameraGetProjMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(&result, -1);
    if (WrongCount("camera_get_proj_mat", argc, 1)) return;
    if (const CCamera* c = CameraArg(args)) MatrixResult(result, c->m_proj);
}

// The field is pasted as a member name of CCamera. A result of -1 is ambiguous: it stands for a
// wrong count or an unknown id, but also for a field that holds -1, such as the speed of a camera
// created without one.
#define CAMERA_GETTER(fn, name, field)                                                                     \
    void fn(RValue& result, CInstance*, CInstance*, int argc, RValue* args)                                 \
    {                                                                                                       \
        SetReal(&result, -1);                                                                               \
        if (WrongCount(name, argc, 1)) return;                                                              \
        if (const CCamera* c = CameraArg(args)) SetReal(&result, c->field);                                 \
    }

// Values that are set in pairs, such as position or border, are read one at a time, so each axis
// has its own getter.
CAMERA_GETTER(F_CameraGetUpdateScript, "camera_get_update_script", m_updateScript)
CAMERA_GETTER(F_CameraGetBeginScript, "camera_get_begin_script", m_beginScript)
CAMERA_GETTER(F_CameraGetEndScript, "camera_get_end_script", m_endScript)
CAMERA_GETTER(F_CameraGetViewX, "camera_get_view_x", m_viewX)
CAMERA_GETTER(F_CameraGetViewY, "camera_get_view_y", m_viewY)
CAMERA_GETTER(F_CameraGetViewWidth, "camera_get_view_width", m_viewWidth)
CAMERA_GETTER(F_CameraGetViewHeight, "camera_get_view_height", m_viewHeight)
CAMERA_GETTER(F_CameraGetViewSpeedX, "camera_get_view_speed_x", m_speedX)
CAMERA_GETTER(F_CameraGetViewSpeedY, "camera_get_view_speed_y", m_speedY)
CAMERA_GETTER(F_CameraGetViewBorderX, "camera_get_view_border_x", m_borderX)
CAMERA_GETTER(F_CameraGetViewBorderY, "camera_get_view_border_y", m_borderY)
CAMERA_GETTER(F_CameraGetViewAngle, "camera_get_view_angle", m_angle)
CAMERA_GETTER(F_CameraGetViewTarget, "camera_get_view_target", m_target)

// View n of the current room; a number outside 0-7 means view 0.
CView* ViewArg(RValue* args)
{
    // Between rooms there are no views. The getters turn the null into -1 and the setters then do
    // nothing.
    if (CurrentRoom == nullptr) return nullptr;
    const int32_t n = Arg_GetInt32(args, 0);
    // A wrong number is not reported but lands on view 0, so setting view 9 changes view 0, while
    // 7 is still taken as it is.
    return &CurrentRoom->m_views[n >= 0 && n < kRoomViews ? n : 0];
}

// Rounds a real argument to a whole number. For view_set_visible this happens before the test
// against zero, so 0.4 rounds to 0 and hides the view, while 0.6 rounds to 1 and shows it.
int32_t RoundedArg(RValue* args, int i) { return builtin::RoundToInt32(Arg_GetReal(args, i)); }

// The cast to double lets flags and whole numbers share one macro; a visible view reads as 1 and a
// hidden one as 0.
#define VIEW_GETTER(fn, field)                                                                             \
    void fn(RValue& result, CInstance*, CInstance*, int, RValue* args)                                      \
    {                                                                                                       \
        const CView* v = ViewArg(args);                                                                     \
        SetReal(&result, v != nullptr ? static_cast<double>(v->field) : -1.0);                              \
    }

// Returns the id stored in the view without asking the manager whether that camera still exists.
VIEW_GETTER(F_ViewGetCamera, cameraId)
VIEW_GETTER(F_ViewGetVisible, visible)
VIEW_GETTER(F_ViewGetXport, portX)
VIEW_GETTER(F_ViewGetYport, portY)
VIEW_GETTER(F_ViewGetWport, portW)
VIEW_GETTER(F_ViewGetHport, portH)
VIEW_GETTER(F_ViewGetSurfaceId, surfaceId)

#define VIEW_SETTER(fn, body)                                                                              \
    void fn(RValue&, CInstance*, CInstance*, int, RValue* args)                                             \
    {                                                                                                       \
        if (CView* v = ViewArg(args)) {                                                                     \
            body;                                                                                           \
        }                                                                                                   \
    }

VIEW_SETTER(F_ViewSetCamera, v->cameraId = RoundedArg(args, 1))
VIEW_SETTER(F_ViewSetVisible, v->visible = RoundedArg(args, 1) > 0)
VIEW_SETTER(F_ViewSetXport, v->portX = RoundedArg(args, 1); Graphics_CullRectStale())
VIEW_SETTER(F_ViewSetYport, v->portY = RoundedArg(args, 1); Graphics_CullRectStale())
VIEW_SETTER(F_ViewSetWport, v->portW = RoundedArg(args, 1); Graphics_CullRectStale())
VIEW_SETTER(F_ViewSetHport, v->portH = RoundedArg(args, 1); Graphics_CullRectStale())
VIEW_SETTER(F_ViewSetSurfaceId, v->surfaceId = RoundedArg(args, 1))

} // namespace

// The number beside each name is the registered argument count. Where a body checks the count
// itself, the two must be changed together, or calls with the registered count would be refused by
// the body.
void Camera_RegisterFunctions()
{
    Code_Function_Add("camera_create", F_CameraCreate, 0, false);
    // Registered with its four required arguments; the body reads up to ten, guided by argc.
    Code_Function_Add("camera_create_view", F_CameraCreateView, 4, false);
    Code_Function_Add("camera_destroy", F_CameraDestroy, 1, false);
    Code_Function_Add("camera_apply", F_CameraApply, 1, false);
    Code_Function_Add("camera_get_active", F_CameraGetActive, 0, false);
    Code_Function_Add("camera_get_default", F_CameraGetDefault, 0, false);
    Code_Function_Add("camera_set_default", F_CameraSetDefault, 1, false);
    Code_Function_Add("camera_set_view_mat", F_CameraSetViewMat, 2, false);
    Code_Function_Add("camera_set_proj_mat", F_CameraSetProjMat, 2, false);
    Code_Function_Add("camera_set_update_script", F_CameraSetUpdateScript, 2, false);
    Code_Function_Add("camera_set_begin_script", F_CameraSetBeginScript, 2, false);
    Code_Function_Add("camera_set_end_script", F_CameraSetEndScript, 2, false);
    Code_Function_Add("camera_set_view_pos", F_CameraSetViewPos, 3, false);
    Code_Function_Add("camera_set_view_size", F_CameraSetViewSize, 3, false);
    Code_Function_Add("camera_set_view_speed", F_CameraSetViewSpeed, 3, false);
    Code_Function_Add("camera_set_view_border", F_CameraSetViewBorder, 3, false);
    Code_Function_Add("camera_set_view_angle", F_CameraSetViewAngle, 2, false);
    Code_Function_Add("camera_set_view_target", F_CameraSetViewTarget, 2, false);
    Code_Function_Add("camera_get_view_mat", F_CameraGetViewMat, 1, false);
    Code_Function_Add("camera_get_proj_mat", F_CameraGetProjMat, 1, false);
    Code_Function_Add("camera_get_update_script", F_CameraGetUpdateScript, 1, false);
    Code_Function_Add("camera_get_begin_script", F_CameraGetBeginScript, 1, false);
    Code_Function_Add("camera_get_end_script", F_CameraGetEndScript, 1, false);
    Code_Function_Add("camera_get_view_x", F_CameraGetViewX, 1, false);
    Code_Function_Add("camera_get_view_y", F_CameraGetViewY, 1, false);
    Code_Function_Add("camera_get_view_width", F_CameraGetViewWidth, 1, false);
    Code_Function_Add("camera_get_view_height", F_CameraGetViewHeight, 1, false);
    Code_Function_Add("camera_get_view_speed_x", F_CameraGetViewSpeedX, 1, false);
    Code_Function_Add("camera_get_view_speed_y", F_CameraGetViewSpeedY, 1, false);
    Code_Function_Add("camera_get_view_border_x", F_CameraGetViewBorderX, 1, false);
    Code_Function_Add("camera_get_view_border_y", F_CameraGetViewBorderY, 1, false);
    Code_Function_Add("camera_get_view_angle", F_CameraGetViewAngle, 1, false);
    Code_Function_Add("camera_get_view_target", F_CameraGetViewTarget, 1, false);
    // The view builtins do not look at argc in their bodies, so these registered counts are what
    // states how many arguments they read: one for the getters, two for the setters.
    Code_Function_Add("view_get_camera", F_ViewGetCamera, 1, false);
    Code_Function_Add("view_get_visible", F_ViewGetVisible, 1, false);
    Code_Function_Add("view_get_xport", F_ViewGetXport, 1, false);
    Code_Function_Add("view_get_yport", F_ViewGetYport, 1, false);
    Code_Function_Add("view_get_wport", F_ViewGetWport, 1, false);
    Code_Function_Add("view_get_hport", F_ViewGetHport, 1, false);
    Code_Function_Add("view_get_surface_id", F_ViewGetSurfaceId, 1, false);
    Code_Function_Add("view_set_camera", F_ViewSetCamera, 2, false);
    Code_Function_Add("view_set_visible", F_ViewSetVisible, 2, false);
    // The four port setters also call Graphics_CullRectStale, as a culling rectangle worked out
    // from the old port no longer holds. The camera, visible and surface setters do not.
    Code_Function_Add("view_set_xport", F_ViewSetXport, 2, false);
    Code_Function_Add("view_set_yport", F_ViewSetYport, 2, false);
    Code_Function_Add("view_set_wport", F_ViewSetWport, 2, false);
    Code_Function_Add("view_set_hport", F_ViewSetHport, 2, false);
    Code_Function_Add("view_set_surface_id", F_ViewSetSurfaceId, 2, false);
}
