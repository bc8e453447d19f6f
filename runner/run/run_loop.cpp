// The run loop: the pacing of each frame, the frame step with its update
// passes in their fixed order, and the game-state code at the end of a frame.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/shell/shell_services.h"
#include "platform/shell/stop_request.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/legacy_sound.h"
#include "runner/builtins/device/achievement_queue.h"
#include "runner/builtins/device/script_call_queue.h"
#include "runner/builtins/iap/iap_layer.h"
#include "runner/builtins/online/statistics_builtins.h"
#include "runner/render/debug_overlay_draw.h"
#include "runner/render/virtual_buttons_draw.h"
#include "runner/run/async_dispatch.h"
#include "runner/world/collision_pass.h"
#include "runner/world/events.h"
#include "runner/objects/collision_tree.h"
#include "runner/world/input_events.h"
#include "runner/session/saved_game.h"
#include "runner/world/timelines.h"
#include "runner/data/async_requests.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/timing.h"
#include "runner/foundation/saturate.h"
#include "runner/world/cameras.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/input/gamepad.h"
#include "runner/input/io_state.h"
#include "runner/input/virtual_buttons.h"
#include "runner/objects/gc.h"
#include "runner/probes/debugger_link.h"
#include "runner/probes/profiler_frame.h"
#include "runner/probes/profiler.h"
#include "runner/data/load_save.h"
#include "runner/net/socket_slots.h"
#include "runner/particles/particles.h"
#include "runner/physics/physics_world.h"
#include "runner/world/room.h"
#include "runner/objects/room_lists.h"
#include "runner/assets/sprite.h"


namespace {

constexpr int64_t kSecond = 1'000'000;

// The guard of most passes: events run while no room change or game end is
// pending, or for persistent instances, or in a persistent room.
bool GuardAllows(const CInstance* instance)
{
    return GameStateCode == GAME_STATE_RUNNING || instance->m_bPersistent || (CurrentRoom != nullptr && CurrentRoom->m_persistent);
}

// Asks for the cache lines of an instance that an event on it reads first:
// its variable lookup, its kind and creation stamp, the fields of every
// pass and its first variable cells' address. A prefetch never faults,
// whatever the instance's state.
inline void PrefetchInstance(const CInstance* instance)
{
    __builtin_prefetch(instance);
    __builtin_prefetch(&instance->m_CreationStamp);
    __builtin_prefetch(&instance->m_pObject);
    __builtin_prefetch(&instance->m_cellRun);
}

// Asks for the variable table and the first variable cells of an instance
// whose own lines are there already (their addresses are read from them).
inline void PrefetchVariables(const CInstance* instance)
{
    if (const CSlotMap* map = instance->m_slotMap; map != nullptr && map->Size() > 0) {
        const char* table = reinterpret_cast<const char*>(&map->At(0));
        __builtin_prefetch(table);
        __builtin_prefetch(table + 64);
    }
    if (const RValue* cells = instance->m_cellRun.cells; cells != nullptr) {
        __builtin_prefetch(cells);
        __builtin_prefetch(reinterpret_cast<const char*>(cells) + 64);
    }
}

// The walks along the room's list read two lines of each instance: those
// of the next one are asked for while this one is done, and, since the
// list mostly follows the order in which the slab handed out the
// instances, those of the instance some blocks on (a guess: a prefetch
// never faults, and a wrong one costs a little bandwidth). The motion
// pass does little for an instance that does not move, so the guess looks
// far enough ahead for a line to come from memory in the time of that
// many instances.
constexpr uintptr_t kRoomAhead = 32 * sizeof(CInstance);
inline void PrefetchAlongRoom(const CInstance* next)
{
    __builtin_prefetch(&next->m_pObject);
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&next->m_pObject) + kRoomAhead));
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&next->m_pNext) + kRoomAhead));
}

