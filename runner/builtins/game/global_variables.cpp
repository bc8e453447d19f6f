// The built-in global variables: the state of the running game that belongs
// to no one instance, and the device variables of the app shell.

#include <cstring>
#include <ctime>

#include <string>
#include <type_traits>

#include "platform/shell/shell_services.h"
#include "platform/shell/device_info_service.h"
#include "platform/storage/storage.h"
#include "runner/builtins/game/global_variables.h"
#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/objects/instance_list.h"
#include "runner/world/room_table.h"
#include "runner/gamefile/run_state.h"
#include "runner/world/score_state.h"
#include "runner/assets/background.h"
#include "runner/assets/font.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/surface.h"
#include "runner/render/view_coords.h"
#include "runner/graphics/view_state.h"
#include "runner/input/io_state.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/timing.h"
#include "runner/foundation/dates.h"
#include "runner/interpreter/argument_variables.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/objects/builtin_variables.h"
#include "runner/world/room.h"
#include "runner/render/room_draw.h"

using namespace builtin;

// Backs the global variables that game code reads and writes by name.
// Variable_RegisterGlobalBuiltIns ties each name to a getter and, where writes are taken, a
// setter; both receive an array index and an RValue and return true unless they refuse. Most of
// them pass straight through to state owned elsewhere: the current room, the score state, input,
// timing or device services. Background slots, views and the caption fall back to
// g_GlobalVariables while CurrentRoom is null, so the same name has two stores. This table gives
// the slot count and starting value of the fallback cells.
const GlobalCellSpec kGlobalCellSpecs[GLOBAL_CELL_COUNT] = {
    {8, 0},  // GLOBAL_CELL_BACKGROUND_VISIBLE
    {8, 0},  // GLOBAL_CELL_BACKGROUND_FOREGROUND
    {8, -1},  // GLOBAL_CELL_BACKGROUND_INDEX
    {8, 0},  // GLOBAL_CELL_BACKGROUND_X
    {8, 0},  // GLOBAL_CELL_BACKGROUND_Y
    {8, 0},  // GLOBAL_CELL_BACKGROUND_HTILED
    {8, 0},  // GLOBAL_CELL_BACKGROUND_VTILED
    {8, 1},  // GLOBAL_CELL_BACKGROUND_XSCALE
    {8, 1},  // GLOBAL_CELL_BACKGROUND_YSCALE
    {8, 0},  // GLOBAL_CELL_BACKGROUND_HSPEED
    {8, 0},  // GLOBAL_CELL_BACKGROUND_VSPEED
    {8, 0xFFFFFF},  // GLOBAL_CELL_BACKGROUND_BLEND
    {8, 1},  // GLOBAL_CELL_BACKGROUND_ALPHA
    {8, 0},  // GLOBAL_CELL_VIEW_VISIBLE
    {8, 0},  // GLOBAL_CELL_VIEW_XVIEW
    {8, 0},  // GLOBAL_CELL_VIEW_YVIEW
    {8, 0},  // GLOBAL_CELL_VIEW_WVIEW
    {8, 0},  // GLOBAL_CELL_VIEW_HVIEW
    {8, 0},  // GLOBAL_CELL_VIEW_XPORT
    {8, 0},  // GLOBAL_CELL_VIEW_YPORT
    {8, 0},  // GLOBAL_CELL_VIEW_WPORT
    {8, 0},  // GLOBAL_CELL_VIEW_HPORT
    {8, 0},  // GLOBAL_CELL_VIEW_ANGLE
    {8, 0},  // GLOBAL_CELL_VIEW_HBORDER
    {8, 0},  // GLOBAL_CELL_VIEW_VBORDER
    {8, 0},  // GLOBAL_CELL_VIEW_HSPEED
    {8, 0},  // GLOBAL_CELL_VIEW_VSPEED
    {8, -1},  // GLOBAL_CELL_VIEW_OBJECT
    {8, -1},  // GLOBAL_CELL_VIEW_SURFACE_ID
    {8, -1},  // GLOBAL_CELL_VIEW_CAMERA
    {8, 0},  // GLOBAL_CELL_BACKGROUND_WIDTH
    {8, 0},  // GLOBAL_CELL_BACKGROUND_HEIGHT
    {1, 0},  // GLOBAL_CELL_VIEW_CURRENT
    {1, -1},  // GLOBAL_CELL_APPLICATION_SURFACE
};

// The one record behind the no-room fallback, which also holds the working directory. Its
// roomCaption is a counted reference to a shared text, so replace it through ShareText or release
// it as Reset does; a plain assignment would leak the old text.
GlobalVariablesState g_GlobalVariables;

// Fills the whole row of a cell, also for cells with one slot, so no element keeps a value from
// before the reset.
void GlobalVariablesState::ResetCells()
{
    // Row n of the cells is paired with row n of kGlobalCellSpecs by position alone. A new cell
    // therefore needs its spec row at the same place as its enum value, or every cell after it
    // starts with its neighbour's value.
    for (int32_t cell = 0; cell < GLOBAL_CELL_COUNT; ++cell)
        for (double& value : cells[cell]) value = kGlobalCellSpecs[cell].initial;
}

// Brings the record back to its starting state. The working directory can outlive this because it
// comes from the game file's path, set by Runner_InitWorkingDirectory, and not from anything the
// game did.
void GlobalVariablesState::Reset(bool keepWorkingDirectory)
{
    // The reference is given back before the pointer is cleared; clearing alone would lose the
    // count, and releasing alone would leave a pointer that the next ShareText releases a second
    // time.
    RefString_Release(roomCaption);
    roomCaption = nullptr;
    ResetCells();
    if (!keepWorkingDirectory) workingDirectory.clear();
    // Game code can change this size through font_texture_page_size, and the size lives in the
    // font module, outside the cells, so it has to be put back separately.
    Font_SetDynamicTextureSize(1024);
}

