#pragma once
// The sprite resource builtins of the "Resource.." family: queries, the
// collision-shape setters, creating, loading, copying, deleting and saving
// sprites. They check the index and the sprite's kind and hand the work to
// the sprite table and CSprite.

#include <cstdint>

struct RValue;
class CInstance;

// Marks every instance of the current room (active, then deactivated) that
// shows the sprite for a new bounding box and puts it on the collision
// index's moved list.
#define SPRITE_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

SPRITE_BUILTIN(F_SpriteExists);
SPRITE_BUILTIN(F_SpriteGetName);
SPRITE_BUILTIN(F_SpriteGetNumber);
SPRITE_BUILTIN(F_SpriteGetWidth);
SPRITE_BUILTIN(F_SpriteGetHeight);
SPRITE_BUILTIN(F_SpriteGetTransparent);
SPRITE_BUILTIN(F_SpriteGetSmooth);
SPRITE_BUILTIN(F_SpriteGetPreload);
SPRITE_BUILTIN(F_SpriteGetXOffset);
SPRITE_BUILTIN(F_SpriteGetYOffset);
SPRITE_BUILTIN(F_SpriteGetBBoxMode);
SPRITE_BUILTIN(F_SpriteGetBBoxLeft);
SPRITE_BUILTIN(F_SpriteGetBBoxRight);
SPRITE_BUILTIN(F_SpriteGetBBoxTop);
SPRITE_BUILTIN(F_SpriteGetBBoxBottom);
SPRITE_BUILTIN(F_SpriteGetPrecise);
SPRITE_BUILTIN(F_SpriteCollisionMask);
SPRITE_BUILTIN(F_SpriteSetOffset);
SPRITE_BUILTIN(F_SpriteSetBBoxMode);
SPRITE_BUILTIN(F_SpriteSetBBox);
SPRITE_BUILTIN(F_SpriteSetPrecise);
SPRITE_BUILTIN(F_SpriteSetAlphaFromSprite);
SPRITE_BUILTIN(F_SpriteAdd);
SPRITE_BUILTIN(F_SpriteCreateFromScreen);
SPRITE_BUILTIN(F_SpriteAddFromScreen);
SPRITE_BUILTIN(F_SpriteCreateFromSurface);
SPRITE_BUILTIN(F_SpriteAddFromSurface);
SPRITE_BUILTIN(F_SpriteReplace);
SPRITE_BUILTIN(F_SpriteAddAlpha);
SPRITE_BUILTIN(F_SpriteReplaceAlpha);
// Copying a resource into another of its kind is not supported: prints
// "unsupported function" and gives -1 (sprite_add_sprite,
// sprite_replace_sprite, background_add_background and
// background_replace_background).
SPRITE_BUILTIN(F_SpriteAddSprite);
SPRITE_BUILTIN(F_SpriteSaveStrip);
SPRITE_BUILTIN(F_SpriteDelete);
SPRITE_BUILTIN(F_SpriteDuplicate);
SPRITE_BUILTIN(F_SpriteAssign);
SPRITE_BUILTIN(F_SpriteMerge);
SPRITE_BUILTIN(F_SpriteSave);

#undef SPRITE_BUILTIN
