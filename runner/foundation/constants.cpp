/*
 * Builds and searches the table that turns a constant's name into its value. The built-in groups
 * pass through AddNumber to Code_Constant_Add, which appends to two parallel arrays in
 * ConstantTable. Code_Constant_Find asks for an asset of that name first and then walks the arrays
 * from the end, so a later entry hides an earlier one. Two switches decide which built-ins exist,
 * and builtinCount marks where they end, so that Code_Constant_SetSwitches can remake them and
 * keep what was added behind them. That mark is set only when the built-ins go into an empty
 * table.
 */
#include "runner/foundation/constants.h"

#include <cstdio>
#include <cstring>

#include "platform/shell/blocking_message.h"
#include "runner/foundation/console.h"
#include "runner/foundation/game_hooks.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

ConstantsState g_Constants;

namespace {

// One row of a built-in list. The name points at a literal and is not handed over:
// Code_Constant_Add stores a duplicate, so the lists can stay constant data.
struct Entry {
    const char* name;
    double value;
};

// The value lives on the stack only for the call, which is enough because Code_Constant_Add
// assigns it to the table's own slot.
void AddNumber(const char* name, double value)
{
    const RValue v = RValue_Real(value);
    Code_Constant_Add(name, &v);
}

template <size_t N>
void AddAll(const Entry (&entries)[N])
{
    for (const Entry& e : entries) AddNumber(e.name, e.value);
}

// Names that take consecutive values from first, in order.
template <size_t N>
void AddSeries(const char* const (&names)[N], double first)
{
    // The position in the list is the value, so a name put in the middle shifts the ones after it.
    // With first = 32769, the third name gets 32771.
    for (size_t i = 0; i < N; ++i) AddNumber(names[i], first + static_cast<double>(i));
}

// Code_Constant_InitBuiltins runs this group twice, so its twelve names each take two slots. Both
// slots hold the same number, so it makes no difference to a lookup which one it meets.
void AddAudio()
{
    static const char* const falloff[] = {"audio_falloff_none",
                                          "audio_falloff_inverse_distance",
                                          "audio_falloff_inverse_distance_clamped",
                                          "audio_falloff_linear_distance",
                                          "audio_falloff_linear_distance_clamped",
                                          "audio_falloff_exponent_distance",
                                          "audio_falloff_exponent_distance_clamped"};
    AddSeries(falloff, 0);
    static const Entry rest[] = {{"audio_old_system", 0}, {"audio_new_system", 1}, {"audio_mono", 0},
                                 {"audio_stereo", 1},     {"audio_3d", 2}};
    AddAll(rest);
}

// The order gives the numbers: AddPrefixed adds the index to its first value, so tap is 0 and
// rotate_end is 12 in one group, and 64 and 76 in the other. Reordering or inserting a name
// changes both groups together.
const char* const kGestures[] = {"tap",        "double_tap",   "drag_start",   "dragging",     "drag_end",
                                 "flick",      "pinch_start",  "pinch_in",     "pinch_out",    "pinch_end",
                                 "rotate_start", "rotating",   "rotate_end"};

void AddPrefixed(const char* prefix, double first)
{
    for (size_t i = 0; i < sizeof kGestures / sizeof kGestures[0]; ++i) {
        // The buffer can be reused in each turn because the table duplicates the name. The longest
        // result, ev_global_gesture_rotate_start, has 30 characters and fits easily.
        char name[64];
        snprintf(name, sizeof name, "%s%s", prefix, kGestures[i]);
        AddNumber(name, first + static_cast<double>(i));
    }
}

} // namespace

// Appends one entry, growing both arrays by a single slot. Duplicates are not looked for: a second
// entry of the same name simply lies behind the first and wins in Code_Constant_Find. The caller
// keeps its name and its value and stays responsible for freeing them, as
// Code_Constant_SetSwitches and Code_Constant_Define do.
void Code_Constant_Add(const char* name, const RValue* value)
{
    ConstantTableState& t = ConstantTable;
    const int32_t index = t.count;
    auto* names = static_cast<char**>(MemoryManager::ReAlloc(t.names, sizeof(char*) * static_cast<uint64_t>(index + 1)));
    auto* values = static_cast<RValue*>(MemoryManager::ReAlloc(t.values, sizeof(RValue) * static_cast<uint64_t>(index + 1)));
    if (names == nullptr || values == nullptr) return;
    t.names = names;
    t.values = values;
    t.count = index + 1;
    MemoryManager::Free(t.names[index]);
    t.names[index] = ZVStrDup(name);
    // No object context stack entry guards the copy: assigning a value only
    // takes a reference, so the collector cannot run in between.
    t.values[index].kind = VALUE_UNDEFINED;
    // Kind and flags are set before the assignment so that RValue_Assign meets a well-formed
    // undefined value in the new slot and not whatever the grown memory contains.
    t.values[index].flags = 0;
    RValue_Assign(&t.values[index], value);
}

