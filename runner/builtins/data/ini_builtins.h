#pragma once
// The ini_* builtins over the one open INI (g_OpenIniFile).

// Closes the open INI, writing it back when it changed; with keepText its
// whole text (memory manager, the caller frees it), else null. Null when no
// INI is open.
char* Ini_CloseOpen(bool keepText);
// Frees the open INI without writing it: one left open at game end is lost.
void Ini_Discard();
// Registers the eleven ini_* builtins (flag 0), in the file family's order.
void InitIniFunctions();

// Typed entries of compiled game code, as the builtins.
extern "C" void ZVTESL_ini_open(const char* name);
// The text as a new block of the memory manager (the caller frees it), or
// null when no INI is open.
extern "C" char* ZVTESL_ini_close();
extern "C" double ZVTESL_ini_read_real(const char* section, const char* key, double fallback);
extern "C" void ZVTESL_ini_write_real(const char* section, const char* key, double value);
