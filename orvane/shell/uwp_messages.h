#pragma once
// The messages between the runner and the UI thread: the runner takes the
// UI thread's messages to it at the start of every tick.
// interim: the UI-to-runner queue (its mutex and the app-bar click it
// carries) replaces this empty drain once the page has an app bar.

// Takes every message the UI thread queued for the runner (runner thread,
// under the page lock).
void UWPMessageQueue_Drain();
