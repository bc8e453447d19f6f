/*
 * Declares the background, sound and font builtins with one shared shape: each takes its arguments
 * from args and hands its answer back through result, with self and other as the calling context.
 * A single macro writes that shape, so the lists hold names alone and the macro is dropped again
 * at the end. Nothing is defined or registered here.
 */
#pragma once
// The resource builtins of the "Resource.." family that look at, make,
// load, copy, delete and save backgrounds, edit the legacy sounds and make
// fonts from font files and sprites.

struct RValue;
// Forward declarations are enough because the signatures mention RValue and CInstance only by
// reference or pointer. A source file that reads args or writes result needs the full RValue
// definition as well.
class CInstance;

// Changing the parameters here changes every declaration below at once, so the definitions must
// change in the same step. A definition left with the old parameters would still compile as a
// separate overload, and callers of the declared one would then fail at link time.
#define RESOURCE_BSF_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// Backgrounds.
RESOURCE_BSF_BUILTIN(F_BackgroundExists);
RESOURCE_BSF_BUILTIN(F_BackgroundGetName);
RESOURCE_BSF_BUILTIN(F_BackgroundGetWidth);
RESOURCE_BSF_BUILTIN(F_BackgroundGetHeight);
RESOURCE_BSF_BUILTIN(F_BackgroundGetTransparent);
RESOURCE_BSF_BUILTIN(F_BackgroundGetSmooth);
RESOURCE_BSF_BUILTIN(F_BackgroundGetPreload);
RESOURCE_BSF_BUILTIN(F_BackgroundSetAlphaFromBackground);
RESOURCE_BSF_BUILTIN(F_BackgroundCreateColour);
RESOURCE_BSF_BUILTIN(F_BackgroundReplace);
RESOURCE_BSF_BUILTIN(F_BackgroundReplaceAlpha);
RESOURCE_BSF_BUILTIN(F_BackgroundCreateFromScreen);
RESOURCE_BSF_BUILTIN(F_BackgroundCreateFromSurface);
RESOURCE_BSF_BUILTIN(F_BackgroundCreateGradient);
RESOURCE_BSF_BUILTIN(F_BackgroundAdd);
RESOURCE_BSF_BUILTIN(F_BackgroundAddAlpha);
RESOURCE_BSF_BUILTIN(F_BackgroundDelete);
RESOURCE_BSF_BUILTIN(F_BackgroundDuplicate);
RESOURCE_BSF_BUILTIN(F_BackgroundAssign);
RESOURCE_BSF_BUILTIN(F_BackgroundSave);

// Sounds.
RESOURCE_BSF_BUILTIN(F_SoundExists);
RESOURCE_BSF_BUILTIN(F_SoundGetName);
RESOURCE_BSF_BUILTIN(F_SoundGetKind);
RESOURCE_BSF_BUILTIN(F_SoundGetPreload);
RESOURCE_BSF_BUILTIN(F_SoundDiscard);
RESOURCE_BSF_BUILTIN(F_SoundRestore);
RESOURCE_BSF_BUILTIN(F_SoundAdd);
RESOURCE_BSF_BUILTIN(F_SoundReplace);
RESOURCE_BSF_BUILTIN(F_SoundDelete);

// Fonts.
RESOURCE_BSF_BUILTIN(F_FontExists);
RESOURCE_BSF_BUILTIN(F_FontGetName);
RESOURCE_BSF_BUILTIN(F_FontGetFontName);
RESOURCE_BSF_BUILTIN(F_FontGetSize);
RESOURCE_BSF_BUILTIN(F_FontGetBold);
RESOURCE_BSF_BUILTIN(F_FontGetItalic);
RESOURCE_BSF_BUILTIN(F_FontGetFirst);
RESOURCE_BSF_BUILTIN(F_FontGetLast);
RESOURCE_BSF_BUILTIN(F_FontAddEnableAA);
RESOURCE_BSF_BUILTIN(F_FontAddGetEnableAA);
RESOURCE_BSF_BUILTIN(F_FontAdd);
RESOURCE_BSF_BUILTIN(F_FontAddSprite);
RESOURCE_BSF_BUILTIN(F_FontAddSpriteExt);
RESOURCE_BSF_BUILTIN(F_FontReplaceSprite);
RESOURCE_BSF_BUILTIN(F_FontReplaceSpriteExt);
RESOURCE_BSF_BUILTIN(F_FontDelete);
RESOURCE_BSF_BUILTIN(F_FontSetDynamicTextureSize);
RESOURCE_BSF_BUILTIN(F_FontGetDynamicTextureSize);

#undef RESOURCE_BSF_BUILTIN
