#pragma once
// interim: replaced by the input layer; only the clear after an error.

// Empties the typed text and the key and mouse button states.
void IO_Clear();
