#pragma once
// The "DS.." family: ds_set_precision, ds_exists and the builtins of maps,
// lists, stacks, queues, priority queues and grids.

// Registers its 130 entries in their order (flag 1), after the "DS.."
// progress line.
void InitDSFunctions();
