#pragma once
// The ds_map and ds_list builtins and ds_set_precision.

// Registers them (flag 1), after the "DS.." progress line.
void InitDsFunctions();
