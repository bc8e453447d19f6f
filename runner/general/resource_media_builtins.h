#pragma once
// The resource builtins of the "Resource.." family that look at, make,
// load, copy, delete and save backgrounds, edit the legacy sounds and make
// fonts from font files and sprites.

struct RValue;
class CInstance;

#define MEDIA_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// Prints "unsupported function" on the debug console and gives -1 (the
// builtins that would copy a resource into another of its kind).
MEDIA_BUILTIN(F_ResourceUnsupported);

// Backgrounds.
MEDIA_BUILTIN(F_BackgroundExists);
MEDIA_BUILTIN(F_BackgroundGetName);
MEDIA_BUILTIN(F_BackgroundGetWidth);
MEDIA_BUILTIN(F_BackgroundGetHeight);
MEDIA_BUILTIN(F_BackgroundGetTransparent);
MEDIA_BUILTIN(F_BackgroundGetSmooth);
MEDIA_BUILTIN(F_BackgroundGetPreload);
MEDIA_BUILTIN(F_BackgroundSetAlphaFromBackground);
MEDIA_BUILTIN(F_BackgroundCreateColour);
MEDIA_BUILTIN(F_BackgroundReplace);
MEDIA_BUILTIN(F_BackgroundCreateFromScreen);
MEDIA_BUILTIN(F_BackgroundCreateFromSurface);
MEDIA_BUILTIN(F_BackgroundCreateGradient);
MEDIA_BUILTIN(F_BackgroundAdd);
MEDIA_BUILTIN(F_BackgroundDelete);
MEDIA_BUILTIN(F_BackgroundDuplicate);
MEDIA_BUILTIN(F_BackgroundAssign);
MEDIA_BUILTIN(F_BackgroundSave);

// Sounds.
MEDIA_BUILTIN(F_SoundExists);
MEDIA_BUILTIN(F_SoundGetName);
MEDIA_BUILTIN(F_SoundGetKind);
MEDIA_BUILTIN(F_SoundGetPreload);
MEDIA_BUILTIN(F_SoundDiscard);
MEDIA_BUILTIN(F_SoundRestore);
MEDIA_BUILTIN(F_SoundAdd);
MEDIA_BUILTIN(F_SoundReplace);
MEDIA_BUILTIN(F_SoundDelete);

// Fonts.
MEDIA_BUILTIN(F_FontExists);
MEDIA_BUILTIN(F_FontGetName);
MEDIA_BUILTIN(F_FontGetFontName);
MEDIA_BUILTIN(F_FontGetSize);
MEDIA_BUILTIN(F_FontGetBold);
MEDIA_BUILTIN(F_FontGetItalic);
MEDIA_BUILTIN(F_FontGetFirst);
MEDIA_BUILTIN(F_FontGetLast);
MEDIA_BUILTIN(F_FontAddEnableAA);
MEDIA_BUILTIN(F_FontAddGetEnableAA);
MEDIA_BUILTIN(F_FontAdd);
MEDIA_BUILTIN(F_FontAddSprite);
MEDIA_BUILTIN(F_FontAddSpriteExt);
MEDIA_BUILTIN(F_FontReplaceSprite);
MEDIA_BUILTIN(F_FontReplaceSpriteExt);
MEDIA_BUILTIN(F_FontDelete);
MEDIA_BUILTIN(F_FontSetDynamicTextureSize);
MEDIA_BUILTIN(F_FontGetDynamicTextureSize);

#undef MEDIA_BUILTIN
