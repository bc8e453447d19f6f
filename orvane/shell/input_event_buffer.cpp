#include "orvane/shell/input_event_buffer.h"

// interim: the page buffers no pointer events yet.
void InputEventBuffer_Process() {}
