#pragma once
// The tables of a game's images as a whole. Sprites, backgrounds and fonts
// name texture ids and own page regions, so they are freed before the
// texture table. Their records are namespace-scope objects: a process that
// ends through std::exit with a game's images alive (a fatal error, the
// "-headless" exit) would otherwise leave them to static destructors, which
// run in no order that knows of these uses, and one table's destruction
// would reach into a table already destroyed.

// Sprites, backgrounds and fonts, then every texture id (with its back-end
// texture) and every page region's number.
void Graphics_FreeImageTables();

// Once per process: the same free runs when the process exits, before any
// namespace-scope record is destroyed. Called once the process has begun
// (after every such record was constructed).
void Graphics_FreeImageTablesAtExit();