// The event pass pattern: every instance of every object with the event,
// skipping destroyed, deactivated and newly created ones. `perform` decides
// per instance. In a room of tens of thousands of instances each list node,
// instance line, variable table and cell block is a miss, so while one
// instance's event runs, the next instance's variables, the lines of the one
// after it and the node after that are on their way (each is read from what
// was asked for one instance earlier). Only addresses are read ahead, all
// before the event runs, while the list is as it was.
template <typename Perform>
void EventPass(int32_t type, int32_t subtype, int64_t p, Perform perform)
{
    const EventObjectList& list = EventObjectLists(type, subtype);
    for (int32_t k = 0; k < list.count; ++k) {
        CObject* object = Object_Lookup(list.objects[k]);
        if (object == nullptr) continue;
        for (auto* node = object->m_Instances.m_pFirst; node != nullptr;) {
            auto* next = node->next;
            CInstance* instance = node->element;
            if (next != nullptr) {
                if (next->element != nullptr) PrefetchVariables(next->element);
                if (auto* after = next->next; after != nullptr && after->element != nullptr) {
                    __builtin_prefetch(after->next);
                    PrefetchInstance(after->element);
                }
            }
            if (!instance->m_bMarked && !instance->m_bDeactivated && instance->m_CreationStamp <= p) perform(instance);
            node = next;
        }
    }
}

// A stop asked from outside the process (SIGINT, SIGTERM) ends the game as
// game_end does.
void TakeStopRequest()
{
    if (StopRequest_Take()) GameStateCode = GAME_STATE_END;
}

// Runs one pass of the frame step and applies the pending lists after it;
// false when the frame step must end (a room change or game end).
template <typename Pass>
bool RunPass(Pass pass)
{
    pass();
    UpdateActiveLists();
    TakeStopRequest();
    return GameStateCode == GAME_STATE_RUNNING;
}

} // namespace

void CInstance::AdvanceAnimation()
{
    // The sprite's playback speed scales the step: in frames per game frame
    // (type 1) or in frames per second, turned into frames per game frame by
    // the game's speed.
    const CSprite* sprite = g_GameHeader.newFormat ? Sprite_Data(m_SpriteIndex) : nullptr;
    if (sprite == nullptr) {
        m_ImageIndex += m_ImageSpeed;
    } else if (sprite->m_PlaybackSpeedType == 1) {
        m_ImageIndex += m_ImageSpeed * sprite->m_PlaybackSpeed;
    } else {
        m_ImageIndex += static_cast<float>(m_ImageSpeed * sprite->m_PlaybackSpeed / Timing_GetSpeed());
    }
    const int n = GetImageNumber();
    if (SaturateToInt64(m_ImageIndex) >= n) m_ImageIndex -= static_cast<float>(n);
    else if (m_ImageIndex < 0.0f) m_ImageIndex += static_cast<float>(n);
    else return;
    if (GuardAllows(this)) PerformEvent(this, this, m_ObjectIndex, EVENT_OTHER, 7);
}

void Run_ComputeFramePacing(int32_t rate, bool fixedRate, int64_t elapsed, FrameTiming* t)
{
    if (rate <= 0) {
        t->wait = 0;
    } else {
        float wait = static_cast<float>(kSecond) / static_cast<float>(rate) - static_cast<float>(elapsed);
        if (wait < 0.0f) wait = 0.0f;
        if (wait > static_cast<float>(kSecond)) wait = static_cast<float>(kSecond);
        t->wait = static_cast<int64_t>(wait);
    }
    if (!t->framePacing || t->timingMethod != 1) return;
    t->presentInterval = t->verticalSync ? 1 : 0;
    // A present that waits for nothing cannot pace the frame: it sleeps.
    if (!fixedRate || rate <= 0 || !t->displaySync) return;
    const double q = t->refreshRate / rate;
    const double lo = std::floor(q), hi = std::ceil(q);
    const double n = (q - lo) <= (hi - q) ? lo : hi;
    if (std::fabs(q - n) < 0.1 && n < 5) {
        if (n > t->presentInterval) t->presentInterval = static_cast<int32_t>(n);
        t->wait = 0;
    }
}

void Run_MainLoop()
{
    FrameTiming& t = g_FrameTiming;
    t.framesPerSecond = t.framesThisSecond = 0;
    t.secondStart = t.previousFrameEnd = t.previousStepStart = Timing_Time();
    t.deltaTime = 0;
    LoadLogConsole->Output("**********************************.\n");
    LoadLogConsole->Output("Entering main loop.\n");
    LoadLogConsole->Output("**********************************.\n");
}

