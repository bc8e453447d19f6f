#pragma once
// The tiles' model the runner installs for its host (TilesModel,
// platform/shell/tiles_service.h): the Windows family's tile state takes the
// host's tile and app-bar requests and answers what the host draws, and a
// clicked button's script goes to the device family's script-call queue.
// The two families reach none of each other: the run layer joins them.

class TilesModel;

// The runner's model (it holds nothing of its own).
TilesModel& RunnerTiles_Model();