namespace {

// The room's background slots, views and caption are read from the current
// room; while no room runs they read and write the cells of the record here
// (with the variable's conversion) and the record's caption.
enum class Conv { Int, Bool, Float };

// Returns a reference, so the getter and the setter of a cell resolve an index in exactly the same
// way. Every access to a single fallback element goes through here.
double& CellAt(int32_t cell, int32_t index)
{
    const int32_t slots = kGlobalCellSpecs[cell].slots;
    // A cell with one slot ignores the index and uses element 0; only cells with more slots have
    // the index checked against their slot count.
    return g_GlobalVariables.cells[cell][slots == 1 ? 0 : ElementOf(index, slots)];
}

// The cell number is a template argument because a registered getter receives no context of its
// own: each variable gets a separate function that already knows its cell.
template <int32_t Cell>
bool GV_Cell(ZVObjectBase*, int32_t index, RValue* out)
{
    SetReal(out, CellAt(Cell, index));
    return true;
}

// Converts the value as the room's field would, then keeps the result as a double whatever the
// conversion. A write of 2 to a Bool cell, for instance, is stored as 1 and reads back as 1, just
// as it does from a bool field of a room.
template <int32_t Cell, Conv C>
bool SV_Cell(ZVObjectBase*, int32_t index, RValue* value)
{
    double& cell = CellAt(Cell, index);
    switch (C) {
    case Conv::Int: cell = ToInt(value); break;
    case Conv::Bool: cell = ToBool(value) ? 1 : 0; break;
    case Conv::Float: cell = ToFloat(value); break;
    }
    return true;
}

// A string becomes the shared text (one reference more, the previous
// text's reference released); other kinds are ignored, never taken as a text.
void ShareText(RefString** slot, const RValue* value)
{
    if (RValue_Kind(value) != VALUE_STRING) return;
    RefString* record = value->pRefString;
    // The new reference is taken before the old one is released. When a variable is assigned its
    // own text, both are the same record, and releasing first could drop the last reference and
    // free the text about to be stored.
    if (record != nullptr) record->IncRef();
    RefString_Release(*slot);
    *slot = record;
}

// A slot without a record reads as the empty text, so a caption that was never set still gives
// game code a string and not undefined.
void ReadText(RValue* out, const RefString* text) { SetText(out, text != nullptr ? text->Text() : ""); }

// The caption has two stores of different kinds: a std::string in the room and a shared text in
// the record. A caption written while no room runs is not carried into a room here; it shows again
// only when CurrentRoom is null.
bool GV_RoomCaption(ZVObjectBase*, int32_t, RValue* out)
{
    if (CurrentRoom != nullptr) SetText(out, CurrentRoom->m_caption.c_str());
    else ReadText(out, g_GlobalVariables.roomCaption);
    return true;
}

// Follows the same split as the getter. With a room, the text is copied into the room's own
// string, so no reference is held; without one, the record shares the text. Values that are not
// strings leave either store as it was.
bool SV_RoomCaption(ZVObjectBase*, int32_t, RValue* value)
{
    if (CurrentRoom == nullptr) {
        ShareText(&g_GlobalVariables.roomCaption, value);
    } else if (RValue_Kind(value) == VALUE_STRING) {
        const char* text = value->pRefString != nullptr ? value->pRefString->Text() : nullptr;
        // A string value may carry no text, and assigning a null pointer to a std::string is
        // undefined behaviour, so that case becomes the empty caption.
        CurrentRoom->m_caption = text != nullptr ? text : "";
    }
    return true;
}

// A field stored with the conversion of its type.
template <typename T>
void Store(T* field, const RValue* value)
{
    // The branch is chosen at compile time from the field's declared type, not from the Conv
    // argument, which counts only for the fallback cells. Everything that is neither bool nor
    // float takes the integer conversion, so a field of another floating type would lose its
    // fraction here.
    if constexpr (std::is_same_v<T, bool>) *field = ToBool(value);
    else if constexpr (std::is_same_v<T, float>) *field = ToFloat(value);
    else *field = ToInt(value);
}

// A field of background slot or view n of the current room (index outside
// 0-7: slot 0); the cell while no room runs.
template <auto Member, int32_t Cell>
bool GV_RoomBackground(ZVObjectBase* self, int32_t index, RValue* out)
{
    // The room test is made on each read, so nothing is cached: the same variable moves between
    // cell and room field as soon as CurrentRoom changes.
    if (CurrentRoom == nullptr) return GV_Cell<Cell>(self, index, out);
    SetReal(out, static_cast<double>(CurrentRoom->m_backgrounds[ElementOf(index, kRoomBackgrounds)].*Member));
    return true;
}

// A write reaches either the cell or the room's slot, never both. Values set while no room runs
// are thus not applied to the room that starts later by this code, and changes to a room's slot do
// not show in the cells.
template <auto Member, int32_t Cell, Conv C>
bool SV_RoomBackground(ZVObjectBase* self, int32_t index, RValue* value)
{
    if (CurrentRoom == nullptr) return SV_Cell<Cell, C>(self, index, value);
    Store(&(CurrentRoom->m_backgrounds[ElementOf(index, kRoomBackgrounds)].*Member), value);
    return true;
}

template <auto Member, int32_t Cell>
bool GV_RoomView(ZVObjectBase* self, int32_t index, RValue* out)
{
    if (CurrentRoom == nullptr) return GV_Cell<Cell>(self, index, out);
    SetReal(out, static_cast<double>(CurrentRoom->m_views[ElementOf(index, kRoomViews)].*Member));
    return true;
}

// ViewChanged: the view's rectangle, port or angle changed, so the view
// state is built again before its next use.
template <auto Member, int32_t Cell, Conv C, bool ViewChanged>
bool SV_RoomView(ZVObjectBase* self, int32_t index, RValue* value)
{
    if (CurrentRoom == nullptr) return SV_Cell<Cell, C>(self, index, value);
    Store(&(CurrentRoom->m_views[ElementOf(index, kRoomViews)].*Member), value);
    // Marked after the store, so whatever is rebuilt from the view sees the new value. The mark is
    // set on any write, even one that leaves the value unchanged. The fallback path above returns
    // before it, because a cell belongs to no view of a room.
    if (ViewChanged) Graphics_CullRectStale();
    return true;
}

// The size of the background that slot n names; 0 when it names none.
template <bool Width>
bool GV_BackgroundSize(ZVObjectBase* self, int32_t index, RValue* out)
{
    if (CurrentRoom == nullptr)
        return GV_Cell<Width ? GLOBAL_CELL_BACKGROUND_WIDTH : GLOBAL_CELL_BACKGROUND_HEIGHT>(self, index, out);
    const CBackground* b = Background_Data(CurrentRoom->m_backgrounds[ElementOf(index, kRoomBackgrounds)].index);
    SetReal(out, b == nullptr ? 0 : Width ? b->m_Width : b->m_Height);
    return true;
}

#define CELL_RW(name, cell, conv) Variable_AddBuiltIn(name, GV_Cell<cell>, SV_Cell<cell, conv>)
#define CELL_RO(name, cell) Variable_AddBuiltIn(name, GV_Cell<cell>, nullptr)
// Binds one name to a member of the background slot and to its fallback cell. The conversion must
// match the member's type, since Store goes by the type and SV_Cell by conv: a float member paired
// with Conv::Int would keep 1.5 in a room but lose the fraction outside one.
#define BACKGROUND_RW(name, member, cell, conv)                                                             \
    Variable_AddBuiltIn(name, GV_RoomBackground<&CRoomBackground::member, cell>,                           \
                        SV_RoomBackground<&CRoomBackground::member, cell, conv>)
// The same binding for views, with one more argument: pass true for changed when the member shapes
// the view's rectangle, port or angle. Passing false for such a member would leave the view state
// built from the old value.
#define VIEW_RW(name, member, cell, conv, changed)                                                          \
    Variable_AddBuiltIn(name, GV_RoomView<&CView::member, cell>, SV_RoomView<&CView::member, cell, conv, changed>)

// Reads 1 when bit 0 of the header body's first byte is clear, so the bit has the opposite sense
// to the variable. Without a loaded body the byte counts as 0 and the answer is 1.
bool GV_DebugMode(ZVObjectBase*, int32_t, RValue* out)
{
    const uint8_t debugger = g_GameHeader.body != nullptr ? g_GameHeader.body[0] : 0;
    SetReal(out, (debugger & 1) == 0 ? 1 : 0);
    return true;
}

bool GV_PointerInvalid(ZVObjectBase*, int32_t, RValue* out)
{
    // The result may still hold a counted value from earlier use. It is released while its kind is
    // intact; overwriting the pointer first would lose the reference. The null pointer getter
    // keeps the same order.
    RValue_Release(out);
    out->ptr = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    out->kind = VALUE_PTR;
    return true;
}

bool GV_PointerNull(ZVObjectBase*, int32_t, RValue* out)
{
    RValue_Release(out);
    out->ptr = nullptr;
    out->kind = VALUE_PTR;
    return true;
}

// The release is the whole work: no kind or value is written afterwards, so the result is whatever
// state RValue_Release leaves behind.
bool GV_Undefined(ZVObjectBase*, int32_t, RValue* out)
{
    RValue_Release(out);
    return true;
}

bool GV_TransitionKind(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, Run_ScoreState.transitionKind);
    return true;
}

