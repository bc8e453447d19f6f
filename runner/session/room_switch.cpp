// Starting and stopping play and switching rooms: leaving a room (Room End,
// carrying the persistent instances, keeping or freeing the room's state) and
// entering the next (a kept persistent state or a new one from the room's
// definition, the carried instances, the creation order, the creation code).

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/shell/shell_services.h"
#include "runner/audio/audio_engine.h"
#include "runner/particles/action_particles.h"
#include "runner/objects/collision_tree.h"
#include "runner/world/event_presence.h"
#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/session/room_states.h"
#include "runner/world/room_table.h"
#include "runner/gamefile/run_state.h"
#include "runner/world/score_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/world/cameras.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/primitives.h"
#include "runner/gamefile/game_options.h"
#include "runner/render/view_coords.h"
#include "runner/input/io_state.h"
#include "runner/input/virtual_buttons.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/debug_callstack.h"
#include "runner/interpreter/extensions.h"
#include "runner/objects/gc.h"
#include "runner/interpreter/vm.h"
#include "runner/particles/particles.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "runner/objects/room_lists.h"

namespace {

// Room switching's state. Its reset frees the rooms and instances it owns
// without running game code (the unload of a game).
struct RoomSwitchState {
    // Room states by room index: a kept persistent room or the current room.
    std::vector<std::unique_ptr<CRoom>> states;
    // Persistent instances on their way to the next room. They are the
    // instances themselves, taken out of every list, not copies.
    std::vector<CInstance*> carried;
    // New-format games run room creation code with this instance of no
    // object.
    CInstance* roomCodeInstance = nullptr;

    void Reset();
};
RoomSwitchState g_roomSwitch;
std::vector<std::unique_ptr<CRoom>>& g_roomStates = g_roomSwitch.states;
std::vector<CInstance*>& g_carried = g_roomSwitch.carried;
CInstance*& g_roomCodeInstance = g_roomSwitch.roomCodeInstance;

bool GuardAllows(const CInstance* instance)
{
    return GameStateCode == GAME_STATE_RUNNING || instance->m_bPersistent || (CurrentRoom != nullptr && CurrentRoom->m_persistent);
}

// The event on every active instance of the room, in list order; false when
// no object has the event, so that no game code can have run.
bool PerformOnAll(int32_t type, int32_t subtype)
{
    if (!EventPresence::AnyObjectHas(type, subtype)) return false;
    EventPresence presence(type, subtype);
    for (CInstance* i = Room_FirstActive(); i != nullptr;) {
        CInstance* next = i->m_pNext;
        if (!i->m_bMarked && !i->m_bDeactivated && presence.MayHave(i->m_ObjectIndex)) {
            ZVTESL_event_perform(i, i, type, subtype);
            presence.Forget();
        }
        i = next;
    }
    return true;
}

void RunCode(CCode* code, CInstance* self)
{
    if (code == nullptr) return;
    RValue result{};
    Code_Execute(self, self, code, &result);
    RValue_Release(&result);
}

void DeleteRoomCodeInstance()
{
    delete g_roomCodeInstance;
    g_roomCodeInstance = nullptr;
}

// Takes an instance out of its object's lists and the id map; it stays in
// whatever room list holds it.
void LeaveObjectAndIdMap(CInstance* instance)
{
    if (instance->m_pObject != nullptr) instance->m_pObject->RemoveInstance(instance);
    if (Instance_FindById(instance->m_ID) == instance) Instance_RemoveId(instance->m_ID);
}

void JoinObjectAndIdMap(CInstance* instance)
{
    if (instance->m_pObject != nullptr) instance->m_pObject->AddInstance(instance);
    Instance_AddId(instance->m_ID, instance);
}

void DeleteInstance(CInstance* instance)
{
    Room_UnlinkInstance(instance);
    if (Instance_FindById(instance->m_ID) == instance) Instance_RemoveId(instance->m_ID);
    delete instance;
}

void EnterCarriedInstances()
{
    for (CInstance* carried : g_carried) {
        // The room's own instance of that id gives way to the carried one.
        if (CInstance* existing = Instance_FindById(carried->m_ID); existing != nullptr) DeleteInstance(existing);
        JoinObjectAndIdMap(carried);
        RoomList_Insert(carried);
        carried->m_bRoomStartMarker = true;
        carried->m_LayerID = -1;
        Layer_AttachNamedInstance(CurrentRoom, carried);
        Layer_AddInstance(CurrentRoom, carried);
    }
    g_carried.clear();
}

} // namespace

