#pragma once
// The runner's clocks: microseconds since start-up from the performance
// counter, a sleep that hands the bulk of a wait to the platform and spins
// the rest, and the frame clock of games whose speed is given in frames per
// second.

#include <cstdint>

struct FrameClockState {
    int64_t gameTime = 0;     // microseconds accumulated over frames while not paused
    int64_t frameTime = 0;    // time of the current frame, microseconds
    bool paused = false;
    double speed = 0.0;       // frames per second; 0 or less: not set
    int64_t frameLength = 0;  // microseconds between the last two frames

    void Reset() { *this = FrameClockState{}; }
};

extern FrameClockState FrameClock;

// Takes the time origin from the performance counter (once, at start-up).
void Timing_Init();
// Microseconds since the time origin; 0 without a performance counter.
int64_t Timing_Time();
// The raw counter reading Timing_Init took as the origin (0 without a
// performance counter); randomize mixes it into its seed.
int64_t Timing_StartupCounter();
// Blocks for that many microseconds (at most three seconds), or until a
// stop is asked from outside the process.
void Timing_Sleep(int64_t microseconds);
// Sets the game speed and restarts the frame clock.
void Timing_SetSpeed(double framesPerSecond);
// The set speed; else the rate of the last frame; else 30.
double Timing_GetSpeed();
// Moves the frame clock on by one frame: a fixed step at a set speed,
// otherwise to the current time.
void Timing_AdvanceFrame();
