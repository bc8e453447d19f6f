#include "orvane/shell/uwp_messages.h"

// interim: nothing queues a message for the runner yet.
void UWPMessageQueue_Drain() {}
