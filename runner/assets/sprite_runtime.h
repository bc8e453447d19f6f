#pragma once
// Sprites that games make and change while they run: loaded from image files
// in the save or bundle area or over HTTP, duplicated, assigned and deleted.
// New sprites are appended to the sprite table under "__newsprite%d"; an add
// that fails gives its slot back, so the next add takes the same slot.

#include <cstdint>

struct HTTP_REQ_CONTEXT;

// What an HTTP sprite load needs once the reply is in: the slot, the frame
// count, the origin and the flags (bit 0 precise, 1 transparent, 2 smooth,
// 3 preload).
struct SpriteHttpRequest {
    int32_t index;
    int32_t frames;
    int32_t xorigin, yorigin;
    int32_t flags;
};

// The index of a new sprite loaded from the file or URL, or -1. A URL gives
// the index at once; the sprite stays empty until the reply is handled.
int32_t Sprite_Add(const char* path, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t xorigin, int32_t yorigin);
bool Sprite_Replace(int32_t index, const char* path, int32_t frames, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t xorigin, int32_t yorigin);
// As Sprite_Add and Sprite_Replace, keeping the image's own alpha.
int32_t Sprite_AddAlpha(const char* path, int32_t frames, bool precise, int32_t xorigin, int32_t yorigin);
bool Sprite_ReplaceAlpha(int32_t index, const char* path, int32_t frames, bool precise, int32_t xorigin,
                         int32_t yorigin);
// A new empty sprite's index.
int32_t Sprite_AddEmpty();
bool Sprite_Delete(int32_t index);
// A copy whose frames are images of its own (read back from the texture
// pages for a sprite of the game data); the new index, or -1.
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t destination, int32_t source);

// The completion of an HTTP sprite load (the Image Loaded event, subtype 60)
// and the clean-up of its record.
int32_t Sprite_OnHttpLoaded(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut);
void Sprite_FreeHttpRequest(HTTP_REQ_CONTEXT* context);
