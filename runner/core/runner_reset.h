#pragma once
// One reset for the whole runner: every subsystem's state returns to that of
// a fresh process, in a fixed order (users of a subsystem before the
// subsystem, so that nothing is released into state already cleared).
// A subsystem that keeps mutable state adds its reset here.

void Runner_ResetAll();
