#pragma once
// interim: replaced by start-up and the command line; only the settings that
// the error reporter reads.

// The running game was started by a game change: a fatal error ends the game
// instead of the process.
extern bool GameChangedFlag;
// Error dialogs: on by default, "-noerrors" clears it and loading the game
// data sets it on again.
extern bool ErrorDisplayFlag;
// "-headless": errors are never shown in a dialog.
extern bool HeadlessFlag;