void Run_Start()
{
    if (!g_GameRunning) {
        g_GameRunning = true;
        // A game that waits for its debugger starts without its first room;
        // the link enters it once the debugger resumes the game.
        if (g_DebuggerLink.waitForDebugger && g_pDebugLink != nullptr) Run_WaitForDebugger = true;
        Run_StartGame();
    }
    Run_Hold = false;
    Run_MainLoop();
    // A game whose data file allows debugging gets the profiler; with
    // "-profiledump" it profiles from the first frame into that file (a bare
    // name goes into the save area, a name with a folder is the user's own
    // path, from the working folder when relative: the dump's console line
    // names the file whole).
    if (!g_GameHeader.noDebug && !g_Profiler.initialised) {
        std::string file;
        if (const char* name = g_Startup.profileDumpFile; name != nullptr && *name != '\0') {
            if (std::strchr(name, '/') != nullptr) {
                std::error_code ignored;
                file = std::filesystem::absolute(name, ignored).string();
                if (file.empty()) file = name;
            } else {
                file = LoadSave_SavePath(name);
                // The save area may not exist before the game writes to it.
                std::error_code ignored;
                if (!file.empty()) std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
            }
        }
        Profiler_Init(file.c_str(), file.empty() ? 0 : g_Startup.profileDumpInterval, !g_GameHeader.newFormat);
    }
    if (Run_WaitForDebugger) {
        Run_Hold = true;
        DebugConsole->Output("...Waiting for debugger to connect...\n");
    }
}

void Run_Frame()
{
    FrameTiming& t = g_FrameTiming;
    Profiler_FrameBegin();
    const int64_t now = Timing_Time();
    t.frameStart = now;
    if (t.previousFrameEnd > now) t.previousFrameEnd = now;

    int32_t rate;
    bool fixedRate = true;
    if (g_GameHeader.newFormat) {
        Timing_AdvanceFrame();
        if (FrameClock.speed > 0) {
            rate = SaturateToInt32(FrameClock.speed);
        } else {
            rate = 60;
            fixedRate = false;
        }
    } else if (CurrentRoom != nullptr) {
        if (CurrentRoom->m_speed < 1) CurrentRoom->m_speed = 1;
        rate = CurrentRoom->m_speed;
    } else {
        rate = 60;
    }
    const int64_t elapsed = t.frameStart - t.previousFrameEnd;
    t.refreshRate = Shell_Service().RefreshRate();
    t.displaySync = Shell_Service().HasVerticalSync();
    // The debugger may switch the frame-rate wait off (its status request).
    t.framePacing = g_DebuggerLink.frameRateWait;
    Run_ComputeFramePacing(fixedRate ? rate : 0, fixedRate, elapsed, &t);
    if (t.framePacing) {
        const DebugOverlayTiming timing(0xFF804040u, "TimingWait");
        if (t.wait > 0) {
            Shell_Service().BeginFrameWait();
            Timing_Sleep(t.wait);
            Shell_Service().EndFrameWait();
        }
    }

    t.previousFrameEnd = Timing_Time();
    if (t.previousFrameEnd - t.secondStart >= kSecond) {
        t.framesPerSecond = t.framesThisSecond;
        t.framesThisSecond = 0;
        t.secondStart = t.previousFrameEnd;
    }
    ++t.framesThisSecond;

    if (!g_Startup.noAudio) {
        const ProfilerItem item(kProfileSection, kSectionSoundTick);
        if (g_SoundHardware.masterVolumeSet) SoundHardware::Tick();
        Audio_Tick();
    }

    // The debugger's pause stops the frame step as the hold does.
    if (Run_Hold || Debug_Paused()) {
        TakeStopRequest();
        if (GameStateCode == GAME_STATE_END) g_GameRunning = false;
        Profiler_FrameEnd();
        if (g_pDebugLink != nullptr) {
            const ProfilerItem item(kProfileSection, kSectionTickDebugger);
            Debug_ProcessFrame();
        }
        GR_D3D_BeginFrame();
        Render_EndFrame(true);
        return;
    }
    if (g_GraphicsCore.displayResetRequested) {
        g_GraphicsCore.displayResetRequested = false;
        Graphics_ResetDisplay();
    }
    GR_D3D_BeginFrame();
    if (g_ProfilerOn) [[unlikely]] {
        // The step's own duration is the profiler's too (its text file's
        // average step time).
        const int64_t stepStart = Timing_Time();
        {
            const ProfilerItem item(kProfileSection, kSectionDoAStep);
            Run_FrameStep();
        }
        Profiler_AddStepTime(Timing_Time() - stepStart);
    } else {
        Run_FrameStep();
    }
    IO_DrawVirtualButtons();
    Render_EndFrame(GameStateCode < 0 && Run_AutomaticDraw);

    TakeStopRequest();
    if (Run_GameChangePending) GameStateCode = GAME_STATE_ABORT;
    // An error that aborted the game ends it so, whatever the code set after
    // it in the frame (a game_end, a room change); a fatal error of a game
    // started by a game change ends it as that game's end.
    if (ErrorAbortFlag && GameStateCode != GAME_STATE_ABORT && !(GameChangedFlag && GameStateCode == GAME_STATE_END))
        GameStateCode = GAME_STATE_ABORT;
    switch (GameStateCode) {
    case GAME_STATE_ABORT:
    case GAME_STATE_END:
        g_GameRunning = false;
        return;
    case GAME_STATE_RESTART:
        Run_StopGame();
        // The restarted game's instances learn of the pads that are there.
        Gamepad_PostDiscoveredEvents();
        Run_StartGame();
        break;
    case GAME_STATE_RUNNING:
        break;
    default:
        SwitchRoom();
        // The new room's instances learn of the pads that are there.
        Gamepad_PostDiscoveredEvents();
        break;
    }
    Profiler_FrameEnd();
    if (g_pDebugLink != nullptr) Debug_ProcessFrame();
}