// The value written is not looked at. Every write logs the message and forces the kind to 0, yet
// still reports success, so the game carries on.
bool SV_TransitionKind(ZVObjectBase*, int32_t, RValue*)
{
    DebugConsole->Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    Run_ScoreState.transitionKind = 0;
    return true;
}

// Shared by names that have a constant answer of 0, such as transition_steps and secure_mode.
bool GV_Zero(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, 0);
    return true;
}

// Takes a write and drops it. Paired with GV_Zero for transition_steps, it lets a game assign the
// variable without an error, while the next read still gives 0.
bool SV_Accepted(ZVObjectBase*, int32_t, RValue*) { return true; }

bool GV_EmptyText(ZVObjectBase*, int32_t, RValue* out)
{
    SetText(out, "");
    return true;
}

// Reads the room at position 0 of the room order. The answer is a room index, which need not be 0,
// since order position and index are separate numberings.
bool GV_RoomFirst(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, RoomOrder_Get(0));
    return true;
}

bool GV_RoomLast(ZVObjectBase*, int32_t, RValue* out)
{
    // Positions count from 0, so in an order of five rooms the last one is at position 4.
    SetReal(out, RoomOrder_Get(RoomOrder_Count() - 1));
    return true;
}

bool GV_Score(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Run_ScoreState.score); return true; }
bool SV_Score(ZVObjectBase*, int32_t, RValue* value) { Run_ScoreState.score = ToInt(value); return true; }
bool GV_Lives(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Run_ScoreState.lives); return true; }
// Lives and health are written through functions of the score state, while score is stored
// directly in its field. Keep using those functions, so that whatever they do along with the
// change is not skipped.
bool SV_Lives(ZVObjectBase*, int32_t, RValue* value) { Run_SetLives(ToInt(value)); return true; }
bool GV_Health(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Run_ScoreState.health); return true; }
bool SV_Health(ZVObjectBase*, int32_t, RValue* value) { Run_SetHealth(RealOf(value)); return true; }