// Accepts a letter or underscore followed by letters, digits and underscores, in plain ASCII
// whatever the locale. So "_lives2" passes, while "2lives", "max hp", an empty text and null do
// not. Bytes from 0x80 up fall outside the ranges, which refuses accented letters.
bool Code_Constant_IsValidName(const char* name)
{
    if (name == nullptr || name[0] == 0) return false;
    auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(static_cast<unsigned char>(name[0]))) return false;
    for (const char* p = name + 1; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// Looks a name up among the assets and then in the table, with exact case. When nothing matches,
// value holds the real number -1 and the result is false; since a constant such as self is -1 as
// well, callers must go by the result and not by the number.
bool Code_Constant_Find(const char* name, RValue* value)
{
    *value = RValue_Real(-1);
    if (name == nullptr) return false;
    // Asset names come before the constants.
    if (const int32_t index = Game_Hooks().FindAsset(name); index >= 0) {
        *value = RValue_Real(index);
        return true;
    }
    const ConstantTableState& t = ConstantTable;
    // Searching from the end makes the newest entry win. If c_red is defined again through
    // Code_Constant_Define, the lookup finds the new 0 before it reaches the built-in 255,
    // provided no asset has that name.
    for (int32_t i = t.count - 1; i >= 0; --i) {
        if (t.names[i] != nullptr && std::strcmp(t.names[i], name) == 0) {
            RValue_Copy(value, &t.values[i]);
            return true;
        }
    }
    return false;
}

// Enters a name with the number 0 as its value. Surrounding blanks are removed before the check,
// so " lives " is entered as "lives", but "my lives" is refused because of the blank inside. A
// null text stays null after trimming, fails the check and is reported with an empty name.
bool Code_Constant_Define(const char* text)
{
    char* trimmed = nullptr;
    String_Trim(&trimmed, text);
    bool added = false;
    if (Code_Constant_IsValidName(trimmed)) {
        const RValue zero = RValue_Real(0);
        Code_Constant_Add(trimmed, &zero);
        added = true;
    } else {
        char message[1024];
        // snprintf cuts the message to 1023 bytes, so a very long name cannot overrun the buffer.
        // The null test is needed because %s must not be given a null pointer.
        snprintf(message, sizeof message, "Constant name %s  is not valid.", trimmed != nullptr ? trimmed : "");
        UWP_ShowBlockingMessage(message);
    }
    // The trimmed copy belongs to this function on both paths: the table made its own duplicate of
    // the name, and the message only read it.
    MemoryManager::Free(trimmed);
    return added;
}

// Gives up the names and values of the first count entries, then the arrays themselves. Lowering
// count beforehand therefore shields the entries behind it, which Code_Constant_SetSwitches relies
// on.
void Code_Constant_FreeAll()
{
    ConstantTableState& t = ConstantTable;
    if (t.names != nullptr) {
        for (int32_t i = 0; i < t.count; ++i) {
            MemoryManager::Free(t.names[i]);
            RValue_Release(&t.values[i]);
        }
    }
    MemoryManager::Free(t.names);
    MemoryManager::Free(t.values);
    // Going back to the initial state drops the freed pointers and the record of the built-in part
    // together, so the table can be filled again.
    t = ConstantTableState{};
}

// Leaves the table empty with both switches on. The built-in constants are not made again here;
// that takes a call of Code_Constant_InitBuiltins.
void ConstantsState::Reset()
{
    Code_Constant_FreeAll();
    newerDataFile = true;
    externalFunctionsAllowed = true;
}

// Stores the two switches and, if the built-ins were already made under different ones, replaces
// them. Entries added later survive in their old order, though their indexes move when the number
// of built-ins changes, so an index into the table must not be kept across this call.
void Code_Constant_SetSwitches(bool newer, bool externalAllowed)
{
    Constants_NewerDataFile = newer;
    Constants_ExternalFunctionsAllowed = externalAllowed;
    ConstantTableState& t = ConstantTable;
    // Without a recorded built-in part there is nothing to remake: the stored switches take effect
    // when Code_Constant_InitBuiltins runs. With equal switches the rebuild would give the same
    // entries.
    if (t.builtinCount == 0 || (t.builtinsNewer == newer && t.builtinsExternal == externalAllowed)) return;

    // Take the entries behind the built-in ones out, free the built-in ones
    // and make them again.
    const int32_t later = t.count - t.builtinCount;
    char** laterNames = nullptr;
    RValue* laterValues = nullptr;
    if (later > 0) {
        laterNames = static_cast<char**>(MemoryManager::Alloc(sizeof(char*) * static_cast<uint64_t>(later), false));
        laterValues = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * static_cast<uint64_t>(later), false));
        // Both blocks are obtained before the table is touched, so a failure here leaves its
        // entries and count as they were.
        if (laterNames == nullptr || laterValues == nullptr) {
            MemoryManager::Free(laterNames);
            MemoryManager::Free(laterValues);
            return;
        }
        // The bytes are moved, not duplicated: the name pointers and value references now belong
        // to the temporary arrays. Lowering count completes the move, as Code_Constant_FreeAll
        // would otherwise free them too. With 700 entries of which 650 are built in, 50 are taken
        // out and count drops to 650.
        std::memcpy(laterNames, t.names + t.builtinCount, sizeof(char*) * static_cast<size_t>(later));
        std::memcpy(laterValues, t.values + t.builtinCount, sizeof(RValue) * static_cast<size_t>(later));
        t.count = t.builtinCount;
    }
    Code_Constant_FreeAll();
    // This must follow both the storing of the switches, which it reads, and the emptying of the
    // table, without which the new end of the built-in part would not be recorded.
    Code_Constant_InitBuiltins();
    for (int32_t i = 0; i < later; ++i) {
        // Adding duplicates the name and assigns the value, so the moved originals are given up
        // right after. Going from the front keeps the order, and with it which of two equal names
        // wins.
        Code_Constant_Add(laterNames[i], &laterValues[i]);
        MemoryManager::Free(laterNames[i]);
        RValue_Release(&laterValues[i]);
    }
    MemoryManager::Free(laterNames);
    MemoryManager::Free(laterValues);
}

