#pragma once
// The device and online-service family: virtual keys, achievements, cloud
// saving, advertising, URLs, platform and display information, the old
// social networks, device input, hashing, phone tiles, the runtime switches,
// the player host and the other platforms' names. Most of these services do
// not exist on a desktop: their builtins read their arguments and answer a
// fixed result (service_stubs.h).
//
// The family registers in six steps at every game start, from
// run/builtin_families.cpp (the families include none of each other): the
// queues (queue_builtins.h), the achievement cache, the in-app purchases, the
// online services through the app shell, this table, the script runtime's
// support builtins.

// Step 5: the family's 344 names, in their order.
void InitZorvTable();

// The platform's constants, at the end of the built-in ones: the online
// services' first (the host's, through the app shell). Reached by the
// constant table through the game hooks.
void InitZorvConstants();
