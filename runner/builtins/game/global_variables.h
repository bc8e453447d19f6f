#pragma once
// The built-in variables the game family defines: the registrations that
// fill the built-in variable table (runner/objects/builtin_variables.h) at
// each game start, and the state the global built-ins keep of their own.

#include <cstdint>
#include <string>

template <typename T>
struct _RefThing;
using RefString = _RefThing<const char*>;

// The instance built-ins, in registration order.
void Variable_RegisterInstanceBuiltIns();
// Records the first global id, registers the argument variables and the
// global built-ins, then the device variables.
void Variable_RegisterGlobalBuiltIns();

// Device variables of the app shell, appended after the global built-ins.
void InitZorvVariables();

// The cells of the global built-ins whose owners (room backgrounds and
// views, the graphics layer) are not built yet, in registration order.
enum GlobalCell : int32_t {
    GLOBAL_CELL_BACKGROUND_VISIBLE,
    GLOBAL_CELL_BACKGROUND_FOREGROUND,
    GLOBAL_CELL_BACKGROUND_INDEX,
    GLOBAL_CELL_BACKGROUND_X,
    GLOBAL_CELL_BACKGROUND_Y,
    GLOBAL_CELL_BACKGROUND_HTILED,
    GLOBAL_CELL_BACKGROUND_VTILED,
    GLOBAL_CELL_BACKGROUND_XSCALE,
    GLOBAL_CELL_BACKGROUND_YSCALE,
    GLOBAL_CELL_BACKGROUND_HSPEED,
    GLOBAL_CELL_BACKGROUND_VSPEED,
    GLOBAL_CELL_BACKGROUND_BLEND,
    GLOBAL_CELL_BACKGROUND_ALPHA,
    GLOBAL_CELL_VIEW_VISIBLE,
    GLOBAL_CELL_VIEW_XVIEW,
    GLOBAL_CELL_VIEW_YVIEW,
    GLOBAL_CELL_VIEW_WVIEW,
    GLOBAL_CELL_VIEW_HVIEW,
    GLOBAL_CELL_VIEW_XPORT,
    GLOBAL_CELL_VIEW_YPORT,
    GLOBAL_CELL_VIEW_WPORT,
    GLOBAL_CELL_VIEW_HPORT,
    GLOBAL_CELL_VIEW_ANGLE,
    GLOBAL_CELL_VIEW_HBORDER,
    GLOBAL_CELL_VIEW_VBORDER,
    GLOBAL_CELL_VIEW_HSPEED,
    GLOBAL_CELL_VIEW_VSPEED,
    GLOBAL_CELL_VIEW_OBJECT,
    GLOBAL_CELL_VIEW_SURFACE_ID,
    GLOBAL_CELL_VIEW_CAMERA,
    GLOBAL_CELL_BACKGROUND_WIDTH,
    GLOBAL_CELL_BACKGROUND_HEIGHT,
    GLOBAL_CELL_VIEW_CURRENT,
    GLOBAL_CELL_APPLICATION_SURFACE,
    GLOBAL_CELL_COUNT
};
// A cell's number of elements (1, or 8 for the per-background and per-view
// variables) and its initial value.
struct GlobalCellSpec {
    int32_t slots;
    double initial;
};
extern const GlobalCellSpec kGlobalCellSpecs[GLOBAL_CELL_COUNT];

// The state the global built-ins keep of their own.
struct GlobalVariablesState {
    double cells[GLOBAL_CELL_COUNT][8];
    RefString* roomCaption = nullptr;  // `room_caption`: one shared reference
    std::string workingDirectory;      // `working_directory`

    GlobalVariablesState() { ResetCells(); }
    void ResetCells();
    // Releases the caption and returns every value to its initial one; the
    // working directory, taken when a game loads, stays through a restart.
    void Reset(bool keepWorkingDirectory = false);
};
extern GlobalVariablesState g_GlobalVariables;

// The working directory that `working_directory` reads: the game file's
// path up to its last separator, taken at every game load (a game change may
// name a game in another folder).
void Runner_InitWorkingDirectory(const char* gameFilePath);
