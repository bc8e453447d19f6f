#pragma once
// What the device family's table takes of the operating-system information
// builtins: the timer, the platform code, the configuration name, the
// information map, language and region, and the analytics events.

struct RValue;
class CInstance;

// get_timer and Zorv_GetTimer: microseconds since start-up, as a real.
void F_OS_GetTimer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Zorv_GetPlatform: the platform number the built-in variable os_type reads.
void F_OS_GetPlatform(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// os_get_config and Zorv_GetConfig: the game's configuration name.
void F_OS_GetConfig(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_OS_GetInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_OS_GetLanguage(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_OS_GetRegion(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Analytics_Event(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Analytics_EventExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