void Run_FrameStep()
{
    FrameTiming& t = g_FrameTiming;
    const int64_t stepStart = Timing_Time();
    t.deltaTime = stepStart - t.previousStepStart;
    t.previousStepStart = stepStart;

    {
        const DebugOverlayTiming timing(0xFF808080u, "Garbage Collector");
        GC_Collect();
    }
    Graphics_MarkRenderStatesDirty();
    Graphics_FlushRenderStates();
    LoadGame_ApplyQueued();
    {
        const DebugOverlayTiming timing(0xFF00FF00u, "IO&Zorv");
        IO_Update();
        XboxLive_ProcessStatisticEvents();
        Achievement_ProcessQueue();
        OS_UpdatePauseEvent();
    }

    // The passes are the "Update" bar, closed whichever way they end.
    std::optional<DebugOverlayTiming> update(std::in_place, 0xFF0000FFu, "Update");
    bool anyPath = false, anyTimeline = false;
    for (CInstance* i = Room_FirstActive(); i != nullptr;) {
        CInstance* next = i->m_pNext;
        if (next != nullptr) PrefetchAlongRoom(next);
        i->m_XPrevious = i->m_X;
        i->m_YPrevious = i->m_Y;
        i->m_PathPositionPrevious = i->m_PathPosition;
        i->AdvanceAnimation();
        anyPath = anyPath || i->m_PathIndex >= 0;
        anyTimeline = anyTimeline || (i->m_TimelineIndex >= 0 && i->m_bTimelineRunning);
        i = next;
    }
    Room_UpdateLayers();

    bool physicsWorld = false;
    const bool completed = RunPass([] { Run_StepPass(1); }) && RunPass(Network_Poll) &&
                           RunPass([&] { if (anyTimeline) Run_TimelinePass(); }) &&
                           RunPass([] {
                               const ProfilerItem item(kProfileSection, kSectionHandleAlarm);
                               Run_AlarmPass();
                           }) &&
                           RunPass(Run_KeyboardPass) && RunPass([] {}) &&
                           RunPass([] {
                               const ProfilerItem item(kProfileSection, kSectionHandleMouse);
                               Run_MouseEventPass();
                           }) &&
                           RunPass([] {
                               const ProfilerItem item(kProfileSection, kSectionHandleStep);
                               Run_StepPass(0);
                           }) &&
                           RunPass([&] {
                               const ProfilerItem item(kProfileSection, kSectionHandleInstanceMovement);
                               physicsWorld = Run_MotionPass(anyPath);
                           }) &&
                           RunPass([] {
                               const ProfilerItem item(kProfileSection, kSectionHandleOther);
                               Run_OtherEventsPass();
                           }) &&
                           RunPass(Run_AsyncPass) &&
                           RunPass([&] { if (!physicsWorld) HandleCollision(); }) &&
                           RunPass([] { Run_StepPass(2); });
    update.reset();
    if (!completed) return;

    ParticleSystem_UpdateAll();
    {
        const DebugOverlayTiming timing(0xFF00FFFFu, "Draw");
        Room_PurgeDestroyedInstancesOfFrame();
        if (Run_AutomaticDraw) {
            Room_Draw();
            UpdateActiveLists();
        }
    }
    // The analytics ping is left out: it would send device data without the
    // player's consent.
    const DebugOverlayTiming timing(0xFF008080u, "Scroll");
    Room_ScrollBackgrounds();
    UpdateActiveLists();
    ++Run_StepCounter;
}

