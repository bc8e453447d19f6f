#include "runner/foundation/dates.h"

#include <time.h>

DateState g_DateState;

bool Date_ToFields(int64_t seconds, bool local, std::tm* fields)
{
    if (seconds < 0 || seconds > kDateLastSecond) return false;
    const auto t = static_cast<std::time_t>(seconds);
    if (!local) return gmtime_r(&t, fields) != nullptr;
    // The zone may have changed since the last conversion (TZ is read again).
    tzset();
    return localtime_r(&t, fields) != nullptr;
}
