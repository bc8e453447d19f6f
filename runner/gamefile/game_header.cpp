/*
 * Holds the shared header record and the room-order offset for each bytecode version.
 */
#include "runner/gamefile/game_header.h"

GameHeaderState g_GameHeader;

uint32_t Header_RoomOrderStart(int version)
{
    if (version <= 7) return 48;
    if (version <= 9) return 104;
    if (version == 10) return 108;
    if (version == 11) return 116;
    if (version == 12) return 124;
    if (version == 13) return 128;
    // Version 14 and later.
    return 132;
}