int32_t PersistentList_Count() { return static_cast<int32_t>(g_carried.size()); }

void PersistentList_SetLength(int32_t n)
{
    if (n <= 0) {
        std::vector<CInstance*>().swap(g_carried);
        return;
    }
    g_carried.resize(static_cast<size_t>(n), nullptr);
}

void PersistentList_Free()
{
    for (CInstance* instance : g_carried) delete instance;
    PersistentList_SetLength(0);
}

void Run_StartGame()
{
    // A game starts with no particle type or system (a restart too), and
    // with no action slot naming one.
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
    g_ActionParticles.Reset();
    if (g_GameHeader.newFormat) ZVTESL_draw_set_colour(g_GraphicsDraw.Draw_DefaultColour);
    ObjectLists_Rebuild();
    Run_ScoreState.lives = -1;
    Run_ScoreState.score = 0;
    Run_StepCounter = 0;
    Run_ScoreState.transitionKind = 0;
    Run_ScoreState.cursorSprite = -1;
    Extension_CallInitFunctions();
    Graphics_SetCursor(g_Options.showCursor ? 0 : -1);
    Graphics_SetTextureInterpolation((g_GameHeader.infoFlags & kInfoInterpolate) != 0);
    for (auto& state : g_roomStates) state.reset();
    g_roomStates.clear();
    g_roomStates.resize(static_cast<size_t>(Room_Count() > 0 ? Room_Count() : 0));
    PersistentList_Free();

    if (!Run_WaitForDebugger) Run_EnterFirstRoom();
    const int64_t total = MemoryManager::TotalBytes();
    // The figure passes 2^31 in large games: printed whole, in 64 bits.
    DebugConsole->Output("Total memory used = %lld(0x%08llx) bytes\n", static_cast<long long>(total),
                         static_cast<unsigned long long>(total));
}

void Run_EnterFirstRoom()
{
    GameStateCode = RoomOrder_Get(0);
    StartRoom(GameStateCode, true);
    if (GameStateCode >= 0) SwitchRoom();
}

void Run_StopGame()
{
    EndRoom(true);
    CurrentRoom = nullptr;
    CurrentRoomIndex = -1;
    Run_RoomPersistent = false;
    for (auto& state : g_roomStates) state.reset();
    g_roomStates.clear();
    Extension_CallFinalFunctions();
    // No tick follows to finish a soft stop: the voices stop at once.
    Audio_StopAll(true);
    Graphics_ResetDrawColour();
    Graphics_ResetRenderStates();
    Graphics_SetCursor(0);
    // No room runs: the next one builds its own tree.
    CollisionTree_Delete();
    GC_Collect();
}

void SwitchRoom()
{
    const char* from = Room_GetName(CurrentRoomIndex);
    const char* name = Room_GetName(GameStateCode);
    if (NewFormatTags()) {
        char tag[kDebugTagTextMax + 1];
        std::snprintf(tag, sizeof tag, "Room switch from %s to %s", from != nullptr ? from : "<undefined>",
                      name != nullptr ? name : "<undefined>");
        Debug_AddEventTag(2, tag);
    }
    DebugConsole->Output("SwitchRoom to %s\n", name != nullptr ? name : "<undefined>");
    EndRoom(false);
    StartRoom(GameStateCode, false);
}

namespace {

// Whether freeing the room runs game code: the Clean Up events that freeing
// a room of the new format runs, for the instances it would run them for.
bool RoomFreeRunsCode(CRoom* room)
{
    if (!g_GameHeader.newFormat || ErrorFlag || !EventPresence::AnyObjectHas(EVENT_CLEANUP, 0)) return false;
    for (CInstance* i = room->m_active.m_pFirst; i != nullptr; i = i->m_pNext)
        if (!i->m_bMarked && !i->m_bDeactivated && !i->m_bPersistent && i->m_pObject != nullptr &&
            i->m_pObject->GetEventInherited(EVENT_CLEANUP, 0) != nullptr)
            return true;
    return false;
}

// Frees the room that just ended: its state when it has one, else itself.
void FreeRoom(CRoom* room)
{
    if (CurrentRoomIndex >= 0 && static_cast<size_t>(CurrentRoomIndex) < g_roomStates.size() &&
        g_roomStates[CurrentRoomIndex].get() == room)
        g_roomStates[CurrentRoomIndex].reset();
    else
        room->Free();
}

} // namespace