bool GV_Room(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, CurrentRoomIndex); return true; }
// The setter does not touch CurrentRoomIndex, which the getter reads; it only hands the requested
// room to the room change command.
bool SV_Room(ZVObjectBase*, int32_t, RValue* value) { Command_RoomGoto(ToInt(value)); return true; }
bool GV_GameId(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, g_GameHeader.gameId); return true; }

// The header reader sets the display name from bytecode version 10 on.
bool GV_GameDisplayName(ZVObjectBase*, int32_t, RValue* out)
{
    const bool read = g_GameHeader.present && g_GameHeader.bytecodeVersion >= 10;
    SetText(out, read ? g_GameHeader.displayName.c_str() : "Made with Quillmoor");
    return true;
}

bool GV_GameProjectName(ZVObjectBase*, int32_t, RValue* out)
{
    SetText(out, g_GameHeader.gameName.c_str());
    return true;
}

// A path with a backslash appended unless it already ends with a separator;
// an empty path stays empty.
void SetDirectoryText(RValue* out, std::string path)
{
    // The test for an empty path comes first because back() on an empty string is undefined
    // behaviour.
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    SetText(out, path.c_str());
}

bool GV_GameSaveId(ZVObjectBase*, int32_t, RValue* out)
{
    SetDirectoryText(out, Storage_AreaPath(StorageArea::Save));
    return true;
}

bool GV_WorkingDirectory(ZVObjectBase*, int32_t, RValue* out)
{
    SetDirectoryText(out, g_GlobalVariables.workingDirectory);
    return true;
}

bool GV_InstanceCount(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, Room_ActiveCount());
    return true;
}

// The index is a position in the active list, not an id, so it can name another instance once the
// list changes. Each read walks from the head: a script that reads all of 1000 instances this way
// takes 0 + 1 + ... + 999 = 499500 steps. An index out of range reads -4.
bool GV_InstanceId(ZVObjectBase*, int32_t index, RValue* out)
{
    // The count is compared first: an index at or past it never walks.
    if (index < 0 || index >= Room_ActiveCount()) {
        SetReal(out, -4);
        return true;
    }
    const CInstance* instance = Room_FirstActive();
    // Index 0 takes no step and gives the first instance; index 2 takes two and gives the third.
    // The null test ends the walk if the list is shorter than the count, and the result is then -4
    // as well.
    for (int32_t i = 0; i < index && instance != nullptr; ++i) instance = instance->m_pNext;
    SetReal(out, instance != nullptr ? instance->m_ID : -4);
    return true;
}

// The room rows work on the current room; without one they read 0 and a
// write changes nothing.
bool GV_RoomWidth(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, CurrentRoom != nullptr ? CurrentRoom->m_width : 0);
    return true;
}

bool SV_RoomWidth(ZVObjectBase*, int32_t, RValue* value)
{
    // The value is converted before the room is tested, so the conversion runs whether or not
    // there is a room to store it in. The other room setters of this group do the same.
    const int32_t n = ToInt(value);
    if (CurrentRoom != nullptr) CurrentRoom->m_width = n;
    return true;
}

bool GV_RoomHeight(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, CurrentRoom != nullptr ? CurrentRoom->m_height : 0);
    return true;
}

bool SV_RoomHeight(ZVObjectBase*, int32_t, RValue* value)
{
    const int32_t n = ToInt(value);
    if (CurrentRoom != nullptr) CurrentRoom->m_height = n;
    return true;
}

// New-format games are timed by the frame clock's game speed, old-format
// ones by the current room's speed.
bool GV_RoomSpeed(ZVObjectBase*, int32_t, RValue* out)
{
    if (g_GameHeader.newFormat) SetReal(out, Timing_GetSpeed());
    else SetReal(out, CurrentRoom != nullptr ? CurrentRoom->m_speed : 0);
    return true;
}

// The one setter here that can refuse a write: it reports an error and returns false, and the
// speed stays as it was.
bool SV_RoomSpeed(ZVObjectBase*, int32_t, RValue* value)
{
    const double x = RealOf(value);
    const int32_t n = RoundToInt32(x);
    // The limit is checked on the rounded value, but the frame clock receives the unrounded one. A
    // speed of 29.97 reaches the clock as 29.97, while an old-format room stores the rounded
    // integer.
    if (n < 1) {
        Error_Report("Trying to set the room speed to a value <= 0.", false);
        return false;
    }
    if (g_GameHeader.newFormat) Timing_SetSpeed(x);
    else if (CurrentRoom != nullptr) CurrentRoom->m_speed = n;
    return true;
}

// A persistent room keeps its state when it is left, and its instances get
// their events while a room change is pending: the event guard reads the
// flag too.
bool GV_RoomPersistent(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, CurrentRoom != nullptr && CurrentRoom->m_persistent ? 1 : 0);
    return true;
}

bool SV_RoomPersistent(ZVObjectBase*, int32_t, RValue* value)
{
    const bool persistent = ToBool(value);
    // Without a room neither flag is written, so the room's flag and the copy that the event guard
    // reads are changed together or not at all.
    if (CurrentRoom == nullptr) return true;
    CurrentRoom->m_persistent = persistent;
    Run_RoomPersistent = persistent;
    return true;
}

bool GV_BackgroundColor(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, CurrentRoom != nullptr ? CurrentRoom->m_colour : 0);
    return true;
}

bool SV_BackgroundColor(ZVObjectBase*, int32_t, RValue* value)
{
    // The colour is kept unsigned, so a negative number wraps: -1 becomes 0xFFFFFFFF.
    const auto colour = static_cast<uint32_t>(ToInt(value));
    if (CurrentRoom != nullptr) CurrentRoom->m_colour = colour;
    return true;
}

bool GV_BackgroundShowcolor(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, CurrentRoom != nullptr && CurrentRoom->m_showColour ? 1 : 0);
    return true;
}

