#pragma once
// Asset lookups by name that the constant lookup tries before the constants
// (through the game hooks, in this order): each returns the asset's index,
// or -1. Each lives with its asset table (scripts and rooms have their own
// headers).

int Sprite_FindByName(const char* name);
int Sound_Find(const char* name);
int Object_FindByName(const char* name);
int Audio_FindByName(const char* name);
int Background_Find(const char* name);
int Path_Find(const char* name);
int Font_Find(const char* name);
int TimeLine_FindByName(const char* name);
int Shader_Find(const char* name);