void EndRoom(bool gameEnd)
{
    if (g_GameHeader.newFormat) DeleteRoomCodeInstance();
    if (CurrentRoom == nullptr) return;

    // Nothing destroyed or marked since the last purge leaves nothing to purge.
    Room_PurgeDestroyedInstancesOfFrame();
    const int32_t kept = GameStateCode;
    GameStateCode = GAME_STATE_RUNNING;
    // Each later purge follows game code; where none ran (no object has the
    // event) nothing can have been destroyed since the one before.
    if (PerformOnAll(EVENT_OTHER, 5)) Room_PurgeDestroyedInstances();
    if (gameEnd) {
        bool ran = false;
        if (!ErrorAbortFlag && EventPresence::AnyObjectHas(EVENT_CLEANUP, 0)) {
            ran = true;
            for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext)
                if (i->m_bPersistent && !i->m_bMarked) PerformEvent(i, i, i->m_ObjectIndex, EVENT_CLEANUP, 0);
        }
        if (PerformOnAll(EVENT_OTHER, 3) || ran) Room_PurgeDestroyedInstances();
    }
    GameStateCode = kept;
    // Particle systems leave the room's layers; those made for it alone go.
    ParticleSystem_RoomEnd();
    IO_VirtualButtonsRoomEnd();

    // Persistent instances go with the player; while no live instance is
    // persistent there is none to look for.
    g_carried.clear();
    g_carried.reserve(10);
    if (g_PersistentInstances.count != 0) {
        for (CInstance* i = Room_FirstActive(); i != nullptr;) {
            CInstance* next = i->m_pNext;
            if (!i->m_bMarked && i->m_bPersistent) {
                Room_UnlinkInstance(i);
                LeaveObjectAndIdMap(i);
                g_carried.push_back(i);
            }
            i = next;
        }
    }

    CRoom* room = CurrentRoom;
    if (room->m_persistent) {
        // Every instance kept in the room's state, deactivated ones and
        // persistent ones that stayed (being deactivated) included, belongs
        // to no other room: it leaves its object's lists and the id map until
        // the room is entered again, so that nothing outside the room reaches
        // it and its return adds it only once.
        for (CInstanceList* list : {&room->m_active, &room->m_deactivated})
            for (CInstance* i = list->m_pFirst; i != nullptr; i = i->m_pNext) LeaveObjectAndIdMap(i);
        Layer_RoomEnd(room);
    } else if (RoomFreeRunsCode(room)) {
        Layer_RoomEnd(room);
        FreeRoom(room);
    } else {
        // Freeing the room destroys its instances, and no game code runs
        // first: the layers end and go in one walk, and the index goes whole
        // before the instances, instead of losing one entry per instance.
        Layer_RoomEndAndFreeAll(room);
        CollisionTree_Delete();
        FreeRoom(room);
    }
    // The tree held the room's instances; the next room builds its own. At
    // the game's end none is made: whatever asks for one before the next
    // room starts makes it then.
    if (gameEnd) CollisionTree_Delete();
    else CollisionTree_Reset();
    CurrentRoom = nullptr;
    Run_RoomPersistent = false;
    Activation_DropPending();
}

