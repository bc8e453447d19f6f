#pragma once
// The buffer_* builtins: scripts create, use and delete buffers by their
// index in the buffer table.

// Makes the buffer-table lock (once per process) and registers the builtins
// (flag 0), after the "Buffers.." progress line.
void InitBufferFunctions();
