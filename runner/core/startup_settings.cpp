#include "runner/core/startup_settings.h"

// interim: replaced by start-up and the command line.
bool GameChangedFlag = false;
bool ErrorDisplayFlag = true;
bool HeadlessFlag = false;
