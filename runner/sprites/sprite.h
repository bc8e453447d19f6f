#pragma once
// Sprites as the instance code reads them: the table by sprite index, each
// sprite's box, frames, size, origin and flags, and the collision-mask
// tests of a placed sprite.
//
// interim: replaced by the sprite subsystem (its loader, textures, drawing
// and skeleton sprites); this holds the fields and mask tests that instances
// use.

#include <cstdint>

// Sprite kinds.
constexpr int32_t SPRITE_KIND_BITMAP = 0;
constexpr int32_t SPRITE_KIND_SKELETON = 2;

class CSprite {
public:
    CSprite() = default;
    ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Gives the sprite one mask per frame, width × height bytes each
    // (nonzero = solid), copied.
    void SetMasks(int32_t frames, const uint8_t* masks);

    bool PreciseCollisionPoint(int32_t frame, float x, float y, float xscale, float yscale, float angle, int32_t px,
                               int32_t py) const;
    bool PreciseCollisionRectangle(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                   int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    bool PreciseCollisionEllipse(int32_t frame, float x, float y, float xscale, float yscale, float angle, int32_t x1,
                                 int32_t y1, int32_t x2, int32_t y2) const;
    bool PreciseCollisionLine(int32_t frame, float x, float y, float xscale, float yscale, float angle, int32_t x1,
                              int32_t y1, int32_t x2, int32_t y2) const;
    // Mask against mask: this sprite placed with (frame, box, position,
    // scales, angle) against the other placed likewise. Boxes are inclusive
    // (left, top, right, bottom).
    bool PreciseCollisionSprite(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale, float yscale,
                                float angle, const CSprite* other, int32_t otherFrame, const int32_t otherBox[4],
                                int32_t otherX, int32_t otherY, float otherXScale, float otherYScale,
                                float otherAngle) const;

    int32_t m_BBoxLeft = 0, m_BBoxTop = 0, m_BBoxRight = 0, m_BBoxBottom = 0;
    int32_t m_NumFrames = 0;
    int32_t m_Width = 0, m_Height = 0;
    int32_t m_XOrigin = 0, m_YOrigin = 0;
    uint8_t m_Precise = 0;
    uint8_t m_RotatedBounds = 0;
    int32_t m_Kind = SPRITE_KIND_BITMAP;
    // Animation of the instances that show the sprite: frames per game frame
    // (type 1) or frames per second (any other type).
    float m_PlaybackSpeed = 30.0f;
    int32_t m_PlaybackSpeedType = 0;

private:
    // True when the pixel of the mask under the room point (px, py) is
    // solid, the sprite placed as given.
    bool SolidAt(int32_t frame, float x, float y, float xscale, float yscale, float angle, float px, float py) const;

    uint8_t* m_pMasks = nullptr;
};

// The sprite table: a count and an array of sprites (an entry may be none).
extern int32_t g_NumberOfSprites;
extern CSprite** g_ppSprites;

// The sprite of that index, or null when the index is outside the table or
// its entry is none.
CSprite* Sprite_Data(int32_t index);
// Puts a sprite at an index, growing the table; the table owns it.
void Sprite_Set(int32_t index, CSprite* sprite);
void Sprite_FreeAll();