namespace {

// The instance targets, true, false and pi; primitives, colours, blend modes,
// and with a newer data file texture filters and mipmapping.
void AddDrawingConstants(bool newer)
{
    // The targets are negative numbers, and -6 is not used. The value of pi is narrowed to single
    // precision and widened again, so the table holds about 3.14159274 and not the closest double.
    static const Entry targets[] = {{"self", -1}, {"other", -2}, {"all", -3},  {"noone", -4},
                                    {"global", -5}, {"local", -7}, {"true", 1}, {"false", 0},
                                    {"pi", static_cast<double>(3.14159265358979323846f)}};
    AddAll(targets);
    static const char* const primitives[] = {"pr_pointlist",    "pr_linelist",      "pr_linestrip",
                                             "pr_trianglelist", "pr_trianglestrip", "pr_trianglefan"};
    // This series starts at 1, so pr_pointlist is 1, pr_trianglefan is 6, and 0 names no
    // primitive.
    AddSeries(primitives, 1);
    // Red is in the low byte, so the numbers read backwards from the usual web notation: c_orange
    // is 4235519, or 0x40A0FF, which means red 255, green 160 and blue 64.
    static const Entry colours[] = {
        {"c_aqua", 16776960}, {"c_black", 0},        {"c_blue", 16711680},   {"c_dkgray", 4210752},
        {"c_fuchsia", 16711935}, {"c_gray", 8421504}, {"c_green", 32768},    {"c_lime", 65280},
        {"c_ltgray", 12632256}, {"c_maroon", 128},   {"c_navy", 8388608},    {"c_olive", 32896},
        {"c_purple", 8388736}, {"c_red", 255},       {"c_silver", 12632256}, {"c_teal", 8421376},
        {"c_white", 16777215}, {"c_yellow", 65535},  {"c_orange", 4235519}};
    AddAll(colours);
    // Two numberings share the prefix: bm_normal to bm_subtract run from 0 to 3, and bm_zero to
    // bm_src_alpha_sat from 1 to 11. bm_add and bm_zero are both 1, so the number alone does not
    // tell which was meant.
    static const Entry blends[] = {
        {"bm_normal", 0},         {"bm_add", 1},           {"bm_max", 2},
        {"bm_subtract", 3},       {"bm_zero", 1},          {"bm_one", 2},
        {"bm_src_color", 3},      {"bm_src_colour", 3},    {"bm_inv_src_color", 4},
        {"bm_inv_src_colour", 4}, {"bm_src_alpha", 5},     {"bm_inv_src_alpha", 6},
        {"bm_dest_alpha", 7},     {"bm_inv_dest_alpha", 8}, {"bm_dest_color", 9},
        {"bm_dest_colour", 9},    {"bm_inv_dest_colour", 10}, {"bm_src_alpha_sat", 11}};
    AddAll(blends);
    if (newer) {
        static const char* const filters[] = {"tf_point", "tf_linear", "tf_anisotropic"};
        static const char* const mips[] = {"mip_off", "mip_on", "mip_markedonly"};
        AddSeries(filters, 0);
        AddSeries(mips, 0);
    }
}

// Text alignment, mouse buttons, keys and gamepad buttons.
void AddInputConstants()
{
    static const Entry align[] = {{"fa_left", 0}, {"fa_center", 1}, {"fa_right", 2},
                                  {"fa_top", 0},  {"fa_middle", 1}, {"fa_bottom", 2}};
    AddAll(align);
    static const Entry mouse[] = {{"mb_any", -1}, {"mb_none", 0}, {"mb_left", 1}, {"mb_right", 2}, {"mb_middle", 3}};
    AddAll(mouse);
    // Apart from vk_nokey and vk_anykey, these are the Windows virtual-key codes. vk_enter and
    // vk_return are two names for 13.
    static const Entry keys[] = {
        {"vk_nokey", 0},      {"vk_anykey", 1},      {"vk_enter", 13},    {"vk_return", 13},   {"vk_shift", 16},
        {"vk_control", 17},   {"vk_alt", 18},        {"vk_escape", 27},   {"vk_space", 32},    {"vk_backspace", 8},
        {"vk_tab", 9},        {"vk_pause", 19},      {"vk_printscreen", 44}, {"vk_left", 37},  {"vk_right", 39},
        {"vk_up", 38},        {"vk_down", 40},       {"vk_home", 36},     {"vk_end", 35},      {"vk_delete", 46},
        {"vk_insert", 45},    {"vk_pageup", 33},     {"vk_pagedown", 34}};
    AddAll(keys);
    for (int i = 1; i <= 12; ++i) {
        char name[32];
        snprintf(name, sizeof name, "vk_f%d", i);
        // The function keys are consecutive, from 112 for vk_f1 to 123 for vk_f12; the numpad
        // digits below run from 96 to 105.
        AddNumber(name, 111 + i);
    }
    for (int i = 0; i <= 9; ++i) {
        char name[32];
        snprintf(name, sizeof name, "vk_numpad%d", i);
        AddNumber(name, 96 + i);
    }
    static const Entry keys2[] = {{"vk_divide", 111}, {"vk_multiply", 106}, {"vk_subtract", 109}, {"vk_add", 107},
                                  {"vk_decimal", 110}, {"vk_lshift", 160},  {"vk_lcontrol", 162}, {"vk_lalt", 164},
                                  {"vk_rshift", 161},  {"vk_rcontrol", 163}, {"vk_ralt", 165}};
    AddAll(keys2);
    static const char* const gamepad[] = {"gp_face1",     "gp_face2",      "gp_face3",      "gp_face4",
                                          "gp_shoulderl", "gp_shoulderr",  "gp_shoulderlb", "gp_shoulderrb",
                                          "gp_select",    "gp_start",      "gp_stickl",     "gp_stickr",
                                          "gp_padu",      "gp_padd",       "gp_padl",       "gp_padr",
                                          "gp_axislh",    "gp_axislv",     "gp_axisrh",     "gp_axisrv"};
    // Twenty names from 32769 to 32788, far above the key codes, so a gamepad button cannot be
    // mistaken for a key of this group.
    AddSeries(gamepad, 32769);
}

// Event types and their subtypes.
void AddEventConstants(bool newer)
{
    static const Entry events[] = {{"ev_create", 0},   {"ev_destroy", 1},  {"ev_clean_up", 12}, {"ev_step", 3},
                                   {"ev_alarm", 2},    {"ev_keyboard", 5}, {"ev_mouse", 6},     {"ev_collision", 4},
                                   {"ev_other", 7},    {"ev_draw", 8},     {"ev_keypress", 9},  {"ev_keyrelease", 10},
                                   {"ev_trigger", 11}};
    AddAll(events);
    if (newer) {
        // ev_cleanup is a second spelling of ev_clean_up with the same 12; only the older spelling
        // exists without the newer data file.
        static const Entry newerEvents[] = {{"ev_cleanup", 12}, {"ev_gesture", 13}, {"ev_pre_create", 14}};
        AddAll(newerEvents);
    }
    static const char* const mouseEvents[] = {
        "ev_left_button",  "ev_right_button",  "ev_middle_button",  "ev_no_button",    "ev_left_press",
        "ev_right_press",  "ev_middle_press",  "ev_left_release",   "ev_right_release", "ev_middle_release",
        "ev_mouse_enter",  "ev_mouse_leave",   "ev_global_press",   "ev_global_release"};
    AddSeries(mouseEvents, 0);
    for (int pad = 1; pad <= 2; ++pad) {
        static const char* const directions[] = {"left", "right", "up", "down"};
        // Pad 1 has its directions at 16 to 19 and its buttons at 21 to 28, pad 2 at 31 to 34 and
        // 36 to 43. As b starts at 1, base + 4 stays unused: 20 for the first pad and 35 for the
        // second.
        const int base = pad == 1 ? 16 : 31;
        for (int d = 0; d < 4; ++d) {
            char name[64];
            snprintf(name, sizeof name, "ev_joystick%d_%s", pad, directions[d]);
            AddNumber(name, base + d);
        }
        for (int b = 1; b <= 8; ++b) {
            char name[64];
            snprintf(name, sizeof name, "ev_joystick%d_button%d", pad, b);
            AddNumber(name, base + 4 + b);
        }
    }
    static const char* const globalMouse[] = {
        "ev_global_left_button",  "ev_global_right_button",  "ev_global_middle_button",
        "ev_global_left_press",   "ev_global_right_press",   "ev_global_middle_press",
        "ev_global_left_release", "ev_global_right_release", "ev_global_middle_release"};
    AddSeries(globalMouse, 50);
    static const Entry wheel[] = {{"ev_mouse_wheel_up", 60}, {"ev_mouse_wheel_down", 61}};
    AddAll(wheel);
    static const char* const other[] = {"ev_outside",  "ev_boundary",     "ev_game_start",    "ev_game_end",
                                        "ev_room_start", "ev_room_end",   "ev_no_more_lives", "ev_animation_end",
                                        "ev_end_of_path", "ev_no_more_health"};
    // These ten names take 0 to 9, and the user events below continue at 10 up to 25. An eleventh
    // name here would collide with ev_user0.
    AddSeries(other, 0);
    for (int u = 0; u <= 15; ++u) {
        char name[32];
        snprintf(name, sizeof name, "ev_user%d", u);
        AddNumber(name, 10 + u);
    }
    AddNumber("ev_close_button", 30);
    static const Entry steps[] = {{"ev_step_normal", 0}, {"ev_step_begin", 1}, {"ev_step_end", 2}};
    AddAll(steps);
    if (newer) {
        AddPrefixed("ev_gesture_", 0);
        AddPrefixed("ev_global_gesture_", 64);
    }
    // Subtype numbers repeat between groups: ev_gui is 64, and so is ev_global_gesture_tap. A
    // subtype therefore has a meaning only together with its event type.
    static const Entry async[] = {{"ev_async", 62},        {"ev_dialog", 63},     {"ev_gui", 64},
                                  {"ev_iap", 66},          {"ev_cloud", 67},      {"ev_networking", 68},
                                  {"ev_steam", 69},        {"ev_social", 70},     {"ev_push_notification", 71},
                                  {"ev_save_load", 72},    {"ev_audio_recording", 73}, {"ev_audio_playback", 74},
                                  {"ev_system_event", 75}};
    AddAll(async);
}

// Value types, the calling conventions (unless external functions are
// off), file attributes and cursors.
void AddFileConstants(bool external)
{
    AddNumber("ty_real", 0);
    AddNumber("ty_string", 1);
    // With external functions off the two names are absent, not zero, so Code_Constant_Find fails
    // on them unless something else supplies them. The value types above stay in either case.
    if (external) {
        AddNumber("dll_cdecl", 0);
        AddNumber("dll_stdcall", 1);
    }
    // Each attribute is one bit, so they can be combined: fa_readonly with fa_directory is 17. The
    // prefix is shared with the text alignments, where fa_center is also 1.
    static const Entry attributes[] = {{"fa_readonly", 1}, {"fa_hidden", 2},    {"fa_sysfile", 4},
                                       {"fa_volumeid", 8}, {"fa_directory", 16}, {"fa_archive", 32}};
    AddAll(attributes);
    // The cursors count down from 0 to -22, and -5 has no name, which is why the values are
    // written out instead of coming from AddSeries.
    static const Entry cursors[] = {
        {"cr_default", 0},     {"cr_none", -1},      {"cr_arrow", -2},      {"cr_cross", -3},
        {"cr_beam", -4},       {"cr_size_nesw", -6}, {"cr_size_ns", -7},    {"cr_size_nwse", -8},
        {"cr_size_we", -9},    {"cr_uparrow", -10},  {"cr_hourglass", -11}, {"cr_drag", -12},
        {"cr_nodrop", -13},    {"cr_hsplit", -14},   {"cr_vsplit", -15},    {"cr_multidrag", -16},
        {"cr_sqlwait", -17},   {"cr_no", -18},       {"cr_appstart", -19},  {"cr_help", -20},
        {"cr_handpoint", -21}, {"cr_size_all", -22}};
    AddAll(cursors);
}

// Particle shapes, distributions, emitter shapes, forces, deflectors,
// changers and effects.
void AddParticleConstants()
{
    static const char* const shapes[] = {"pt_shape_pixel",  "pt_shape_disk",   "pt_shape_square", "pt_shape_line",
                                         "pt_shape_star",   "pt_shape_circle", "pt_shape_ring",   "pt_shape_sphere",
                                         "pt_shape_flare",  "pt_shape_spark",  "pt_shape_explosion",
                                         "pt_shape_cloud",  "pt_shape_smoke",  "pt_shape_snow"};
    // Each of the particle lists starts again at 0, so the numbers are unique only within one
    // list: pt_shape_disk and ps_shape_ellipse are both 1.
    AddSeries(shapes, 0);
    static const char* const distr[] = {"ps_distr_linear", "ps_distr_gaussian", "ps_distr_invgaussian"};
    AddSeries(distr, 0);
    static const char* const psShapes[] = {"ps_shape_rectangle", "ps_shape_ellipse", "ps_shape_diamond", "ps_shape_line"};
    AddSeries(psShapes, 0);
    static const char* const forces[] = {"ps_force_constant", "ps_force_linear", "ps_force_quadratic"};
    AddSeries(forces, 0);
    static const char* const deflect[] = {"ps_deflect_vertical", "ps_deflect_horizontal"};
    AddSeries(deflect, 0);
    static const char* const change[] = {"ps_change_all", "ps_change_shape", "ps_change_motion"};
    AddSeries(change, 0);
    static const char* const effects[] = {"ef_explosion", "ef_ring",  "ef_ellipse", "ef_firework",
                                          "ef_smoke",     "ef_smokeup", "ef_star",  "ef_spark",
                                          "ef_flare",     "ef_cloud", "ef_rain",    "ef_snow"};
    AddSeries(effects, 0);
}

// Display orientations and operating systems.
void AddDeviceConstants(bool newer)
{
    static const char* const display[] = {"display_landscape", "display_portrait", "display_landscape_flipped",
                                          "display_portrait_flipped"};
    AddSeries(display, 0);
    static const Entry os1[] = {{"os_unknown", -1}, {"os_win32", 0}, {"os_windows", 0}, {"os_macosx", 1}};
    AddAll(os1);
    // The number 2 has a name only for older data files. Its place between the two lists keeps the
    // entries in numeric order, and the numbers after it do not depend on it.
    if (!newer) AddNumber("os_psp", 2);
    static const Entry os2[] = {{"os_ios", 3},        {"os_android", 4}, {"os_symbian", 5}, {"os_linux", 6},
                                {"os_winphone", 7},   {"os_tizen", 8},   {"os_win8native", 9}, {"os_wiiu", 10},
                                {"os_3ds", 11},       {"os_psvita", 12}, {"os_bb10", 13},   {"os_ps4", 14},
                                {"os_xboxone", 15},   {"os_ps3", 16},    {"os_xbox360", 17}, {"os_uwp", 18},
                                {"os_tvos", 20}};
    AddAll(os2);
}

// Joint properties and the debug drawing flags of the physics world.
void AddPhysicsConstants()
{
    // Two kinds of numbers share this table. The joint properties are plain indexes from 0 to 18,
    // with the angle, 8, listed ahead of the motor speed, 7. The debug flags are single bits from
    // 1 to 64, so shapes together with bounding boxes, 1 and 8, make 9.
    static const Entry joints[] = {
        {"phy_joint_anchor_1_x", 0},       {"phy_joint_anchor_1_y", 1},       {"phy_joint_anchor_2_x", 2},
        {"phy_joint_anchor_2_y", 3},       {"phy_joint_reaction_force_x", 4}, {"phy_joint_reaction_force_y", 5},
        {"phy_joint_reaction_torque", 6},  {"phy_joint_angle", 8},            {"phy_joint_motor_speed", 7},
        {"phy_joint_motor_torque", 9},     {"phy_joint_max_motor_torque", 10}, {"phy_joint_translation", 11},
        {"phy_joint_speed", 12},           {"phy_joint_motor_force", 13},     {"phy_joint_max_motor_force", 14},
        {"phy_joint_length_1", 15},        {"phy_joint_length_2", 16},        {"phy_joint_damping_ratio", 17},
        {"phy_joint_frequency", 18},       {"phy_debug_render_shapes", 1},    {"phy_debug_render_joints", 2},
        {"phy_debug_render_coms", 4},      {"phy_debug_render_aabb", 8},      {"phy_debug_render_obb", 16},
        {"phy_debug_render_core_shapes", 32}, {"phy_debug_render_collision_pairs", 64}};
    AddAll(joints);
}

// Matrices, the store overlay, leaderboards, user-generated content and
// time zones.
void AddServiceConstants()
{
    static const char* const matrices[] = {"matrix_view", "matrix_projection", "matrix_world"};
    AddSeries(matrices, 0);
    static const char* const overlays[] = {"ov_friends",   "ov_community", "ov_players",
                                           "ov_settings",  "ov_gamegroup", "ov_achievements"};
    AddSeries(overlays, 0);
    static const char* const lbSort[] = {"lb_sort_none", "lb_sort_ascending", "lb_sort_descending"};
    AddSeries(lbSort, 0);
    static const char* const lbDisp[] = {"lb_disp_none", "lb_disp_numeric", "lb_disp_time_sec", "lb_disp_time_ms"};
    AddSeries(lbDisp, 0);
    static const Entry ugc[] = {{"ugc_result_success", 1}, {"ugc_filetype_community", 0}, {"ugc_filetype_microtrans", 1}};
    AddAll(ugc);
    static const char* const visibility[] = {"ugc_visibility_public", "ugc_visibility_friends_only",
                                             "ugc_visibility_private"};
    AddSeries(visibility, 0);
    // The mixed case matters, because names are compared with strcmp: ugc_query_rankedbyvote would
    // not be found.
    static const char* const query[] = {"ugc_query_RankedByVote",
                                        "ugc_query_RankedByPublicationDate",
                                        "ugc_query_AcceptedForGameRankedByAcceptanceDate",
                                        "ugc_query_RankedByTrend",
                                        "ugc_query_FavoritedByFriendsRankedByPublicationDate",
                                        "ugc_query_CreatedByFriendsRankedByPublicationDate",
                                        "ugc_query_RankedByNumTimesReported",
                                        "ugc_query_CreatedByFollowedUsersRankedByPublicationDate",
                                        "ugc_query_NotYetRated",
                                        "ugc_query_RankedByTotalVotesAsc",
                                        "ugc_query_RankedByVotesUp",
                                        "ugc_query_RankedByTextSearch"};
    AddSeries(query, 0);
    static const char* const sortOrder[] = {"ugc_sortorder_CreationOrderDesc",   "ugc_sortorder_CreationOrderAsc",
                                            "ugc_sortorder_TitleAsc",            "ugc_sortorder_LastUpdatedDesc",
                                            "ugc_sortorder_SubscriptionDateDesc", "ugc_sortorder_VoteScoreDesc",
                                            "ugc_sortorder_ForModeration"};
    AddSeries(sortOrder, 0);
    static const char* const lists[] = {"ugc_list_Published",   "ugc_list_VotedOn",    "ugc_list_VotedUp",
                                        "ugc_list_VotedDown",   "ugc_list_WillVoteLater", "ugc_list_Favorited",
                                        "ugc_list_Subscribed",  "ugc_list_UsedOrPlayed", "ugc_list_Followed"};
    AddSeries(lists, 0);
    static const char* const match[] = {"ugc_match_Items",          "ugc_match_Items_Mtx",    "ugc_match_Items_ReadyToUse",
                                        "ugc_match_Collections",    "ugc_match_Artwork",      "ugc_match_Videos",
                                        "ugc_match_Screenshots",    "ugc_match_AllGuides",    "ugc_match_WebGuides",
                                        "ugc_match_IntegratedGuides", "ugc_match_UsableInGame", "ugc_match_ControllerBindings"};
    AddSeries(match, 0);
    static const Entry zones[] = {{"timezone_local", 0}, {"timezone_utc", 1}};
    AddAll(zones);
}

// Buffer kinds, element types and seek bases.
void AddBufferConstants()
{
    static const char* const bufferKinds[] = {"buffer_fixed", "buffer_grow",    "buffer_wrap",
                                              "buffer_fast",  "buffer_vbuffer", "buffer_network"};
    AddSeries(bufferKinds, 0);
    static const char* const bufferTypes[] = {"buffer_u8",  "buffer_s8",  "buffer_u16",  "buffer_s16",    "buffer_u32",
                                              "buffer_s32", "buffer_f16", "buffer_f32",  "buffer_f64",    "buffer_bool",
                                              "buffer_string", "buffer_u64", "buffer_text"};
    // The element types start at 1 while the buffer kinds start at 0, so buffer_u8 is 1,
    // buffer_string is 11 and buffer_text is 13.
    AddSeries(bufferTypes, 1);
    static const char* const seek[] = {"buffer_seek_start", "buffer_seek_relative", "buffer_seek_end"};
    AddSeries(seek, 0);
    AddNumber("buffer_surface_copy", 0);
}

} // namespace

