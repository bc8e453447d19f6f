#pragma once
// The debug overlay's switches. The command line and the options set them
// before anything is drawn, so they lie below the overlay's record
// (runner/graphics/debug_overlay.h), which resets them with itself.

#include <cstdint>

// The bits of DebugOverlay_Flags.
constexpr uint32_t kDebugMenuShown = 0x1;
constexpr uint32_t kDebugFrameRate = 0x2;
constexpr uint32_t kDebugMenuExpanded = 0x8;
constexpr uint32_t kDebugAudioSources = 0x10;
constexpr uint32_t kDebugAudioStreams = 0x20;
constexpr uint32_t kDebugGameChat = 0x40;

struct DebugOverlaySwitches {
    // 2 at program start; the command line sets it to 0 and the options and
    // builtins write it after.
    uint32_t flags = kDebugFrameRate;
    void Reset() { *this = DebugOverlaySwitches{}; }
};
extern DebugOverlaySwitches g_DebugOverlaySwitches;
inline uint32_t& DebugOverlay_Flags = g_DebugOverlaySwitches.flags;
