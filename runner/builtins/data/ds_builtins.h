#pragma once
// The "DS.." family: ds_set_precision, ds_exists and the builtins of maps,
// lists, stacks, queues, priority queues and grids.

// Registers its 130 entries in their order (flag 1), after the "DS.."
// progress line.
void InitDSFunctions();

// interim: the device family's `tesl_release_mode` reaches this through the
// game hooks (SetRuntimeChecks) and does its other work beside it once its
// least body is replaced. Checks go off for x >= 0.5: the grids' and the
// vertex builder's.
void TeslReleaseMode_SetChecks(double x);