void UpdateActiveLists()
{
    const ProfilerItem item(kProfileSection, kSectionUpdateActiveLists);
    if (g_ActivationChangeList.m_count > 0) {
        Room_UpdateActiveLists();
        g_ActivationChangeList.Reset();
    }
    // Object changes move the instance to its new object's lists, then by
    // depth in the room's list, in the order they were made: instances
    // changed into one object in one pass join its lists in that order.
    for (int32_t i = 0; i < g_ObjectChangeList.m_count; ++i) {
        CInstance* instance = g_ObjectChangeList.m_items[i];
        instance->ApplyObjectChange();
        if (!instance->m_bDeactivated) {
            Room_UnlinkInstance(instance);
            RoomList_Insert(instance);
        }
    }
    g_ObjectChangeList.Reset();
    // Instances whose depth changed take their place in the active list;
    // equal depths keep their order, a moved instance goes after its equals.
    for (int32_t i = 0; i < g_DepthSortList.m_count; ++i) {
        CInstance* instance = g_DepthSortList.m_items[i];
        if (CurrentRoom != nullptr && instance->m_pRoomList == &CurrentRoom->m_active) {
            Room_UnlinkInstance(instance);
            RoomList_Insert(instance);
        }
    }
    g_DepthSortList.Reset();
}

void Run_StepPass(int32_t subtype)
{
    const int64_t p = g_EventPassCounter++;
    EventPerformer step(EVENT_STEP, subtype);
    EventPass(EVENT_STEP, subtype, p, [&step](CInstance* i) {
        if (GameStateCode == GAME_STATE_RUNNING) step.Perform(i);
    });
}

void Run_AlarmPass()
{
    const int64_t p = g_EventPassCounter++;
    for (int32_t alarm = 0; alarm < 12; ++alarm) {
        EventPerformer ring(EVENT_ALARM, alarm);
        EventPass(EVENT_ALARM, alarm, p, [alarm, &ring](CInstance* i) {
            if (i->m_Alarms[alarm] < 0) return;
            if (--i->m_Alarms[alarm] == 0) {
                if (GuardAllows(i)) ring.Perform(i);
            } else if (i->m_Alarms[alarm] < 0) {
                i->m_Alarms[alarm] = -1;
            }
        });
    }
}

bool Run_MotionPass(bool anyPath)
{
    // A room with a physics world moves its instances by the world's step
    // instead (paths included), and its collisions come from the world.
    if (CurrentRoom != nullptr && CurrentRoom->m_pPhysicsWorld != nullptr) {
        const ProfilerItem item(kProfileSection, kSectionPhysicsWorldUpdate);
        PhysicsWorldUpdate(SaturateToInt32(Room_FrameRate()), anyPath);
        return true;
    }
    const int64_t p = g_EventPassCounter++;
    for (CInstance* i = Room_FirstActive(); i != nullptr;) {
        CInstance* next = i->m_pNext;
        if (next != nullptr) {
            PrefetchAlongRoom(next);
            // A mover joins the collision index's lists: the line of their
            // links, a few blocks on as above.
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(&next->m_MovedLink) + kRoomAhead));
        }
        i->ApplyFrictionGravity();
        if (i->AdvancePath() && i->m_CreationStamp <= p && GuardAllows(i))
            PerformEvent(i, i, i->m_ObjectIndex, EVENT_OTHER, 8);  // End Of Path
        const float x = i->m_X + i->m_HSpeed;
        const float y = i->m_Y + i->m_VSpeed;
        if (i->m_pSkeleton != nullptr || x != i->m_X || y != i->m_Y) {
            i->m_X = x;
            i->m_Y = y;
            i->m_bBBoxDirty = true;
            CollisionTree_MarkMoved(i);
        }
        i = next;
    }
    return false;
}

