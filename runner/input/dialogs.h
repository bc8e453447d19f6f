#pragma once
// The asynchronous dialogs: a script asks for a text, a yes/no answer, an
// acknowledgement or a login and goes on at once with the request's id; the
// app shell shows one dialog at a time, oldest first, and when the player
// closes it completes the request with the answer (Dialog_CompleteRequest,
// Dialog_CompleteLogin, any thread). The next asynchronous-event pass builds
// the Dialog event's map (other event 63), posts the next pending dialog and
// performs the event.
//
// The pending list is touched on the runner thread only; a completion takes
// the request-list lock.

#include <cstdint>
#include <string>

#include "runner/data/async_requests.h"

enum DialogKind : int32_t { kDialogInput = 0, kDialogQuestion = 1, kDialogMessage = 2, kDialogLogin = 3 };

struct DIALOG_REQ_CONTEXT final : HTTP_REQ_CONTEXT {
    // Links the request into the request list (its id is the next one) and
    // copies the texts (each may be null).
    DIALOG_REQ_CONTEXT(DialogKind kind, const char* caption, const char* text, const char* defaultText);
    // Leaves the pending list when still on it; frees the texts.
    ~DIALOG_REQ_CONTEXT() override;

    DIALOG_REQ_CONTEXT* m_pNextDialog = nullptr;
    char* m_pCaption = nullptr;  // memory manager, owned; null when absent
    char* m_pText = nullptr;
    char* m_pDefault = nullptr;
    DialogKind m_dialogKind;
};

// The dialogs not yet answered, newest at the head, and the caption every
// dialog of the game shows. A game's own: its end forgets the list (the
// requests themselves go with the request list).
struct DialogState {
    DIALOG_REQ_CONTEXT* pending = nullptr;
    std::string caption;
    void Reset();
};
extern DialogState g_Dialogs;

// Start a dialog: the request id. The dialog is posted at once when no other
// is pending, else once those before it were answered.
int32_t Dialog_InputAsync(const char* caption, const char* text, const char* defaultText);
int32_t Dialog_QuestionAsync(const char* caption, const char* text);
int32_t Dialog_ShowMessageAsync(const char* caption, const char* text);
int32_t Dialog_LoginAsync(const char* caption, const char* text);
// Posts the oldest pending dialog through the app shell; nothing when none.
void Dialog_ShowNext();

// The process operations of the asynchronous-event pass: each builds the
// event's map, leaves the pending list, posts the next dialog, and answers
// 63.
int32_t Dialog_ProcessInput(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut);
int32_t Dialog_ProcessMessage(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut);
int32_t Dialog_ProcessLogin(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut);

// The player's answer (any thread): the dialog request of the id gets the
// UTF-8 text (null counts as empty) as its reply and the status (1 or 0 by
// the button chosen), and is complete. An id that names no dialog request
// changes nothing.
void Dialog_CompleteRequest(int32_t id, int32_t status, const char* text);
// A login's answer: the text is the user name, one separator character and
// the password; the separator becomes a zero byte, found by stepping over
// `userNameUnits` UTF-16 units of the user name. The status is the
// button's, 1 for OK and 0 for Cancel, as the other dialogs report theirs.
void Dialog_CompleteLogin(int32_t id, int32_t status, int32_t userNameUnits, const char* text);
