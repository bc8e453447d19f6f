#pragma once
// The time-zone choice that dates and the current_* built-in variables
// follow, and Unix seconds taken apart into calendar fields in that zone.

#include <cstdint>
#include <ctime>

// The time-zone choice: `DateTimeZone` is true while dates (and the
// current_* built-in variables) use local time, false for UTC. It keeps its
// value across games until date_set_timezone changes it.
struct DateState {
    bool DateTimeZone = true;
    void Reset() { DateTimeZone = true; }
};
extern DateState g_DateState;

// The last second dates can be converted: 31 December 3000 23:59:59 UTC.
constexpr int64_t kDateLastSecond = 32535215999;

// Unix seconds to calendar fields, in local time when local is set, else in
// UTC; false outside the conversion range (1970 to the end of 3000).
bool Date_ToFields(int64_t seconds, bool local, std::tm* fields);