bool SV_BackgroundShowcolor(ZVObjectBase*, int32_t, RValue* value)
{
    const bool show = ToBool(value);
    if (CurrentRoom != nullptr) CurrentRoom->m_showColour = show;
    return true;
}

bool GV_ViewEnabled(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, CurrentRoom != nullptr && CurrentRoom->m_viewsEnabled ? 1 : 0);
    return true;
}

bool SV_ViewEnabled(ZVObjectBase*, int32_t, RValue* value)
{
    const bool enabled = ToBool(value);
    if (CurrentRoom != nullptr) CurrentRoom->m_viewsEnabled = enabled;
    return true;
}

// Input.
bool GV_MouseX(ZVObjectBase*, int32_t, RValue* out)
{
    int32_t x, y;
    Graphics_WindowToRoomCoords(g_InputState.deviceX[0], g_InputState.deviceY[0], &x, &y);
    SetReal(out, x);
    return true;
}

bool GV_MouseY(ZVObjectBase*, int32_t, RValue* out)
{
    int32_t x, y;
    Graphics_WindowToRoomCoords(g_InputState.deviceX[0], g_InputState.deviceY[0], &x, &y);
    SetReal(out, y);
    return true;
}

bool GV_MouseButton(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, g_InputState.mouse_button[0]); return true; }
bool GV_MouseLastbutton(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, g_InputState.mouse_lastbutton[0]); return true; }

// Only the buttons 1 to 3 are stored.
bool SV_MouseButton(ZVObjectBase*, int32_t, RValue* value)
{
    const int32_t n = ToInt(value);
    // Other numbers are dropped without an error, and the write still counts as done. Writing 0
    // therefore leaves the button as it was.
    if (n >= 1 && n <= 3) g_InputState.mouse_button[0] = n;
    return true;
}

bool SV_MouseLastbutton(ZVObjectBase*, int32_t, RValue* value)
{
    const int32_t n = ToInt(value);
    if (n >= 1 && n <= 3) g_InputState.mouse_lastbutton[0] = n;
    return true;
}

bool GV_KeyboardKey(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, g_InputState.keyboard_key); return true; }

// Codes outside 0 to 255 are ignored without an error, and the earlier key stays.
bool SV_KeyboardKey(ZVObjectBase*, int32_t, RValue* value)
{
    const int32_t n = ToInt(value);
    if (n >= 0 && n <= 255) g_InputState.keyboard_key = n;
    return true;
}

bool GV_KeyboardLastkey(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, g_InputState.keyboard_lastkey); return true; }

// Writes the remembered last key along with the visible one and clears the remembered key, so all
// three must be kept together when this changes. Unlike keyboard_key, any integer is stored.
bool SV_KeyboardLastkey(ZVObjectBase*, int32_t, RValue* value)
{
    const int32_t n = ToInt(value);
    g_InputState.keyboard_lastkey = n;
    g_InputState.rememberedLastKey = n;
    g_InputState.rememberedKey = 0;
    return true;
}

// The last character as UTF-8, none for code 0.
bool GV_KeyboardLastchar(ZVObjectBase*, int32_t, RValue* out)
{
    // Room for one UTF-8 character, which takes at most four bytes, and the closing zero.
    char text[5];
    IO_GetLastCharacter(text);
    SetText(out, text);
    return true;
}

// The first byte of a string becomes the last character; a string without
// text, or another kind, changes nothing.
bool SV_KeyboardLastchar(ZVObjectBase*, int32_t, RValue* value)
{
    if (RValue_Kind(value) != VALUE_STRING || value->pRefString == nullptr) return true;
    const char* text = value->pRefString->Text();
    if (text == nullptr) return true;
    // The byte passes through unsigned char so that it is not sign-extended where char is signed:
    // byte 0xE9 becomes 0x00E9 and not 0xFFE9. A text of length zero gives its closing zero, code
    // 0, which reads back as no character.
    const auto c = static_cast<uint16_t>(static_cast<unsigned char>(text[0]));
    g_InputState.keyboard_lastchar = c;
    g_InputState.keyboard_lastcharLead = 0;
    g_InputState.rememberedLastChar = c;
    return true;
}

bool GV_KeyboardString(ZVObjectBase*, int32_t, RValue* out)
{
    SetText(out, IO_GetKeyboardString());
    return true;
}

bool SV_KeyboardString(ZVObjectBase*, int32_t, RValue* value)
{
    // Unlike the captions, a value that is not a string is not ignored here: the call is still
    // made, with a null pointer in place of the text.
    const bool text = RValue_Kind(value) == VALUE_STRING && value->pRefString != nullptr;
    IO_SetKeyboardString(text ? value->pRefString->Text() : nullptr);
    return true;
}

// Score display.
bool GV_ShowScore(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Run_ScoreState.showScore); return true; }
// Besides the value, this records that the game has made its own choice, and it does so for false
// as well as for true. The lives and health switches have no such mark.
bool SV_ShowScore(ZVObjectBase*, int32_t, RValue* value)
{
    Run_ScoreState.showScore = ToBool(value);
    Run_ScoreState.showScoreSetByGame = true;
    return true;
}
bool GV_ShowLives(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Run_ScoreState.showLives); return true; }
bool SV_ShowLives(ZVObjectBase*, int32_t, RValue* value) { Run_ScoreState.showLives = ToBool(value); return true; }
bool GV_ShowHealth(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Run_ScoreState.showHealth); return true; }
bool SV_ShowHealth(ZVObjectBase*, int32_t, RValue* value) { Run_ScoreState.showHealth = ToBool(value); return true; }

