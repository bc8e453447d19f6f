/*
 * Implements the script builtins for splash screens, messages, questions, choosers, high scores,
 * keyboard and mouse, and registers them by name. A handler reads its arguments from args, does
 * its work through the dialog service, the high score table or g_InputState, and writes its answer
 * into result; one that has no answer leaves result alone. Blocking messages take one shared road
 * that tells a connected debugger about the pause and clears the input afterwards, while the
 * asynchronous ones return the dialog service's number at once. InitInteractionFunctions has to
 * run after the game header is loaded, since it takes the dialogs' caption from there.
 */
#include "runner/builtins/input/interaction_builtins.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/shell/blocking_message.h"
#include "platform/shell/input_event_lock.h"
#include "platform/shell/shell_services.h"
#include "platform/shell/dialog_service.h"
#include "runner/gamefile/game_header.h"
#include "runner/session/high_score.h"
#include "runner/world/score_state.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/builtin_stubs.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/file_utils.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/saturate.h"
#include "runner/input/dialogs.h"
#include "runner/input/gestures.h"
#include "runner/input/io_state.h"
#include "runner/interpreter/debug_callstack.h"
#include "runner/debugger/debugger_transport.h"
#include "runner/probes/debugger_link.h"

namespace {

using Args = RValue*;

// The tag number that the modal road and show_error both give the debugger, so that their events
// share one kind.
constexpr int32_t kTagModalDialog = 1;

// A value as a message's text: printed (`STRING_RValue`), with '#' as a line
// break in older games. The caller frees it.
char* MessageText(const RValue* value)
{
    // All three start out empty, which leaves it to STRING_RValue to allocate the buffer and move
    // the cursor as it prints.
    char* start = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    STRING_RValue(&cursor, &start, &capacity, value);
    // Nothing printed leaves start null. An empty copy takes its place, so that callers get a text
    // they can show and free without a test.
    if (start == nullptr) start = ZVStrDup("");
    String_ConvertHashNewlines(start);
    return start;
}

// Frees a message text at the end of its scope.
struct Message {
    // Takes the value as it is and not through Arg_GetString, so a script may pass a number or
    // another kind as its message.
    explicit Message(const RValue* value) : text(MessageText(value)) {}
    ~Message() { MemoryManager::Free(text); }
    // A copy would free the same text a second time, so a Message stays in the scope that made it.
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    char* text;
};

// The road of the modal builtins: with the debugger connected the dialog
// step runs between the start and the end of the dialog service (after the
// tag "Show modal dialog", for newer games that have debugging on); the
// input state is cleared afterwards.
void ModalRoad(const char* text, bool tag, void (*dialog)(const char*))
{
    // Both branches run the same dialog step; with a debugger connected the step is only wrapped,
    // so the player sees the same either way.
    if (DebuggerConnected) {
        // The tag goes out before the dialog service starts, so it marks the point where the game
        // stops to wait.
        if (tag && NewFormatTags()) Debug_AddEventTag(kTagModalDialog, "Show modal dialog");
        Debug_StartDialogService();
        // Builtins without a dialog pass null. They still go through the start, the stop and the
        // clearing, so a script meets the same side effects as with a shown dialog.
        if (dialog != nullptr) dialog(text);
        Debug_StopDialogService();
    } else if (dialog != nullptr) {
        dialog(text);
    }
    // Comes last, so that keys and buttons recorded while the dialog was up do not act on the game
    // once it goes on.
    IO_Clear();
}

// The two ways a handler here usually answers: a real number or a new string. A handler that calls
// neither, and does not assign result itself, leaves it as the caller prepared it.
void Number(RValue& result, double value) { result = RValue_Real(value); }
void Text(RValue& result, const char* text) { ZVCreateString(&result, text); }

// ---------------------------------------------------------------------------
// What the desktop runner shows and this one does not: the arguments are
// read (so that a wrong kind is reported as anywhere), nothing else happens.

void F_SplashSetCaption(RValue&, CInstance*, CInstance*, int, Args args) { Arg_GetString(args, 0); }

void F_SplashSetFullscreen(RValue&, CInstance*, CInstance*, int, Args args)
{
    // Unlike the other splash settings, this one is kept, in a variable that code outside this
    // group can read.
    SplashFullScreenSetting = Arg_GetBool(args, 0);
}

// Serves all splash settings that take one yes or no, such as border, cursor and stop_key; the
// value read is dropped.
void F_ReadBool(RValue&, CInstance*, CInstance*, int, Args args) { Arg_GetBool(args, 0); }

void F_SplashSetSize(RValue&, CInstance*, CInstance*, int, Args args)
{
    // Read for the kind check alone, width before height, so that the first wrong argument is the
    // first one reported.
    Arg_GetInt32(args, 0);
    Arg_GetInt32(args, 1);
}

void F_SplashSetScale(RValue&, CInstance*, CInstance*, int, Args args) { Arg_GetReal(args, 0); }

// (file, loop)
void F_SplashShowVideo(RValue&, CInstance*, CInstance*, int, Args args)
{
    Arg_GetString(args, 0);
    Arg_GetBool(args, 1);
    // Nothing was shown, yet the input is cleared as it would be after a real video, so a script
    // that goes on to test keys starts from the same state.
    IO_Clear();
}

// (file, delay): splash_show_image and splash_show_text.
void F_SplashShowFile(RValue&, CInstance*, CInstance*, int, Args args)
{
    Arg_GetString(args, 0);
    Arg_GetInt32(args, 1);
    IO_Clear();
}

// (file, full screen, delay)
void F_ShowImage(RValue&, CInstance*, CInstance*, int, Args args)
{
    Arg_GetString(args, 0);
    Arg_GetBool(args, 1);
    Arg_GetInt32(args, 2);
    // The clearing follows the argument reads in all of these show builtins; it does not depend on
    // what the arguments hold.
    IO_Clear();
}

// (file, full screen, loop)
void F_ShowVideo(RValue&, CInstance*, CInstance*, int, Args args)
{
    Arg_GetString(args, 0);
    Arg_GetBool(args, 1);
    Arg_GetBool(args, 2);
    IO_Clear();
}

// (file, full screen, colour, delay)
void F_ShowText(RValue&, CInstance*, CInstance*, int, Args args)
{
    Arg_GetString(args, 0);
    Arg_GetBool(args, 1);
    Arg_GetInt32(args, 2);
    Arg_GetInt32(args, 3);
    IO_Clear();
}

// (filter, name): get_open_filename and get_save_filename.
void F_GetFilename(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Arg_GetString(args, 0);
    Arg_GetString(args, 1);
    // The empty text stands for no file chosen, so a script that tests for it takes the path it
    // has for a cancelled chooser.
    Text(result, "");
    IO_Clear();
}

// (filter, name, directory, caption)
void F_GetFilenameExt(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // The four texts are read in the order of the signature. The row in the table below registers
    // four arguments to match, and must keep doing so.
    for (int i = 0; i < 4; ++i) Arg_GetString(args, i);
    Text(result, "");
    IO_Clear();
}

// ---------------------------------------------------------------------------
// What only logs that it is not there.

void F_ShowInfo(RValue&, CInstance*, CInstance*, int, Args)
{
    // The arguments are not read in this group, so a wrong kind goes unreported here, unlike in
    // the group above.
    DebugConsole->Output("show_info(str) not supported\n");
    IO_Clear();
}

void F_LoadInfo(RValue& result, CInstance*, CInstance*, int, Args)
{
    // Answers 0 without clearing the input, which sets it apart from show_info: loading a text
    // would not have stopped the game for a dialog.
    DebugConsole->Output("load_info(str) not supported\n");
    Number(result, 0);
}

void F_ShowMessageExt(RValue& result, CInstance*, CInstance*, int, Args)
{
    DebugConsole->Output("show_message_ext(str,but1,but2,but3) not impleneted\n");
    // Answers 1, where the menus and the colour chooser below answer 0, so a script that compares
    // the answer with a button number sees the first one.
    Number(result, 1);
    IO_Clear();
}

// Makes a handler whose whole body is one log line: arguments, result and input state stay
// untouched. The macro is undefined after its last use, so it cannot leak into the code below.
#define LOG_ONLY(function, line)                                                                                       \
    void function(RValue&, CInstance*, CInstance*, int, Args) { DebugConsole->Output(line); }
LOG_ONLY(F_MessageBackground, "message_background(back) not impleneted\n")
LOG_ONLY(F_MessageButton, "message_button(spr) not impleneted\n")
LOG_ONLY(F_MessageAlpha, "message_alpha(alpha) not impleneted\n")
LOG_ONLY(F_MessageTextFont, "message_text_font(name,size,color,style) not impleneted\n")
LOG_ONLY(F_MessageButtonFont, "message_button_font(name,size,color,style) not impleneted\n")
LOG_ONLY(F_MessageInputFont, "message_input_font(name,size,color,style) not impleneted\n")
LOG_ONLY(F_MessageMouseColor, "message_mouse_color(col) not impleneted\n")
LOG_ONLY(F_MessageInputColor, "message_input_color(col) not impleneted\n")
LOG_ONLY(F_MessagePosition, "message_position(x,y) not impleneted\n")
LOG_ONLY(F_MessageSize, "message_size(w,h)not impleneted\n")
LOG_ONLY(F_MessageCaption, "message_caption(show,str) not impleneted\n")
#undef LOG_ONLY

void F_ShowMenu(RValue& result, CInstance*, CInstance*, int, Args)
{
    DebugConsole->Output("show_menu(str,default) not implemented.\n");
    // The answer is 0 whatever default the script passed, since the arguments are not looked at.
    Number(result, 0);
    IO_Clear();
}

void F_ShowMenuPos(RValue& result, CInstance*, CInstance*, int, Args)
{
    DebugConsole->Output("show_menu_pos(X,Y,str,default) not implemented.\n");
    // As with show_menu, the position and the default play no part in the answer.
    Number(result, 0);
    IO_Clear();
}

void F_GetColor(RValue& result, CInstance*, CInstance*, int, Args)
{
    DebugConsole->Output("get_color(def) is not implemented\n");
    // The colour 0, which is black, is answered in place of the default colour passed in.
    Number(result, 0);
    IO_Clear();
}

void F_GetDirectory(RValue& result, CInstance*, CInstance*, int, Args)
{
    DebugConsole->Output("get_directory(dname) not implemented.\n");
    // The empty text stands for no directory, in line with the file choosers above.
    Text(result, "");
    IO_Clear();
}

void F_GetDirectoryAlt(RValue& result, CInstance*, CInstance*, int, Args)
{
    DebugConsole->Output("get_directory_alt(capt,root) not implemented.\n");
    Text(result, "");
    IO_Clear();
}

// ---------------------------------------------------------------------------
// Messages, questions and input.

void F_ShowMessage(RValue&, CInstance*, CInstance*, int, Args args)
{
    // The message has to outlive the dialog, which gets a bare pointer to its text. It is freed
    // when the handler returns, after the blocking call is over.
    const Message message(&args[0]);
    ModalRoad(message.text, true, UWP_ShowBlockingMessage);
}

void F_ShowQuestion(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const Message message(&args[0]);
    // With no dialog to show, the question is still turned into text, tagged for the debugger and
    // followed by the clearing of the input.
    ModalRoad(message.text, true, nullptr);
    // 0 reads as false, so a script always takes the branch it has for "no".
    Number(result, 0);
}

void F_ShowError(RValue&, CInstance*, CInstance*, int, Args args)
{
    const Message message(&args[0]);
    // Read before the report, because the flag decides whether the error is fatal: true asks for a
    // fatal report, false lets the game go on.
    const bool abort = Arg_GetBool(args, 1);
    Error_Report(message.text, abort);
    // Here the tag follows the report, where the modal road tags before its dialog. It needs no
    // connected debugger, only the newer format.
    if (NewFormatTags()) Debug_AddEventTag(kTagModalDialog, "Show error");
}

void F_GetString(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const Message message(&args[0]);
    // The tag is left out for get_string and get_integer, so the debugger sees the pause but no
    // event mark.
    ModalRoad(message.text, false, nullptr);
    // The answer is the empty text; the default in the second argument is not read.
    Text(result, "");
}

void F_GetInteger(RValue&, CInstance*, CInstance*, int, Args args)
{
    const Message message(&args[0]);
    // Nothing is written to result, so the script receives what the caller put there before the
    // call.
    ModalRoad(message.text, false, nullptr);
}

// Points into the shared caption string, so the pointer is good until that string changes. It is
// fetched anew for each dialog and not stored.
const char* Caption() { return g_Dialogs.caption.c_str(); }

void F_ShowMessageAsync(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const Message message(&args[0]);
    // The number returned names the dialog, so the script can match it with the event that later
    // brings the answer. The message is freed when the handler returns, not when the player
    // answers.
    Number(result, Dialog_ShowMessageAsync(Caption(), message.text));
    IO_Clear();
}

void F_ShowQuestionAsync(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const Message message(&args[0]);
    Number(result, Dialog_QuestionAsync(Caption(), message.text));
    // Cleared right after the request, while the dialog may still be open, since this handler does
    // not wait for the answer.
    IO_Clear();
}

// get_string_async and get_integer_async: one kind of dialog, whose event
// carries the answer as text and as a number.
void F_GetInputAsync(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // Copied at once, so that the prompt no longer depends on the argument's storage while the
    // second one is printed. A null text becomes the empty prompt.
    const std::string prompt = [&] {
        const char* text = Arg_GetString(args, 0);
        return std::string(text != nullptr ? text : "");
    }();
    // Printed from any kind, which lets get_integer_async pass a number as its default where
    // get_string_async passes a text.
    const Message defaultText(&args[1]);
    // Unlike the message and question dialogs, this one leaves the input state as it is, and so
    // does the login dialog.
    Number(result, Dialog_InputAsync(Caption(), prompt.c_str(), defaultText.text));
}

// The user name goes where the caption goes and the password where the
// text goes.
void F_GetLoginAsync(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const Message userName(&args[0]);
    const Message password(&args[1]);
    // Both texts may come from values of any kind. They belong to this handler and are freed when
    // it returns.
    Number(result, Dialog_LoginAsync(userName.text, password.text));
}

// ---------------------------------------------------------------------------
// High scores.

void F_HighscoreShow(RValue&, CInstance*, CInstance*, int, Args) { IO_Clear(); }

void F_HighscoreSetStrings(RValue&, CInstance*, CInstance*, int, Args args)
{
    // The first two texts are copied before the next argument is read, so that reading it cannot
    // disturb them. Null counts as empty.
    const std::string caption = [&] {
        const char* t = Arg_GetString(args, 0);
        return std::string(t != nullptr ? t : "");
    }();
    const std::string nobody = [&] {
        const char* t = Arg_GetString(args, 1);
        return std::string(t != nullptr ? t : "");
    }();
    // The last text needs no copy: no other argument is read between here and its use.
    const char* escape = Arg_GetString(args, 2);
    HighScore_SetStrings(caption.c_str(), nobody.c_str(), escape != nullptr ? escape : "");
}

void F_HighscoreShowExt(RValue&, CInstance*, CInstance*, int, Args) { IO_Clear(); }

void F_HighscoreClear(RValue&, CInstance*, CInstance*, int, Args) { HighScore_Clear(); }

void F_HighscoreAdd(RValue&, CInstance*, CInstance*, int, Args args)
{
    const std::string name = [&] {
        const char* t = Arg_GetString(args, 0);
        return std::string(t != nullptr ? t : "");
    }();
    // The name is already a copy of its own when the score is read, so the order in which the two
    // call arguments are evaluated does not matter.
    HighScore_Add(name.c_str(), Arg_GetInt32(args, 1));
}

void F_HighscoreAddCurrent(RValue&, CInstance*, CInstance*, int, Args)
{
    // The score comes from the running game's state and the name is fixed, as the script passes
    // neither.
    HighScore_Add("DEFAULT", Run_ScoreState.score);
    IO_Clear();
}

// The entry of a place 1 to 10, or null.
const HighScoreEntry* Place(Args args)
{
    const int32_t place = Arg_GetInt32(args, 0);
    // Places count from 1 and the table from 0: place 1 is table[0], place 10 is table[9], while 0
    // and 11 give null. The pointer leads into the live table, so it is used at once and not kept.
    return place >= 1 && place <= kHighScoreEntries ? &g_HighScore.table[place - 1] : nullptr;
}

// A place outside 1 to 10 scores 0 and has the empty name.
void F_HighscoreValue(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const HighScoreEntry* e = Place(args);
    Number(result, e != nullptr ? e->score : 0);
}

void F_HighscoreName(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const HighScoreEntry* e = Place(args);
    // An entry that exists but has no name yet also answers the empty text, so Text never gets
    // null.
    Text(result, e != nullptr && e->name != nullptr ? e->name : "");
}

// ---------------------------------------------------------------------------
// Keyboard and mouse.

void QueueKey(int32_t kind, Args args)
{
    // Read before the lock is taken, so that the report of a wrong kind is not made while input
    // events are held up.
    const int32_t key = Arg_GetInt32(args, 0);
    InputEventLock lock;
    // Only queued here: the key tables that the check builtins read are not changed by this call
    // itself.
    AddKeyEvent(kind, key);
}

// Kind 0 is a press and 1 a release. A script that wants a full keystroke calls both builtins.
void F_KeyboardKeyPress(RValue&, CInstance*, CInstance*, int, Args args) { QueueKey(0, args); }
void F_KeyboardKeyRelease(RValue&, CInstance*, CInstance*, int, Args args) { QueueKey(1, args); }

void F_KeyboardSetMap(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t from = Arg_GetInt32(args, 0);
    const int32_t to = Arg_GetInt32(args, 1);
    // The source key picks the entry, so it must lie inside the table; outside it the call changes
    // nothing. After a map from 65 to 90, keyMap[65] is 90 and the other entries are as before.
    if (from >= 0 && from < kInputKeys) g_InputState.keyMap[from] = to;
}

void F_KeyboardGetMap(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const int32_t key = Arg_GetInt32(args, 0);
    // A key outside the table answers itself, just as an unmapped key inside it does: asking for
    // -1 gives -1.
    Number(result, key >= 0 && key < kInputKeys ? g_InputState.keyMap[key] : key);
}

void F_KeyboardUnsetMap(RValue&, CInstance*, CInstance*, int, Args)
{
    // With no mapping each key leads to itself, so the table is reset to the identity and not to
    // zeros.
    for (int32_t k = 0; k < kInputKeys; ++k) g_InputState.keyMap[k] = k;
}

void F_KeyboardCheck(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // The three check builtins differ just in the table they pass: held, pressed or released. The
    // answer is the real 1 or 0, not a boolean value.
    Number(result, IO_KeyCheck(g_InputState.keyHeld, Arg_GetInt32(args, 0)) ? 1 : 0);
}

void F_KeyboardCheckPressed(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Number(result, IO_KeyCheck(g_InputState.keyPressed, Arg_GetInt32(args, 0)) ? 1 : 0);
}

void F_KeyboardCheckReleased(RValue& result, CInstance*, CInstance*, int, Args args)
{
    Number(result, IO_KeyCheck(g_InputState.keyReleased, Arg_GetInt32(args, 0)) ? 1 : 0);
}

void F_MouseCheckButton(RValue& result, CInstance*, CInstance*, int, Args args)
{
    // result is handed on to be filled by the shared check, so nothing is written to it here. The
    // last argument is fixed at 0, as the script names no device.
    MouseCheckButton(result, Arg_GetInt32(args, 0), 0);
}

void F_MouseCheckButtonPressed(RValue& result, CInstance*, CInstance*, int, Args args)
{
    MouseCheckButtonPressed(result, Arg_GetInt32(args, 0), 0);
}

void F_MouseCheckButtonReleased(RValue& result, CInstance*, CInstance*, int, Args args)
{
    MouseCheckButtonReleased(result, Arg_GetInt32(args, 0), 0);
}

void F_MouseWheelUp(RValue& result, CInstance*, CInstance*, int, Args)
{
    // Entry 0 of the wheel table is read, in step with the 0 that the button checks pass.
    Number(result, g_InputState.mouseWheelUp[0]);
}

void F_MouseWheelDown(RValue& result, CInstance*, CInstance*, int, Args)
{
    Number(result, g_InputState.mouseWheelDown[0]);
}

void F_KeyboardVirtualShow(RValue&, CInstance*, CInstance*, int, Args args)
{
    // The arguments are read one by one into locals, so that a wrong kind is reported in the
    // script's order; inside the call below the order of evaluation would be open.
    const int32_t type = Arg_GetInt32(args, 0);
    const int32_t returnKey = Arg_GetInt32(args, 1);
    const int32_t capitalisation = Arg_GetInt32(args, 2);
    const bool predictive = Arg_GetBool(args, 3);
    Dialog_Service().VirtualKeyboardToggle(1, type, returnKey, capitalisation, predictive);
}

void F_KeyboardVirtualHide(RValue&, CInstance*, CInstance*, int, Args)
{
    // The leading 0 asks for hiding where the show builtin passes 1. The remaining values are
    // fillers, since a hidden keyboard has no type or return key.
    Dialog_Service().VirtualKeyboardToggle(0, 0, 0, 0, false);
}

void F_KeyboardVirtualStatus(RValue& result, CInstance*, CInstance*, int, Args)
{
    const int32_t status = Dialog_Service().VirtualKeyboardStatus();
    // Both 2 and 3 count as true and any other status as false. The answer is a boolean value,
    // unlike the 1 or 0 of the key checks.
    result = RValue_Bool(status == 2 || status == 3);
}

void F_KeyboardVirtualHeight(RValue& result, CInstance*, CInstance*, int, Args)
{
    // The script gets a whole number: a height of 312.7 becomes 312, and one beyond int32's range
    // is held at the bound.
    Number(result, SaturateToInt32(Dialog_Service().VirtualKeyboardHeight()));
}

void F_KeyboardClear(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t key = Arg_GetInt32(args, 0);
    // The key indexes three tables below, so a number outside them returns before any is touched.
    // Special negative codes therefore clear nothing.
    if (key < 0 || key >= kInputKeys) return;
    InputState& s = g_InputState;
    // All three go together; a key cleared from the held table alone would still answer as pressed
    // or released in this frame.
    s.keyHeld[key] = s.keyPressed[key] = s.keyReleased[key] = 0;
}

void F_MouseClear(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t button = Arg_GetInt32(args, 0);
    // -1 stands for all buttons and resets the three mouse tables in full. Any other number goes
    // on to the single-button clearing as it is.
    if (button == -1) {
        InputState& s = g_InputState;
        for (int32_t b = 0; b < kInputButtons; ++b) s.mouseHeld[b] = s.mousePressed[b] = s.mouseReleased[b] = 0;
    } else {
        IO_ClearMouseButton(button);
    }
}

void F_IoClear(RValue&, CInstance*, CInstance*, int, Args) { IO_Clear(); }

} // namespace

