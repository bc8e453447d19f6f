#pragma once
// The store's worker thread: the jobs of the store layer, one after another
// in the order given. Made with the first job; at the process's end it stops,
// dropping the jobs not yet begun.

#include <functional>

// Runs the job on the worker after the jobs given before it.
void StoreWorker_Post(std::function<void()> job);
// Waits until every job given before this call has run (at once on the
// worker itself).
void StoreWorker_Drain();
