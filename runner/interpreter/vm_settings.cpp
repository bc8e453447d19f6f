/*
 * Holds the single settings record, which starts at its defaults.
 */
#include "runner/interpreter/vm_settings.h"

VMSettingsState g_VMSettings;