// Stands outside the unnamed namespace, so other code can link to it as well as the table below.
// The script passes four numbers, handed on in the same order.
void F_DRAW_Highscore(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    HighScore_Draw(Arg_GetReal(args, 0), Arg_GetReal(args, 1), Arg_GetReal(args, 2), Arg_GetReal(args, 3));
}

// Lets native code ask the held table without building script values; the answer is the same one
// that the keyboard_check builtin turns into 1 or 0.
bool ZVTESL_keyboard_check(int key) { return IO_KeyCheck(g_InputState.keyHeld, key); }

// Answers from the same held table as the plain check, so for native callers the two agree.
bool ZVTESL_keyboard_check_direct(int key) { return IO_KeyCheck(g_InputState.keyHeld, key); }

void InitInteractionFunctions()
{
    // Taken first, so that the caption is in place before a script can open a dialog. The header's
    // display name must already be loaded by then.
    g_Dialogs.caption = g_GameHeader.displayName;
    // A row holds the script's name, the handler, the argument count and, in most rows, a flag;
    // the splash and show_image rows leave the flag at its default. The handlers ignore the count
    // they are called with, so a row's number must cover the highest argument its handler reads:
    // F_GetFilenameExt reads args[3] and needs 4. Names that have nothing to do share Builtin_Nop,
    // which keeps scripts that use them resolvable. The table is static, so it outlives this call.
    static const BuiltinRow kRows[] = {
        // The splash screens, images, videos and texts are not shown.
        {"splash_set_caption", F_SplashSetCaption, 1},
        {"splash_set_fullscreen", F_SplashSetFullscreen, 1},
        {"splash_set_border", F_ReadBool, 1},
        {"splash_set_size", F_SplashSetSize, 2},
        {"splash_set_adapt", F_ReadBool, 1},
        {"splash_set_top", F_ReadBool, 1},
        {"splash_set_color", Builtin_NopOneArg, 1},
        {"splash_set_main", F_ReadBool, 1},
        {"splash_set_scale", F_SplashSetScale, 1},
        {"splash_set_cursor", F_ReadBool, 1},
        {"splash_set_interrupt", F_ReadBool, 1},
        {"splash_set_stop_key", F_ReadBool, 1},
        {"splash_set_stop_mouse", F_ReadBool, 1},
        {"splash_show_video", F_SplashShowVideo, 2},
        {"splash_show_image", F_SplashShowFile, 2},
        {"splash_show_text", F_SplashShowFile, 2},
        {"show_image", F_ShowImage, 3},
        {"show_video", F_ShowVideo, 3},
        {"show_text", F_ShowText, 4},
        // Messages.
        {"show_message", F_ShowMessage, 1, false},
        {"show_question", F_ShowQuestion, 1, false},
        {"show_message_async", F_ShowMessageAsync, 1, false},
        {"show_question_async", F_ShowQuestionAsync, 1, false},
        {"show_error", F_ShowError, 2, false},
        {"show_info", F_ShowInfo, 0, false},
        {"load_info", F_LoadInfo, 1, false},
        // High scores.
        {"highscore_show", F_HighscoreShow, 1, false},
        {"highscore_set_background", Builtin_NopOneArg, 1, false},
        {"highscore_set_border", Builtin_Nop, 1, false},
        {"highscore_set_font", Builtin_Nop, 3, false},
        {"highscore_set_strings", F_HighscoreSetStrings, 3, false},
        {"highscore_set_colors", Builtin_Nop, 3, false},
        {"highscore_show_ext", F_HighscoreShowExt, 7, false},
        {"highscore_clear", F_HighscoreClear, 0, false},
        {"highscore_add", F_HighscoreAdd, 2, false},
        {"highscore_add_current", F_HighscoreAddCurrent, 0, false},
        {"highscore_value", F_HighscoreValue, 1, false},
        {"highscore_name", F_HighscoreName, 1, false},
        {"draw_highscore", F_DRAW_Highscore, 4, false},
        // Message styling, menus and choosers: not there.
        {"show_message_ext", F_ShowMessageExt, 4, false},
        {"message_background", F_MessageBackground, 1, false},
        {"message_button", F_MessageButton, 1, false},
        {"message_alpha", F_MessageAlpha, 1, false},
        {"message_text_font", F_MessageTextFont, 4, false},
        {"message_button_font", F_MessageButtonFont, 4, false},
        {"message_input_font", F_MessageInputFont, 4, false},
        {"message_mouse_color", F_MessageMouseColor, 1, false},
        {"message_input_color", F_MessageInputColor, 1, false},
        {"message_position", F_MessagePosition, 2, false},
        {"message_size", F_MessageSize, 2, false},
        {"message_caption", F_MessageCaption, 2, false},
        {"show_menu", F_ShowMenu, 2, false},
        {"show_menu_pos", F_ShowMenuPos, 4, false},
        // Input.
        {"get_integer", F_GetInteger, 2, false},
        {"get_integer_async", F_GetInputAsync, 2, false},
        {"get_string", F_GetString, 2, false},
        {"get_string_async", F_GetInputAsync, 2, false},
        {"get_login_async", F_GetLoginAsync, 2, false},
        {"get_color", F_GetColor, 1, false},
        {"get_open_filename", F_GetFilename, 2, false},
        {"get_save_filename", F_GetFilename, 2, false},
        {"get_open_filename_ext", F_GetFilenameExt, 4, false},
        {"get_save_filename_ext", F_GetFilenameExt, 4, false},
        {"get_directory", F_GetDirectory, 1, false},
        {"get_directory_alt", F_GetDirectoryAlt, 2, false},
        // The keyboard and the mouse.
        {"keyboard_get_numlock", Builtin_Nop, 0, false},
        {"keyboard_set_numlock", Builtin_Nop, 1, false},
        {"keyboard_key_press", F_KeyboardKeyPress, 1, false},
        {"keyboard_key_release", F_KeyboardKeyRelease, 1, false},
        {"keyboard_set_map", F_KeyboardSetMap, 2, false},
        {"keyboard_get_map", F_KeyboardGetMap, 1, false},
        {"keyboard_unset_map", F_KeyboardUnsetMap, 0, false},
        {"keyboard_check", F_KeyboardCheck, 1, false},
        {"keyboard_check_pressed", F_KeyboardCheckPressed, 1, false},
        {"keyboard_check_released", F_KeyboardCheckReleased, 1, false},
        {"keyboard_check_direct", Builtin_Nop, 1, false},
        {"mouse_check_button", F_MouseCheckButton, 1, false},
        {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1, false},
        {"mouse_check_button_released", F_MouseCheckButtonReleased, 1, false},
        {"mouse_wheel_up", F_MouseWheelUp, 0, false},
        {"mouse_wheel_down", F_MouseWheelDown, 0, false},
        {"keyboard_virtual_show", F_KeyboardVirtualShow, 4, false},
        {"keyboard_virtual_hide", F_KeyboardVirtualHide, 0, false},
        {"keyboard_virtual_status", F_KeyboardVirtualStatus, 0, false},
        {"keyboard_virtual_height", F_KeyboardVirtualHeight, 0, false},
        // Joysticks: gamepads are the gamepad family's.
        {"joystick_exists", Builtin_Nop, 1, false},
        {"joystick_direction", Builtin_Nop, 1, false},
        {"joystick_name", Builtin_Nop, 1, false},
        {"joystick_axes", Builtin_Nop, 1, false},
        {"joystick_buttons", Builtin_Nop, 1, false},
        {"joystick_has_pov", Builtin_Nop, 1, false},
        {"joystick_check_button", Builtin_Nop, 2, false},
        {"joystick_xpos", Builtin_Nop, 1, false},
        {"joystick_ypos", Builtin_Nop, 1, false},
        {"joystick_zpos", Builtin_Nop, 1, false},
        {"joystick_rpos", Builtin_Nop, 1, false},
        {"joystick_upos", Builtin_Nop, 1, false},
        {"joystick_vpos", Builtin_Nop, 1, false},
        {"joystick_pov", Builtin_Nop, 1, false},
        {"keyboard_clear", F_KeyboardClear, 1, false},
        {"mouse_clear", F_MouseClear, 1, false},
        {"io_clear", F_IoClear, 0, false},
        {"io_handle", Builtin_Nop, 0, false},
        {"device_mouse_dbclick_enable", Builtin_Nop, 0, false},
        {"keyboard_wait", Builtin_Nop, 0, false},
        {"mouse_wait", Builtin_Nop, 0, false},
        {"browser_input_capture", Builtin_Nop, 1, false},
        // GPIO pins: none.
        {"gpio_set", Builtin_Nop, 2, false},
        {"gpio_clear", Builtin_Nop, 1, false},
        {"gpio_get", Builtin_Nop, 1, false},
        {"gpio_set_mode", Builtin_Nop, 2, false},
        {"F_GPIO_Set_Function", Builtin_Nop, 2, false},
    };
    Code_Function_AddRows(kRows);
    // The gesture builtins are registered from here too, so whoever sets up the runner needs this
    // one call for both groups.
    InitGestureFunctions();
}
