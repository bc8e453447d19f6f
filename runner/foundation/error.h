#pragma once
// Runtime error reporting: ZVError is the fatal entry; Error_Report builds a
// report and Error_Show records it and decides whether the game aborts.

// Fatal error: reports the formatted message and ends the game or the
// process.
void ZVError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Builds the report text around a message (null reads as empty) and shows it.
void Error_Report(const char* message, bool fatal);

// Records an error (last error, error_occurred, the log line) and aborts the
// game when asked to.
void Error_Show(const char* text, bool abort);
