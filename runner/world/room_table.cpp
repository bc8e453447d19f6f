/*
 * Holds the room definitions, their names and the room order, and serves them by index.
 * Room_LoadChunk fills rooms and names from the chunk, and RoomOrder_Load fills the order from the
 * header. RoomOrder_Check compares the two, so it is meaningful once both are loaded. Rooms added
 * or duplicated later get generated names and go at the end, which leaves existing indices
 * unchanged.
 */
#include "runner/world/room_table.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/world/room.h"

namespace {

// The room table: the definitions by room index, their names and the room
// order, as the loader reads them and the room builtins change them.
struct RoomTableState {
    std::vector<std::unique_ptr<CRoom>> rooms;
    // Runs parallel to rooms: the same index means the same room, and an empty optional marks a
    // slot without one.
    std::vector<std::optional<std::string>> names;
    std::vector<int32_t> order;

    void Reset() { *this = RoomTableState{}; }
};
RoomTableState g_roomTable;
// These references are bound to the members of g_roomTable, so Reset assigns into that object and
// they stay valid.
std::vector<std::unique_ptr<CRoom>>& g_rooms = g_roomTable.rooms;
std::vector<std::optional<std::string>>& g_roomNames = g_roomTable.names;
std::vector<int32_t>& g_roomOrder = g_roomTable.order;

bool Valid(int index) { return index >= 0 && static_cast<size_t>(index) < g_rooms.size() && g_rooms[index] != nullptr; }

std::string NewRoomName(int index)
{
    char name[128];
    snprintf(name, sizeof name, "__newroom%d", index);
    return name;
}

} // namespace

void Room_ResetAll() { g_roomTable.Reset(); }

bool Room_LoadChunk(const ChunkBody& body)
{
    uint32_t count;
    // The count is checked against the bytes present before anything is resized. A body of 20
    // bytes has room for (20 - 4) / 4 = 4 offsets, so a count of 5 is refused.
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) {
        GameFile_Damaged("ROOM", "room count");
        return false;
    }
    g_rooms.resize(count);
    g_roomNames.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset;
        body.U32(4 + 4 * i, &offset);
        std::unique_ptr<CRoom> room;
        std::optional<std::string> name;
        // Offset 0 leaves the slot empty but still uses up its index, so later rooms keep their
        // numbers.
        if (offset != 0) {
            uint32_t nameRef;
            const char* text;
            if (!GameFile_U32(offset, &nameRef) || !GameFile_String(nameRef, &text)) {
                GameFile_Damaged("ROOM", "room record");
                return false;
            }
            room = std::make_unique<CRoom>();
            if (!room->LoadFromData(offset)) {
                GameFile_Damaged("ROOM", "room record");
                return false;
            }
            name = text != nullptr ? text : "";
        }
        // A slot is written once its record has loaded completely. When a later record fails, the
        // slots before it stay filled.
        g_rooms[i] = std::move(room);
        g_roomNames[i] = std::move(name);
    }
    return true;
}

int Room_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_rooms.size(); ++i) {
        if (g_rooms[i] != nullptr && g_roomNames[i] && *g_roomNames[i] == name) return static_cast<int>(i);
    }
    return -1;
}

int Room_Add()
{
    // The new index is the number of names: with 5 names the room becomes "__newroom5" and 5 is
    // returned.
    const int a = static_cast<int>(g_roomNames.size());
    g_roomNames.insert(g_roomNames.begin() + a, NewRoomName(a));
    auto room = std::make_unique<CRoom>();
    room->CreateEmptyData();
    g_rooms.insert(g_rooms.begin() + std::min<size_t>(a, g_rooms.size()), std::move(room));
    return a;
}

int Room_Duplicate(int index)
{
    if (!Valid(index)) return -1;
    const int a = static_cast<int>(g_rooms.size());
    g_roomNames.insert(g_roomNames.begin() + std::min<size_t>(a, g_roomNames.size()), NewRoomName(a));
    auto room = std::make_unique<CRoom>();
    room->SetOwnsData(true);
    room->CopyFrom(*g_rooms[index], false);
    g_rooms.insert(g_rooms.begin() + a, std::move(room));
    return a;
}

// Replaces the room at index with a copy of source and keeps the name at index. The copy is
// finished before the old room is destroyed, so index may equal source. Pointers to the old room
// dangle afterwards.
bool Room_Assign(int index, int source)
{
    if (!Valid(index) || !Valid(source)) return false;
    auto room = std::make_unique<CRoom>();
    room->CopyFrom(*g_rooms[source], true);
    g_rooms[index] = std::move(room);
    return true;
}

int Room_GetSpeed(const CRoom* room) { return room != nullptr ? room->Speed() : 30; }

int Room_Count() { return static_cast<int>(g_rooms.size()); }

// The table keeps ownership. Adding rooms moves the owning pointers and not the rooms, so the
// result survives growth but not Room_Assign on that index or a reset.
CRoom* Room_Get(int index) { return Valid(index) ? g_rooms[index].get() : nullptr; }

const char* Room_GetName(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_roomNames.size() || !g_roomNames[index]) return nullptr;
    // The text belongs to the stored string, which can move when a room is added; copy it to keep
    // it.
    return g_roomNames[index]->c_str();
}

bool RoomOrder_Load(const ChunkBody& header, uint32_t* roomCount)
{
    const uint32_t start = Header_RoomOrderStart(g_GameHeader.bytecodeVersion);
    uint32_t count;
    // The entry count is the word just before start. Reading it proves that the header reaches
    // start, so the subtraction cannot wrap.
    if (!header.U32(start - 4, &count) || count > (header.length - start) / 4) return false;
    g_roomOrder.resize(count);
    for (uint32_t i = 0; i < count; ++i) header.I32(start + 4 * i, &g_roomOrder[i]);
    *roomCount = count;
    return true;
}

bool RoomOrder_Check()
{
    for (int32_t room : g_roomOrder) {
        if (!Valid(room)) return false;
    }
    return true;
}

int RoomOrder_Count() { return static_cast<int>(g_roomOrder.size()); }

int RoomOrder_Get(int position)
{
    if (position < 0 || static_cast<size_t>(position) >= g_roomOrder.size()) return -1;
    return g_roomOrder[position];
}
