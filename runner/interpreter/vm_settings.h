#pragma once
// What a game sets of the interpreter's behaviour, returned to the defaults
// when the game ends: the tolerance of the numeric comparisons
// (math_set_epsilon), instruction tracing and the handling of bad references
// (debug_event's "VMTraceOn", "VMTraceOff", "VMBadRefsIgnore",
// "VMBadRefsCrash"). The names the interpreter reads stay as references.

struct VMSettingsState {
    // Two numbers whose difference lies within it compare equal.
    double compareEpsilon = 1e-10;
    // Turning it on moves the script table's generation on
    // (Script_CallSitesChanged): call sites resolved before trace nothing.
    bool trace = false;
    // While set, accesses through undefined or unset object values give
    // undefined or do nothing instead of raising errors.
    bool badRefsIgnore = false;

    void Reset() { *this = VMSettingsState{}; }
};
extern VMSettingsState g_VMSettings;