void StartRoom(int32_t roomIndex, bool gameStart)
{
    GameStateCode = GAME_STATE_RUNNING;
    if (gameStart) IO_Clear();
    const CRoom* definition = Room_Get(roomIndex);
    if (definition == nullptr) {
        // A game without a room to play has nothing to run.
        DebugConsole->Output("No room to start (%d)\n", roomIndex);
        GameStateCode = GAME_STATE_END;
        return;
    }
    if (static_cast<size_t>(roomIndex) >= g_roomStates.size()) g_roomStates.resize(static_cast<size_t>(roomIndex) + 1);
    CurrentRoomIndex = roomIndex;

    CRoom* room = g_roomStates[roomIndex].get();
    const bool isNew = room == nullptr;
    if (isNew) {
        g_roomStates[roomIndex] = std::make_unique<CRoom>();
        room = g_roomStates[roomIndex].get();
        room->CopyFrom(*definition, true);
    }
    CurrentRoom = room;
    Run_RoomPersistent = room->m_persistent;
    if (!isNew) {
        // A kept persistent room: every instance it kept rejoins its object
        // and the id map (they all left them when the room was left).
        for (CInstanceList* list : {&room->m_active, &room->m_deactivated})
            for (CInstance* i = list->m_pFirst; i != nullptr; i = i->m_pNext) JoinObjectAndIdMap(i);
    }
    if (g_GameHeader.newFormat && g_roomCodeInstance == nullptr)
        g_roomCodeInstance = new CInstance(0.0f, 0.0f, 0, -1, false);

    if (g_GameHeader.newFormat) CameraManager_RoomStart();
    Layer_RoomStart(room);
    // Particle systems without an element find their layer in this room,
    // else the dynamic layer of their depth.
    ParticleSystem_RoomStart();
    for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext) Layer_AddInstance(room, i);
    Room_ResizeAppSurface(room);
    EnterCarriedInstances();
    // The tree holds every instance of the room: a kept room's, a new
    // room's and the carried ones.
    CollisionTree_Rebuild();

    if (isNew) {
        for (int32_t id : room->m_createdIds) {
            CInstance* instance = Instance_FindById(id);
            if (instance == nullptr) continue;
            if (instance->m_bRoomStartMarker) {
                instance->m_bRoomStartMarker = false;
                continue;
            }
            if (instance->m_bMarked) continue;
            if (GuardAllows(instance)) PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_PRECREATE, 0);
            RunCode(instance->m_pPreCreationCode, instance);
            if (GuardAllows(instance)) PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_CREATE, 0);
            RunCode(instance->m_pCreationCode, instance);
            instance->m_bCreated = true;
        }
        std::vector<int32_t>().swap(room->m_createdIds);
    }
    Room_PurgeDestroyedInstances();
    if (gameStart) {
        PerformOnAll(EVENT_OTHER, 2);
        Room_PurgeDestroyedInstances();
    }
    if (isNew && room->m_pCreationCode != nullptr) {
        if (g_GameHeader.newFormat) {
            RunCode(room->m_pCreationCode, g_roomCodeInstance);
        } else {
            auto* temporary = new CInstance(0.0f, 0.0f, 0, 0, false);
            RunCode(room->m_pCreationCode, temporary);
            delete temporary;
        }
        if (g_Startup.headlessExit) Shell_Service().ExitApplication(0);
    }
    PerformOnAll(EVENT_OTHER, 4);
    Room_PurgeDestroyedInstances();
}

void RoomSwitchState::Reset()
{
    delete roomCodeInstance;
    roomCodeInstance = nullptr;
    for (CInstance* instance : carried) delete instance;
    std::vector<CInstance*>().swap(carried);
    for (auto& state : states)
        if (state != nullptr) state->Free(false);
    std::vector<std::unique_ptr<CRoom>>().swap(states);
}

void RoomStates_FreeAll()
{
    // The index goes whole before the instances it names.
    CollisionTree_Delete();
    g_roomSwitch.Reset();
    CurrentRoom = nullptr;
    CurrentRoomIndex = -1;
    Run_RoomPersistent = false;
}

int32_t RoomStates_Count() { return static_cast<int32_t>(g_roomStates.size()); }

CRoom* RoomStates_Get(int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < g_roomStates.size() ? g_roomStates[index].get() : nullptr;
}

void RoomStates_Replace(std::vector<std::unique_ptr<CRoom>> states, int32_t currentIndex)
{
    // The kept rooms go first, as rooms are freed (their Clean Up in the new
    // format; what that code makes lands in the room being freed and goes
    // with it); then the current room's instances, without events.
    for (auto& state : g_roomStates)
        if (state.get() != CurrentRoom) state.reset();
    Instance_DeleteAll();
    if (CurrentRoom != nullptr)
        for (CInstanceList* list : {&CurrentRoom->m_active, &CurrentRoom->m_deactivated})
            while (list->m_pFirst != nullptr) DeleteInstance(list->m_pFirst);
    InstanceIdMap_Clear();
    if (CurrentRoom != nullptr) Layer_RoomEnd(CurrentRoom);
    CollisionTree_Reset();
    for (auto& state : g_roomStates) state.reset();
    CurrentRoom = nullptr;

    g_roomStates = std::move(states);
    CurrentRoomIndex = currentIndex;
    CRoom* room = RoomStates_Get(currentIndex);
    CurrentRoom = room;
    Run_RoomPersistent = room != nullptr && room->m_persistent;
    if (room == nullptr) return;
    for (CInstanceList* list : {&room->m_active, &room->m_deactivated}) {
        for (CInstance* i = list->m_pFirst; i != nullptr; i = i->m_pNext) {
            // Of two instances with one id the first keeps the id map.
            if (i->m_pObject != nullptr) i->m_pObject->AddInstance(i);
            if (Instance_FindById(i->m_ID) == nullptr) Instance_AddId(i->m_ID, i);
            Layer_AddInstance(room, i);
        }
    }
    Room_ResizeAppSurface(room);
    CollisionTree_Rebuild();
}
