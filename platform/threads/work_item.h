#pragma once
// Work items: a function run once in the background, the way the host's
// thread pool runs them. Nothing waits on a work item; its owner learns of
// the end through state of its own.

#include <cstddef>

enum class WorkItemPriority { Low, Normal, High };

// Runs function(argument) on a thread of its own, whose stack holds at least
// stackBytes (0: the size a new thread gets by default). False when no
// thread could be started (the function is then never called). A
// low-priority item runs at a lower scheduling priority; normal and high run
// at the process's own.
bool WorkItem_RunAsync(void (*function)(void*), void* argument, WorkItemPriority priority, size_t stackBytes = 0);
