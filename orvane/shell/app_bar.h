#pragma once
// The page's app bar and the runner's side of a click. The bar's model
// (its visibility, panels and elements) is the runner's, reached through
// the tiles' model (tiles_service.h); the UI thread changes it as it carries
// out the runner's messages. A click on one of its buttons travels back to
// the runner as a message, and the runner queues the button's script for a
// later frame (the model's script call).

#include <cstdint>

// UI thread: the click handler of every button. The clicked element's
// script goes to the runner on the UI-to-runner queue; a click on anything
// but a button in its panel of a shown bar does nothing.
void AppBar_OnClick(int32_t elementId);
// Runner thread: the clicked element's script runs in the next frame with
// one argument: the text when it is not empty, else the number.
void AppBar_QueueScriptCall(int32_t script, int32_t number, const char* text);
