#pragma once
// The frame's asynchronous pass: every request context of
// runner/data/async_requests.h whose work has finished is delivered as its
// asynchronous event to the instances of the room, with async_load naming
// its map; requests still in progress with a progress function get their
// progress event.

// The per-frame pass over the list (runner thread).
void AsyncRequests_ProcessPass();
