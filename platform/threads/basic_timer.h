#pragma once
// A host's frame timer over the performance clock: total seconds since it
// was made and the seconds between its last two updates.

#include <cstdint>

class BasicTimer {
public:
    // Reads the frequency and makes one update; then the total is 0 and the
    // delta 1/60 s.
    BasicTimer();
    // Advances the timer; the counts elapsed since the last update (since the
    // start on the first).
    int64_t Update();

    float Total() const { return m_total; }
    float Delta() const { return m_delta; }

private:
    int64_t m_frequency = 1;
    int64_t m_current = 0, m_start = 0, m_last = 0;
    float m_total = 0.0f, m_delta = 1.0f / 60.0f;
};
