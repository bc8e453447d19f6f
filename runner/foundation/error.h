#pragma once
// Runtime error reporting: ZVError is the fatal entry; Error_Report builds a
// report and Error_Show records it and decides whether the game aborts.

#include <cstdint>

#include "runner/foundation/console.h"

template <typename T>
struct _RefThing;

// The error state (runner thread), one record; the names below are its
// fields under the names the rest of the runner uses.
struct ErrorState {
    // An abort is under way: nothing more is shown or recorded.
    bool abortFlag = false;
    // Set by the debugger link while it evaluates a watch expression: errors
    // only raise the error flag.
    bool quietFlag = false;
    // Raised by ZVError while errors are quiet and by interpreter errors.
    bool errorFlag = false;
    // The text of the last shown error (the built-in variable error_last), or
    // null when none was shown in this game.
    _RefThing<const char*>* last = nullptr;
    // Set by every shown error (the built-in variable error_occurred).
    bool occurred = false;

    // Back to a fresh process's state; releases the last error's text.
    void Reset();
};
extern ErrorState g_ErrorState;

inline bool& ErrorAbortFlag = g_ErrorState.abortFlag;
inline bool& QuietErrorFlag = g_ErrorState.quietFlag;
inline bool& ErrorFlag = g_ErrorState.errorFlag;
inline _RefThing<const char*>*& ErrorLast = g_ErrorState.last;
inline bool& ErrorOccurred = g_ErrorState.occurred;

// Fatal error: reports the formatted message (cut to 1023 bytes) and ends the
// process with exit code 1, or the game when it was started by a game change.
void ZVError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a fatal error's message; a game started by a game change ends
// (state -100) and true is returned, otherwise the caller ends the process.
bool Error_ReportFatal(const char* message);

// Builds the report text around a message (null reads as empty) and shows it.
// A fatal report then ends the game at once as ZVError does (exit code 1; a
// game started by a game change ends and its running code stops); while the
// debugger evaluates a watch it only raises the error flag.
void Error_Report(const char* message, bool fatal);

// A fatal report whose caller still finishes its work (a save that is
// written all the same): built and shown as a fatal report is, the abort
// under way, and the game stops at the end of the frame.
void Error_ReportAborting(const char* message);

// Records an error (last error, error_occurred, the log line) and aborts the
// game when asked to or when it is shown in a dialog.
void Error_Show(const char* text, bool abort);

// Shows a report as a message box, or hands it to the debugger when one is
// connected. True when the box went to a dialog that a player dismisses;
// false when the debugger took it or, without a window, it went to standard
// error.
bool ErrorBox_Show(const char* text, bool flag);

// Clears the error state for a new game, so that its errors are reported
// even after the game before ended by an aborting error (g_ErrorState.Reset).
void Error_Reset();

// A console that collects its output into one growing text.
class TErrStreamConsole final : public tagIConsole {
public:
    explicit TErrStreamConsole(int32_t capacity);
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    const char* Text() const { return m_text; }

private:
    int32_t m_capacity;
    int32_t m_length = 0;
    char* m_text;
};
