/*
 * Defines the program-wide data-format flag, which reads false until it is set.
 */
#include "runner/core/game_format.h"

bool Run_NewFormatData = false;