// Appends the built-in constants chosen by the two switches without clearing the table first. On a
// table that already has entries they are added behind those, and the recorded built-in part stays
// as it was.
void Code_Constant_InitBuiltins()
{
    const bool newer = Constants_NewerDataFile;
    const bool external = Constants_ExternalFunctionsAllowed;
    const int32_t first = ConstantTable.count;

    // Group by group, in the order the table has always had.
    AddDrawingConstants(newer);
    AddAudio();
    AddInputConstants();
    AddEventConstants(newer);
    AddFileConstants(external);
    AddParticleConstants();
    AddDeviceConstants(newer);
    AddPhysicsConstants();
    AddAudio();
    AddServiceConstants();
    AddBufferConstants();

    // The platform's constants are added before the end is recorded, so they count as built in and
    // are asked for again when Code_Constant_SetSwitches remakes that part. Coming last, they also
    // win over an equal name in the groups above.
    Game_Hooks().AddPlatformConstants();
    // Only a table that held nothing before knows where its built-in part ends.
    ConstantTableState& t = ConstantTable;
    if (first == 0) {
        // The switches are recorded beside the count so that Code_Constant_SetSwitches can tell
        // whether the entries still fit the ones it is given.
        t.builtinCount = t.count;
        t.builtinsNewer = newer;
        t.builtinsExternal = external;
    }
}
