#pragma once
// interim: replaced by the debugger link; only what the console and the error
// reporter read of it.

// True while a debugger is connected; errors are then handed to it instead of
// a message box.
extern bool DebuggerConnected;
// Set while the debugger asks for the console's lines.
extern bool Debug_ConsoleLogFlag;

// Appends a console text to the log buffer sent with the next status reply.
void Debug_AppendLogText(const char* text);
// Hands an error report to the debugger as its pending error message.
void Debug_SetPendingError(const char* text);
// Marks the game as stopped in the debugger and waits until it resumes (0)
// or steps (1).
int Debug_StopAndWait();
