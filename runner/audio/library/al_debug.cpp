// The overlay's list of sources: one line per source that has been played,
// with its buffers, counts, gain, label and position, and a box per queued
// buffer.

#include <mutex>

#include "runner/audio/library/al_internal.h"
#include "runner/graphics/debug_overlay.h"

namespace {

constexpr uint32_t kOutline = 0x0FF00000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kPausedColour = 0xFF00FFFFu;
constexpr uint32_t kStoppedColour = 0xFF0000FFu;
constexpr uint32_t kBufferColour = 0xFFFF0000u;

// Turns a gain into 16.16 fixed point so it can print with "%d": 1.0 gives 65536 and 0.5 gives
// 32768, with any remainder cut toward zero.
int32_t GainText(float gain)
{
    const float scaled = gain * 65536.0f;
    // Only NaN differs from itself. Both range checks below would let it through to the cast,
    // which is undefined for it.
    if (!(scaled == scaled)) return 0;
    // The constant rounds to 2147483648.0f as a float, so `>=` stops every value too large for the
    // cast.
    if (scaled >= 2147483647.0f) return 2147483647;
    if (scaled <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(scaled);
}

} // namespace

void AL_DrawDebugSources()
{
    ALCcontext* c = AL_CurrentContext();
    if (c == nullptr) return;
    const float w3 = DebugOverlay_TextWidth("MMM");
    const float w5 = DebugOverlay_TextWidth("MMMMM");
    const float w8 = DebugOverlay_TextWidth("MMMMMMMM");
    const float line = g_DebugOverlay.lineHeight;
    // Held until the drawing ends, because the mixer and library calls change the source list,
    // queues and positions under this same lock.
    std::lock_guard<std::mutex> hold(c->lock);
    float y = 100.0f;
    DebugOverlay_PrintfOutlined(10, y, kOutline, kWhite, "Audio Debug!");
    y += line;
    DebugOverlay_PrintfOutlined(10, y, kOutline, kWhite, "Active Sources");
    y += line;
    for (const ALsource* s = c->sourceHead; s != nullptr; s = s->next) {
        // Skipped before y advances, so an unplayed source leaves no blank row.
        if (s->state == AL_INITIAL) continue;
        const uint32_t colour = s->state == AL_PLAYING ? kWhite : s->state == AL_PAUSED ? kPausedColour : kStoppedColour;
        const ALbuffer* current = s->current;
        DebugOverlay_PrintfOutlined(10, y, kOutline, colour, "%d", static_cast<int32_t>(s->name));
        DebugOverlay_PrintfOutlined(10 + w3, y, kOutline, colour, "%d",
                                    current != nullptr ? static_cast<int32_t>(current->name) : -1);
        DebugOverlay_PrintfOutlined(10 + 2 * w3, y, kOutline, colour, "%d", s->buffersProcessed);
        DebugOverlay_PrintfOutlined(10 + 3 * w3, y, kOutline, colour, "%d", s->buffersQueued);
        // This is the gain the mixer last used, which can differ from the targetGain set through
        // AL_GAIN.
        DebugOverlay_PrintfOutlined(10 + 4 * w3, y, kOutline, colour, "%d", GainText(s->gain));
        const float labelX = 10 + 4 * w3 + w5;
        DebugOverlay_PrintfOutlined(labelX, y, kOutline, colour, "%-10s",
                                    current != nullptr ? current->label : "none");
        const float positionX = labelX + 2 * w8;
        DebugOverlay_PrintfOutlined(positionX, y, kOutline, colour, "%08x", static_cast<uint32_t>(s->samplePosition));
        float x = positionX + w8;
        for (const ALbuffer* b = s->queueHead; b != nullptr; b = b->queueNext) {
            DebugOverlay_FillRect(x, y, 100, line, colour);
            DebugOverlay_PrintfOutlined(x + 40, y, kOutline, kBufferColour, "%d", static_cast<int32_t>(b->name));
            // The cursor marks progress through the current buffer only: frame 12000 of 48000
            // lands at x + 25. The frameCount test keeps an empty buffer from dividing by zero.
            if (b == current && b->frameCount > 0)
                DebugOverlay_FillRect(x + static_cast<float>(s->samplePosition) * 100.0f / static_cast<float>(b->frameCount), y,
                                      1, line, kBufferColour);
            // Box width of 100 plus a gap of 5.
            x += 105;
        }
        y += line;
    }
}
