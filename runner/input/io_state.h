#pragma once
// interim: replaced by the input layer; only the clear after an error, the
// start and the per-frame update, which do nothing until input exists.

// Empties the typed text and the key and mouse button states.
void IO_Clear();
// Starts the input layer ("IO Init").
void IO_Start();
// The per-frame input step before the event passes.
void IO_Update();
