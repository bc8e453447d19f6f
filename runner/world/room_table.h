#pragma once
// The room table (one room definition per room index, with its name beside
// it) and the room order from the header.

#include <cstdint>

struct ChunkBody;
class CRoom;

// Empties the room table, the names and the room order.
void Room_ResetAll();

bool Room_LoadChunk(const ChunkBody& body);
int Room_FindByName(const char* name);
int Room_Add();
int Room_Duplicate(int index);
bool Room_Assign(int index, int source);
int Room_GetSpeed(const CRoom* room);

int Room_Count();
CRoom* Room_Get(int index);            // null for an empty slot or a bad index
const char* Room_GetName(int index);   // null for an empty slot or a bad index

// Reads the room order from the header body; false when it does not fit.
// roomCount receives the number of entries.
bool RoomOrder_Load(const ChunkBody& header, uint32_t* roomCount);
// True when every room order entry names a room of the table.
bool RoomOrder_Check();
int RoomOrder_Count();
int RoomOrder_Get(int position);       // -1 outside the order