bool GV_CaptionScore(ZVObjectBase*, int32_t, RValue* out) { ReadText(out, Run_ScoreState.captionScore); return true; }
bool SV_CaptionScore(ZVObjectBase*, int32_t, RValue* value) { ShareText(&Run_ScoreState.captionScore, value); return true; }
bool GV_CaptionLives(ZVObjectBase*, int32_t, RValue* out) { ReadText(out, Run_ScoreState.captionLives); return true; }
bool SV_CaptionLives(ZVObjectBase*, int32_t, RValue* value) { ShareText(&Run_ScoreState.captionLives, value); return true; }
bool GV_CaptionHealth(ZVObjectBase*, int32_t, RValue* out) { ReadText(out, Run_ScoreState.captionHealth); return true; }
bool SV_CaptionHealth(ZVObjectBase*, int32_t, RValue* value)
{
    ShareText(&Run_ScoreState.captionHealth, value);
    return true;
}

// The view the room drawing draws now, and the application surface's id.
bool GV_ViewCurrent(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, g_RoomDraw.currentView); return true; }
bool GV_ApplicationSurface(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, g_Surfaces.applicationSurface);
    return true;
}

bool GV_CursorSprite(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Run_ScoreState.cursorSprite); return true; }
bool SV_CursorSprite(ZVObjectBase*, int32_t, RValue* value) { Run_ScoreState.cursorSprite = ToInt(value); return true; }

// The frames the run loop counted in the last whole second.
bool GV_Fps(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, g_FrameTiming.framesPerSecond);
    return true;
}

// The rate the last drawn frame's own time gives (the debug overlay measures
// it as the frame ends).
bool GV_FpsReal(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, static_cast<double>(MeasuredFrameRate));
    return true;
}

bool GV_CurrentTime(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, static_cast<double>(Timing_Time() / 1000));
    return true;
}

// The system time broken down in local time or UTC, as the date builtins'
// time-zone choice says.
std::tm Now()
{
    std::tm parts{};
    Date_ToFields(static_cast<int64_t>(std::time(nullptr)), g_DateState.DateTimeZone, &parts);
    return parts;
}

// The fields follow std::tm: the year counts from 1900, so 124 reads as 2024, and the month counts
// from 0, so January's 0 reads as 1.
bool GV_CurrentYear(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_year + 1900); return true; }
bool GV_CurrentMonth(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_mon + 1); return true; }
bool GV_CurrentDay(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_mday); return true; }
// Left as std::tm counts it, from 0 for Sunday to 6 for Saturday.
bool GV_CurrentWeekday(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_wday); return true; }
bool GV_CurrentHour(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_hour); return true; }
bool GV_CurrentMinute(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_min); return true; }
bool GV_CurrentSecond(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Now().tm_sec); return true; }

bool GV_EventType(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Event_CurrentType); return true; }
bool GV_EventNumber(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Event_CurrentSubtype); return true; }
bool GV_EventObject(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, Event_CurrentObject); return true; }
bool GV_EventAction(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, 0); return true; }

bool GV_ErrorOccurred(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, ErrorOccurred ? 1 : 0);
    return true;
}

bool SV_ErrorOccurred(ZVObjectBase*, int32_t, RValue* value)
{
    // The threshold is applied to the real value itself: 0.5 sets the flag, while 0.4 and any
    // negative number clear it.
    ErrorOccurred = RealOf(value) >= 0.5;
    return true;
}

bool GV_ErrorLast(ZVObjectBase*, int32_t, RValue* out)
{
    ReadText(out, ErrorLast);
    return true;
}

// Goes through ShareText because the text is a counted reference like the captions; a value that
// is not a string leaves the last message standing.
bool SV_ErrorLast(ZVObjectBase*, int32_t, RValue* value)
{
    ShareText(&ErrorLast, value);
    return true;
}

bool GV_FontTexturePageSize(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, Font_GetDynamicTextureSize());
    return true;
}

bool SV_FontTexturePageSize(ZVObjectBase*, int32_t, RValue* value)
{
    Font_SetDynamicTextureSize(INT32_RValue(value));
    return true;
}

bool GV_OsType(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, DeviceInfo_Service().OsType()); return true; }
bool GV_MinusOne(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, -1); return true; }
bool GV_OsDevice(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, DeviceInfo_Service().DeviceType()); return true; }
bool GV_OsVersion(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, DeviceInfo_Service().OsVersion()); return true; }

} // namespace

// Takes the folder of the game file as the working directory. A null path leaves the directory as
// it was, while a path without any separator clears it, so working_directory then reads as the
// empty text.
void Runner_InitWorkingDirectory(const char* gameFilePath)
{
    GlobalVariablesState& g = g_GlobalVariables;
    if (gameFilePath == nullptr) return;
    const std::string path = gameFilePath;
    size_t cut = path.rfind('/');
    // A backslash is looked for only when the path holds no forward slash at all.
    if (cut == std::string::npos) cut = path.rfind('\\');
    if (cut == std::string::npos) {
        g.workingDirectory.clear();
        return;
    }
    // The cut keeps the separator: "games/demo/data.bin" has its last slash at position 10, so 11
    // characters remain, "games/demo/". SetDirectoryText then finds the separator and adds none.
    g.workingDirectory = path.substr(0, cut + 1);
    const std::string hashes(73, '#');
    LoadLogConsole->Output("%s\n", hashes.c_str());
    LoadLogConsole->Output("####!!!!$$$$$$ pwd - %s\n", g.workingDirectory.c_str());
    LoadLogConsole->Output("%s\n", hashes.c_str());
}

namespace {
// The window's size in pixels, as the host hands it over before every step.
bool GV_BrowserWidth(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, g_D3DHost.windowWidth); return true; }
bool GV_BrowserHeight(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, g_D3DHost.windowHeight); return true; }
} // namespace

