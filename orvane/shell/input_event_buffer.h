#pragma once
// The page's pointer input as the runner takes it once per step.
// interim: the two 256-record buffers swapped under the input-event lock
// replace this empty step once the page delivers pointer events.

// Takes the pointer events the UI thread buffered since the last step
// (runner thread, under the page lock).
void InputEventBuffer_Process();