namespace {

// What a view shows of the room: its four corners (in order round the
// rectangle) and their integer bounding box; rotated views are tested
// against their edges.
struct ViewShape {
    float corners[4][2];
    float box[4];  // left, top, right, bottom
    bool rotated;
};

void CornersOfRectangle(ViewShape* s, float x, float y, float w, float h, float angle)
{
    const float cx = x + w / 2.0f, cy = y + h / 2.0f;
    const float a = -angle * 0.017453292f, c = std::cos(a), sn = std::sin(a);
    const float local[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    for (int k = 0; k < 4; ++k) {
        s->corners[k][0] = cx + local[k][0] * c - local[k][1] * sn;
        s->corners[k][1] = cy + local[k][0] * sn + local[k][1] * c;
    }
}

void BoxOfCorners(ViewShape* s)
{
    float l = s->corners[0][0], t = s->corners[0][1], r = l, b = t;
    for (const auto& p : s->corners) {
        l = std::min(l, p[0]);
        r = std::max(r, p[0]);
        t = std::min(t, p[1]);
        b = std::max(b, p[1]);
    }
    s->box[0] = std::floor(l);
    s->box[1] = std::floor(t);
    s->box[2] = std::ceil(r);
    s->box[3] = std::ceil(b);
}

ViewShape ShapeOfView(const CView& v)
{
    ViewShape s{};
    if (g_GameHeader.newFormat) {
        s.rotated = true;
        CCamera* camera = CameraManager_GetCamera(v.cameraId);
        // A view without its camera sees nothing.
        if (camera == nullptr) return s;
        if (camera->m_rebuild) camera->Rebuild();
        CornersOfRectangle(&s, camera->m_viewX, camera->m_viewY, camera->m_viewWidth, camera->m_viewHeight,
                           camera->m_angle);
        BoxOfCorners(&s);
        return s;
    }
    if (v.angle <= 0.0001f) {
        s.rotated = false;
        s.box[0] = v.viewX;
        s.box[1] = v.viewY;
        s.box[2] = v.viewX + std::nearbyint(v.viewW);
        s.box[3] = v.viewY + std::nearbyint(v.viewH);
        return s;
    }
    s.rotated = true;
    CornersOfRectangle(&s, v.viewX, v.viewY, v.viewW, v.viewH, v.angle);
    BoxOfCorners(&s);
    return s;
}

// Which side of edge k of the view a point lies on: positive inside, 0 on
// the edge line, negative outside.
float EdgeSide(const ViewShape& s, int k, float x, float y)
{
    const float* a = s.corners[k];
    const float* b = s.corners[(k + 1) % 4];
    const float cx = (s.corners[0][0] + s.corners[2][0]) / 2.0f, cy = (s.corners[0][1] + s.corners[2][1]) / 2.0f;
    const float side = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    const float inside = (b[0] - a[0]) * (cy - a[1]) - (b[1] - a[1]) * (cx - a[0]);
    return inside < 0 ? -side : side;
}

bool Overlaps(const float* a, const float* b) { return a[2] >= b[0] && a[0] <= b[2] && a[3] >= b[1] && a[1] <= b[3]; }

// Some edge has every corner of the box on or past its outer side.
bool SeparatedByEdge(const ViewShape& s, const float* box)
{
    const float points[4][2] = {{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}};
    for (int k = 0; k < 4; ++k) {
        bool allOuter = true;
        for (const auto& p : points) allOuter = allOuter && EdgeSide(s, k, p[0], p[1]) <= 0.0f;
        if (allOuter) return true;
    }
    return false;
}

bool AnyCornerStrictlyOuter(const ViewShape& s, const float* box)
{
    const float points[4][2] = {{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}};
    for (int k = 0; k < 4; ++k)
        for (const auto& p : points)
            if (EdgeSide(s, k, p[0], p[1]) < 0.0f) return true;
    return false;
}

template <typename Extent>
void Run_ViewEventsPass(Extent extent)
{
    for (int32_t n = 0; n < kRoomViews; ++n) {
        if (CurrentRoom == nullptr) return;
        const CView& view = CurrentRoom->m_views[n];
        if (!view.visible) continue;
        const ViewShape shape = ShapeOfView(view);
        int64_t p = g_EventPassCounter++;
        EventPass(EVENT_OTHER, 40 + n, p, [&](CInstance* i) {
            float b[4];
            const bool hasBox = extent(i, b);
            bool outside;
            if (hasBox) {
                outside = !Overlaps(b, shape.box) || (shape.rotated && SeparatedByEdge(shape, b));
            } else if (shape.rotated) {
                outside = false;
                for (int k = 0; k < 4 && !outside; ++k) outside = EdgeSide(shape, k, b[0], b[1]) < 0.0f;
            } else {
                outside = b[0] < shape.box[0] || b[0] > shape.box[2] || b[1] < shape.box[1] || b[1] > shape.box[3];
            }
            if (outside && GuardAllows(i)) PerformEvent(i, i, i->m_ObjectIndex, EVENT_OTHER, 40 + n);
        });
        p = g_EventPassCounter++;
        EventPass(EVENT_OTHER, 50 + n, p, [&](CInstance* i) {
            float b[4];
            if (!extent(i, b) || !Overlaps(b, shape.box)) return;
            bool crosses;
            if (shape.rotated) {
                crosses = !SeparatedByEdge(shape, b) && AnyCornerStrictlyOuter(shape, b);
            } else {
                const bool inside = b[2] < shape.box[2] && b[0] > shape.box[0] && b[3] < shape.box[3] &&
                                    b[1] > shape.box[1];
                crosses = !inside;
            }
            if (crosses && GuardAllows(i)) PerformEvent(i, i, i->m_ObjectIndex, EVENT_OTHER, 50 + n);
        });
    }
}

} // namespace

void Run_OtherEventsPass()
{
    if (CurrentRoom == nullptr) return;
    const float width = static_cast<float>(CurrentRoom->m_width);
    const float height = static_cast<float>(CurrentRoom->m_height);
    // (left, top, right, bottom) of the instance: its box, else its position.
    auto extent = [](CInstance* i, float box[4]) {
        const bool hasBox = i->UsableSprite() != nullptr;
        if (hasBox) {
            i->BringBoxUpToDate();
            box[0] = static_cast<float>(i->m_BBoxLeft);
            box[1] = static_cast<float>(i->m_BBoxTop);
            box[2] = static_cast<float>(i->m_BBoxRight);
            box[3] = static_cast<float>(i->m_BBoxBottom);
        } else {
            box[0] = box[2] = i->m_X;
            box[1] = box[3] = i->m_Y;
        }
        return hasBox;
    };
    int64_t p = g_EventPassCounter++;
    EventPass(EVENT_OTHER, 0, p, [&](CInstance* i) {
        float b[4];
        extent(i, b);
        const bool inside = b[2] >= 0 && b[0] <= width && b[3] >= 0 && b[1] <= height;
        if (inside) {
            i->m_bOutside = false;
        } else {
            if (!i->m_bOutside && GuardAllows(i)) PerformEvent(i, i, i->m_ObjectIndex, EVENT_OTHER, 0);
            i->m_bOutside = true;
        }
    });
    p = g_EventPassCounter++;
    EventPass(EVENT_OTHER, 1, p, [&](CInstance* i) {
        float b[4];
        extent(i, b);
        const bool within = b[0] >= 0 && b[2] <= width && b[1] >= 0 && b[3] <= height;
        if (!within && GuardAllows(i)) PerformEvent(i, i, i->m_ObjectIndex, EVENT_OTHER, 1);
    });
    if (CurrentRoom->m_viewsEnabled) Run_ViewEventsPass(extent);
}

void Run_AsyncPass()
{
    IAP_DispatchEvents();
    ScriptCallQueue_RunPending();
    AsyncRequests_ProcessPass();
}