// Adds the device and window variables. It runs as the last step of
// Variable_RegisterGlobalBuiltIns, so these names come after the other globals in the builtin
// table. None has a setter.
void InitZorvVariables()
{
    Variable_AddBuiltIn("os_type", GV_OsType, nullptr);
    Variable_AddBuiltIn("os_device", GV_OsDevice, nullptr);
    Variable_AddBuiltIn("os_version", GV_OsVersion, nullptr);
    Variable_AddBuiltIn("os_browser", GV_MinusOne, nullptr);
    Variable_AddBuiltIn("browser_width", GV_BrowserWidth, nullptr);
    Variable_AddBuiltIn("browser_height", GV_BrowserHeight, nullptr);
}

// Fills the builtin table with the global names, in this order. A name given a null setter has no
// function to take a write.
void Variable_RegisterGlobalBuiltIns()
{
    // Must stay ahead of the first registration. It notes where the globals begin in the shared
    // table, so builtins added earlier lie below this index, and those added from here on, the
    // argument variables included, lie at or above it.
    g_FirstGlobalBuiltin = g_BuiltinVariableCount;
    Variable_RegisterArgumentBuiltIns();

    Variable_AddBuiltIn("debug_mode", GV_DebugMode, nullptr);
    Variable_AddBuiltIn("pointer_invalid", GV_PointerInvalid, nullptr);
    Variable_AddBuiltIn("pointer_null", GV_PointerNull, nullptr);
    Variable_AddBuiltIn("undefined", GV_Undefined, nullptr);
    Variable_AddBuiltIn("room", GV_Room, SV_Room);
    Variable_AddBuiltIn("room_first", GV_RoomFirst, nullptr);
    Variable_AddBuiltIn("room_last", GV_RoomLast, nullptr);
    Variable_AddBuiltIn("transition_kind", GV_TransitionKind, SV_TransitionKind);
    Variable_AddBuiltIn("transition_steps", GV_Zero, SV_Accepted);
    Variable_AddBuiltIn("score", GV_Score, SV_Score);
    Variable_AddBuiltIn("lives", GV_Lives, SV_Lives);
    Variable_AddBuiltIn("health", GV_Health, SV_Health);
    Variable_AddBuiltIn("game_id", GV_GameId, nullptr);
    Variable_AddBuiltIn("game_guid", GV_EmptyText, nullptr);
    Variable_AddBuiltIn("game_display_name", GV_GameDisplayName, nullptr);
    Variable_AddBuiltIn("game_project_name", GV_GameProjectName, nullptr);
    Variable_AddBuiltIn("game_save_id", GV_GameSaveId, nullptr);
    Variable_AddBuiltIn("working_directory", GV_WorkingDirectory, nullptr);
    // Start-up never sets the temporary directory or the program path: both
    // read the empty text.
    Variable_AddBuiltIn("temp_directory", GV_EmptyText, nullptr);
    Variable_AddBuiltIn("program_directory", GV_EmptyText, nullptr);
    Variable_AddBuiltIn("instance_count", GV_InstanceCount, nullptr);
    Variable_AddBuiltIn("instance_id", GV_InstanceId, nullptr);
    Variable_AddBuiltIn("room_width", GV_RoomWidth, SV_RoomWidth);
    Variable_AddBuiltIn("room_height", GV_RoomHeight, SV_RoomHeight);
    Variable_AddBuiltIn("room_caption", GV_RoomCaption, SV_RoomCaption);
    Variable_AddBuiltIn("room_speed", GV_RoomSpeed, SV_RoomSpeed);
    Variable_AddBuiltIn("room_persistent", GV_RoomPersistent, SV_RoomPersistent);
    // The second spellings share the getter and setter of the first.
    Variable_AddBuiltIn("background_color", GV_BackgroundColor, SV_BackgroundColor);
    Variable_AddBuiltIn("background_showcolor", GV_BackgroundShowcolor, SV_BackgroundShowcolor);
    Variable_AddBuiltIn("background_colour", GV_BackgroundColor, SV_BackgroundColor);
    Variable_AddBuiltIn("background_showcolour", GV_BackgroundShowcolor, SV_BackgroundShowcolor);
    BACKGROUND_RW("background_visible", visible, GLOBAL_CELL_BACKGROUND_VISIBLE, Conv::Bool);
    BACKGROUND_RW("background_foreground", foreground, GLOBAL_CELL_BACKGROUND_FOREGROUND, Conv::Bool);
    BACKGROUND_RW("background_index", index, GLOBAL_CELL_BACKGROUND_INDEX, Conv::Int);
    BACKGROUND_RW("background_x", x, GLOBAL_CELL_BACKGROUND_X, Conv::Float);
    BACKGROUND_RW("background_y", y, GLOBAL_CELL_BACKGROUND_Y, Conv::Float);
    Variable_AddBuiltIn("background_width", GV_BackgroundSize<true>, nullptr);
    Variable_AddBuiltIn("background_height", GV_BackgroundSize<false>, nullptr);
    BACKGROUND_RW("background_htiled", tileH, GLOBAL_CELL_BACKGROUND_HTILED, Conv::Bool);
    BACKGROUND_RW("background_vtiled", tileV, GLOBAL_CELL_BACKGROUND_VTILED, Conv::Bool);
    BACKGROUND_RW("background_xscale", xScale, GLOBAL_CELL_BACKGROUND_XSCALE, Conv::Float);
    BACKGROUND_RW("background_yscale", yScale, GLOBAL_CELL_BACKGROUND_YSCALE, Conv::Float);
    BACKGROUND_RW("background_hspeed", speedH, GLOBAL_CELL_BACKGROUND_HSPEED, Conv::Float);
    BACKGROUND_RW("background_vspeed", speedV, GLOBAL_CELL_BACKGROUND_VSPEED, Conv::Float);
    BACKGROUND_RW("background_blend", blend, GLOBAL_CELL_BACKGROUND_BLEND, Conv::Int);
    BACKGROUND_RW("background_alpha", alpha, GLOBAL_CELL_BACKGROUND_ALPHA, Conv::Float);
    Variable_AddBuiltIn("view_enabled", GV_ViewEnabled, SV_ViewEnabled);
    Variable_AddBuiltIn("view_current", GV_ViewCurrent, nullptr);
    VIEW_RW("view_visible", visible, GLOBAL_CELL_VIEW_VISIBLE, Conv::Bool, false);
    VIEW_RW("view_xview", viewX, GLOBAL_CELL_VIEW_XVIEW, Conv::Float, true);
    VIEW_RW("view_yview", viewY, GLOBAL_CELL_VIEW_YVIEW, Conv::Float, true);
    VIEW_RW("view_wview", viewW, GLOBAL_CELL_VIEW_WVIEW, Conv::Float, true);
    VIEW_RW("view_hview", viewH, GLOBAL_CELL_VIEW_HVIEW, Conv::Float, true);
    VIEW_RW("view_xport", portX, GLOBAL_CELL_VIEW_XPORT, Conv::Int, true);
    VIEW_RW("view_yport", portY, GLOBAL_CELL_VIEW_YPORT, Conv::Int, true);
    VIEW_RW("view_wport", portW, GLOBAL_CELL_VIEW_WPORT, Conv::Int, true);
    VIEW_RW("view_hport", portH, GLOBAL_CELL_VIEW_HPORT, Conv::Int, true);
    VIEW_RW("view_angle", angle, GLOBAL_CELL_VIEW_ANGLE, Conv::Float, true);
    VIEW_RW("view_hborder", borderH, GLOBAL_CELL_VIEW_HBORDER, Conv::Int, false);
    VIEW_RW("view_vborder", borderV, GLOBAL_CELL_VIEW_VBORDER, Conv::Int, false);
    VIEW_RW("view_hspeed", speedH, GLOBAL_CELL_VIEW_HSPEED, Conv::Int, false);
    VIEW_RW("view_vspeed", speedV, GLOBAL_CELL_VIEW_VSPEED, Conv::Int, false);
    VIEW_RW("view_object", object, GLOBAL_CELL_VIEW_OBJECT, Conv::Int, false);
    VIEW_RW("view_surface_id", surfaceId, GLOBAL_CELL_VIEW_SURFACE_ID, Conv::Int, false);
    VIEW_RW("view_camera", cameraId, GLOBAL_CELL_VIEW_CAMERA, Conv::Int, false);
    Variable_AddBuiltIn("mouse_x", GV_MouseX, nullptr);
    Variable_AddBuiltIn("mouse_y", GV_MouseY, nullptr);
    Variable_AddBuiltIn("mouse_button", GV_MouseButton, SV_MouseButton);
    Variable_AddBuiltIn("mouse_lastbutton", GV_MouseLastbutton, SV_MouseLastbutton);
    Variable_AddBuiltIn("keyboard_key", GV_KeyboardKey, SV_KeyboardKey);
    Variable_AddBuiltIn("keyboard_lastkey", GV_KeyboardLastkey, SV_KeyboardLastkey);
    Variable_AddBuiltIn("keyboard_lastchar", GV_KeyboardLastchar, SV_KeyboardLastchar);
    Variable_AddBuiltIn("keyboard_string", GV_KeyboardString, SV_KeyboardString);
    Variable_AddBuiltIn("cursor_sprite", GV_CursorSprite, SV_CursorSprite);
    Variable_AddBuiltIn("show_score", GV_ShowScore, SV_ShowScore);
    Variable_AddBuiltIn("show_lives", GV_ShowLives, SV_ShowLives);
    Variable_AddBuiltIn("show_health", GV_ShowHealth, SV_ShowHealth);
    Variable_AddBuiltIn("caption_score", GV_CaptionScore, SV_CaptionScore);
    Variable_AddBuiltIn("caption_lives", GV_CaptionLives, SV_CaptionLives);
    Variable_AddBuiltIn("caption_health", GV_CaptionHealth, SV_CaptionHealth);
    Variable_AddBuiltIn("fps", GV_Fps, nullptr);
    Variable_AddBuiltIn("fps_real", GV_FpsReal, nullptr);
    Variable_AddBuiltIn("current_time", GV_CurrentTime, nullptr);
    Variable_AddBuiltIn("current_year", GV_CurrentYear, nullptr);
    Variable_AddBuiltIn("current_month", GV_CurrentMonth, nullptr);
    Variable_AddBuiltIn("current_day", GV_CurrentDay, nullptr);
    Variable_AddBuiltIn("current_weekday", GV_CurrentWeekday, nullptr);
    Variable_AddBuiltIn("current_hour", GV_CurrentHour, nullptr);
    Variable_AddBuiltIn("current_minute", GV_CurrentMinute, nullptr);
    Variable_AddBuiltIn("current_second", GV_CurrentSecond, nullptr);
    Variable_AddBuiltIn("event_type", GV_EventType, nullptr);
    Variable_AddBuiltIn("event_number", GV_EventNumber, nullptr);
    Variable_AddBuiltIn("event_object", GV_EventObject, nullptr);
    Variable_AddBuiltIn("event_action", GV_EventAction, nullptr);
    Variable_AddBuiltIn("secure_mode", GV_Zero, nullptr);
    Variable_AddBuiltIn("error_occurred", GV_ErrorOccurred, SV_ErrorOccurred);
    Variable_AddBuiltIn("error_last", GV_ErrorLast, SV_ErrorLast);
    Variable_AddBuiltIn("application_surface", GV_ApplicationSurface, nullptr);
    Variable_AddBuiltIn("font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize);

    InitZorvVariables();
}

