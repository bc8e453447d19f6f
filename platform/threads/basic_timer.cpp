/*
 * Turns performance clock counts into seconds, each update measuring the total from the start and
 * the delta from the previous update.
 */
#include "platform/threads/basic_timer.h"

#include "platform/threads/performance_clock.h"

BasicTimer::BasicTimer()
{
    if (!PerformanceClock_Service().QueryFrequency(&m_frequency) || m_frequency <= 0) m_frequency = 1;
    Update();
    // The update above measured from a start of 0, so the total is cleared once the start is set.
    m_start = m_current;
    m_total = 0.0f;
    m_delta = 1.0f / 60.0f;
}

int64_t BasicTimer::Update()
{
    PerformanceClock_Service().QueryCounter(&m_current);
    const int64_t elapsed = m_current - m_last;
    m_total = static_cast<float>(static_cast<double>(m_current - m_start) / static_cast<double>(m_frequency));
    // The first update after construction has no earlier one to measure from.
    if (m_last == m_start) m_delta = 1.0f / 60.0f;
    else m_delta = static_cast<float>(static_cast<double>(m_current - m_last) / static_cast<double>(m_frequency));
    m_last = m_current;
    return elapsed;
}
