// The online services on every frame's road: ticks of a game played by the
// game host on the off-screen device with the services on (the simulated
// service, a user signed in, nothing asked of it), beside the same game with
// them off, in the same run. The services are switched on once, as in a
// process of Orvane whose options ask for them; the anchor runs the same
// ticks with the flag the host's tick reads cleared. The frame's own sleep to
// the game's speed is switched off; both sides end every frame with
// glFinish. main prints the ratio (goal: at most 1.02). The statistic event
// pump, matchmaking, a store of sessions of runs long gone and a leaderboard
// of many users have cases of their own below. Every case runs once a round,
// the rounds interleaved (bench/rounds.h): the ratios are of medians, the
// frames' by real and by processor time, the others' by real time.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <json-c/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/rounds.h"
#include "orvane/shell/host_shell.h"
#include "orvane/shell/page.h"
#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/statistics_builtins.h"
#include "runner/builtins/online/user_manager.h"
#include "runner/builtins/online/xbox_live.h"
#include "platform/d3d11/gl/gl_device.h"
#include "platform/online/sim/online_sim.h"
#include "platform/online/sim/online_sim_sessions.h"
#include "platform/window/headless/headless_window.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/run/runner_state_machine.h"
#include "runner/probes/debugger_link.h"
#include "tools/gamedata/builder.h"

namespace {

namespace fs = std::filesystem;

struct Bench {
    std::unique_ptr<window::HeadlessWindow> window;
    std::unique_ptr<d3d11::DeviceFactory> factory;
    std::unique_ptr<DirectXPage> page;
    std::unique_ptr<HostShell> shell;
};
Bench* g_bench = nullptr;

// 200 rectangles a frame; the game asks nothing of the services.
constexpr const char* kGame = R"(header flags 32768
object o
event 8 0 draw
room r0 size 640 480 speed 1000000
instance 0 0 0
roomorder 0
code draw js {
    for (var i = 0; i < 200; i++) draw_rectangle(i, i % 200, i + 40, i % 200 + 30, i % 2 == 0);
}
)";

bool WritePackage(const fs::path& bundle)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(kGame, &bytes, &error)) {
        std::fprintf(stderr, "game: %s\n", error.c_str());
        return false;
    }
    fs::create_directories(bundle);
    std::ofstream(bundle / "game.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(bundle / "options.ini") << "[RovURI]\nXboxLive=1\n";
    std::ofstream(bundle / "xboxservices.config")
        << R"({"users": [{"id": "2533274790395904", "gamertag": "Bench", "signedIn": true}]})";
    std::ofstream(bundle / "Microsoft.Xbox.Services.dll") << "";
    return true;
}

bool SetUp(Bench& b, const fs::path& root)
{
    std::string why;
    if (!d3d11::OffscreenPlatformAvailable(&why)) {
        std::fprintf(stderr, "no off-screen platform: %s\n", why.c_str());
        return false;
    }
    // The simulation keeps its state in the game's save area: a folder of
    // the run's own.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    fs::create_directories(root / "tmp");
    if (!WritePackage(root / "bundle")) return false;
    b.window = std::make_unique<window::HeadlessWindow>();
    b.factory = d3d11::CreateOffscreenDeviceFactory();
    std::string error;
    if (!b.window->Open("online", 640.0f, 480.0f, &error)) {
        std::fprintf(stderr, "open: %s\n", error.c_str());
        return false;
    }
    CommandLine_SetText(("-game \"" + (root / "bundle" / "game.win").string() + "\"").c_str());
    DirectXPage::Options options;
    options.startRunner = false;
    b.page = std::make_unique<DirectXPage>(*b.window, b.factory.get(), options);
    b.shell = std::make_unique<HostShell>(*b.page, *b.window);
    Host_InstallServices(HostShell_Services(*b.shell));
    Game& game = b.page->GetGame();
    // This thread is the runner thread (and plays the UI thread's part).
    game.BeginRunner();
    if (!game.HasDevice()) return false;
    for (int i = 0; i < 4; ++i) game.Tick();
    // Each frame takes its pacing from the debugger's frame-rate wait
    // switch, so the wait is switched off there.
    g_DebuggerLink.frameRateWait = false;
    XUM_UserListGuard users;
    const bool signedIn = !g_XboxLiveUsers.users->empty() && (*g_XboxLiveUsers.users)[0]->signedIn;
    if (!XboxLiveEnabled || !signedIn) std::fprintf(stderr, "the services are not on with a user signed in\n");
    return game.State() == RUNNER_STATE_RUN && XboxLiveEnabled && signedIn;
}

void Frames(benchmark::State& state, bool on)
{
    DirectXPage& page = *g_bench->page;
    Game& game = page.GetGame();
    std::recursive_mutex& lock = page.GetCriticalSection();
    XboxLiveEnabled = on;
    for (auto _ : state) {
        std::lock_guard<std::recursive_mutex> guard(lock);
        game.Tick();
        glFinish();
    }
    XboxLiveEnabled = true;
}

void BM_FrameServicesOff(benchmark::State& state) { Frames(state, false); }
void BM_FrameServicesOn(benchmark::State& state) { Frames(state, true); }

BENCHMARK(BM_FrameServicesOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameServicesOn)->Unit(benchmark::kMicrosecond);

// ---- sessions ----

// A task that is never done and has nothing to do: what the session
// manager's walk costs per task.
class IdleTask : public XSMtaskBase {
public:
    void Stop() override { state.store(-1); }
};

// The family's frame with ten idle tasks in the session manager's list (and
// the session store looked at every update), beside the frames with the
// services off.
void BM_FrameTenIdleTasks(benchmark::State& state)
{
    std::vector<std::shared_ptr<IdleTask>> tasks;
    for (int i = 0; i < 10; ++i) {
        tasks.push_back(std::make_shared<IdleTask>());
        tasks.back()->requestId = XSM_NextRequestId();
        XSM_AddTask(tasks.back());
    }
    Frames(state, true);
    for (const auto& task : tasks) task->Stop();
    XSM_Update();
}
BENCHMARK(BM_FrameTenIdleTasks)->Unit(benchmark::kMicrosecond);

// A store of eight sessions of four members each, the first the one that
// changes.
OnlineSimSessions* g_store = nullptr;
const OnlineSimPlayer kBenchPlayer{"900", "Changer"};

OnlineSession BenchView(int session, bool hostSwap)
{
    OnlineSession view;
    view.reference = {"scid", "template", "session-" + std::to_string(session)};
    view.members.push_back({"", "", "", ""});
    view.currentUser = 0;
    view.hostDeviceToken = hostSwap ? "other" : "mine";
    return view;
}

bool FillStore(const fs::path& folder)
{
    fs::create_directories(folder);
    static OnlineSimSessions store(folder.string(), "bench-device", [](std::function<void()> work, bool) { work(); });
    g_store = &store;
    OnlineSessionPtr result;
    for (int session = 0; session < 8; ++session)
        for (int member = 0; member < 4; ++member)
            if (store.Write({std::to_string(100 + member), "Member " + std::to_string(member)}, BenchView(session, false),
                            OnlineSessionWriteMode::CreateOrUpdate, &result) != 0)
                return false;
    return true;
}

// One change through the store: the lock, the read, the change, the write.
void BM_SessionChange(benchmark::State& state)
{
    OnlineSessionPtr result;
    bool swap = false;
    for (auto _ : state) {
        swap = !swap;
        if (g_store->Write(kBenchPlayer, BenchView(0, swap), OnlineSessionWriteMode::CreateOrUpdate, &result) != 0)
            state.SkipWithError("the write failed");
    }
}
BENCHMARK(BM_SessionChange)->Unit(benchmark::kMicrosecond);

// The reference: json-c's parse and serialisation of the same document, in
// memory and unlocked.
void BM_SessionJsonReference(benchmark::State& state)
{
    std::string text;
    {
        std::ifstream in(g_store->Path(), std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (auto _ : state) {
        json_object* root = json_tokener_parse(text.c_str());
        std::string out = json_object_to_json_string_ext(root, JSON_C_TO_STRING_PLAIN);
        benchmark::DoNotOptimize(out);
        json_object_put(root);
    }
}
BENCHMARK(BM_SessionJsonReference)->Unit(benchmark::kMicrosecond);
// ---- the statistic event pump ----
// 100 statistic-manager events waiting (a flush's outcome for the user)
// turned into Social events by the pump, beside the same 100 maps posted
// straight as events. The posted events are taken out of the request list
// between iterations, outside the timing. main prints the ratio (goal: at
// most 1.5).

constexpr int kPendingEvents = 100;

void DropPostedEvents()
{
    AsyncRequestList_AutoLock list;
    while (HTTP_REQ_CONTEXT* context = g_AsyncRequests.head) {
        AsyncRequest_Unlink(context);
        AsyncRequest_CleanUpAndDelete(context);
    }
}

void BM_StatisticEventsPumped(benchmark::State& state)
{
    OnlineSimStatistics& statistics = static_cast<OnlineSim&>(*g_XboxLiveServices.service).Statistics();
    OnlineStatEvent event;
    event.type = static_cast<int32_t>(OnlineStatEventType::StatisticUpdateComplete);
    event.xboxUserId = "2533274790395904";
    for (auto _ : state) {
        state.PauseTiming();
        DropPostedEvents();
        for (int i = 0; i < kPendingEvents; ++i) statistics.AddEvent(event);
        state.ResumeTiming();
        XboxLive_ProcessStatisticEvents();
    }
    DropPostedEvents();
}

void BM_StatisticEventsPosted(benchmark::State& state)
{
    void* const user = reinterpret_cast<void*>(static_cast<uintptr_t>(2533274790395904u));
    for (auto _ : state) {
        state.PauseTiming();
        DropPostedEvents();
        state.ResumeTiming();
        for (int i = 0; i < kPendingEvents; ++i) {
            const DsMapPair pairs[] = {{"id", 1015.0, nullptr}, {"event", 0.0, "StatisticUpdateComplete"}};
            const int32_t map = DsMap_CreateFromPairs(2, pairs);
            DsMap_AddPointer(map, "userid", user);
            DsMap_AddInt(map, "error", 0);
            DsMap_AddString(map, "errormessage", "");
            CreateAsyncEventWithDSMap(map, 70);
        }
    }
    DropPostedEvents();
}

BENCHMARK(BM_StatisticEventsPosted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatisticEventsPumped)->Unit(benchmark::kMicrosecond);

// ---- matchmaking ----

// One whole create-and-find cycle between two simulated devices on the
// store above, their completions run at once: the host device writes its
// session, makes itself host and advertises it; the other device writes its
// ticket session and files a ticket, which matches; it reads where the match
// leads, joins, and leaves its ticket session; then both leave, so every
// cycle starts from the same store. Fourteen store operations in all (each
// ticket is filed, then matched, in two).
constexpr int kCycleOperations = 14;

OnlineSession CycleView(const std::string& name, bool joined, const std::string& host, int32_t maxMembers)
{
    OnlineSession view = BenchView(0, false);
    view.reference.sessionName = name;
    if (!joined) {
        view.members.clear();
        view.currentUser = -1;
    }
    view.hostDeviceToken = host;
    view.maxMembers = maxMembers;
    return view;
}

bool CreateAndFind(OnlineSimSessions& host, OnlineMatchmaking& hostTickets, OnlineSimSessions& finder,
                   OnlineMatchmaking& finderTickets)
{
    const OnlineSimPlayer hostPlayer{"800", "Host"};
    const OnlineSimPlayer finderPlayer{"801", "Finder"};
    OnlineSessionPtr result;
    int32_t ticketError = -1;
    auto filed = [&ticketError](int32_t error, std::shared_ptr<const OnlineMatchTicketResponse>) { ticketError = error; };
    bool ok = host.Write(hostPlayer, CycleView("advertised", true, "", 2), OnlineSessionWriteMode::CreateOrUpdate,
                         &result) == 0;
    ok = ok && host.Write(hostPlayer, CycleView("advertised", true, host.DeviceToken(), 2),
                          OnlineSessionWriteMode::UpdateExisting, &result) == 0;
    ok = ok && hostTickets.CreateMatchTicketAsync(result->reference, "scid", "hopper", 300'000'000, 1, "", filed) == 0 &&
         ticketError == 0;
    ok = ok && finder.Write(finderPlayer, CycleView("ticket", true, "", 1), OnlineSessionWriteMode::CreateOrUpdate,
                            &result) == 0;
    ok = ok && finderTickets.CreateMatchTicketAsync(result->reference, "scid", "hopper", 600'000'000, 2, "", filed) == 0 &&
         ticketError == 0;
    OnlineSessionReference reference = ok ? result->reference : OnlineSessionReference{};
    ok = ok && finder.Read(finderPlayer, reference, &result) == 0 && result != nullptr && result->matchmakingStatus == 4;
    reference = ok ? result->matchmakingTarget : OnlineSessionReference{};
    ok = ok && finder.Read(finderPlayer, reference, &result) == 0 && result != nullptr;
    ok = ok && finder.Write(finderPlayer, CycleView("advertised", true, host.DeviceToken(), 2),
                            OnlineSessionWriteMode::CreateOrUpdate, &result) == 0 &&
         result->members.size() == 2 && result->initializationEpisode == 0;
    ok = ok && finder.Write(finderPlayer, CycleView("ticket", false, "", 1), OnlineSessionWriteMode::CreateOrUpdate,
                            &result) == 0;
    hostTickets.DeleteMatchTicketAsync("scid", "hopper", "gone");
    ok = ok && finder.Write(finderPlayer, CycleView("advertised", false, host.DeviceToken(), 2),
                            OnlineSessionWriteMode::CreateOrUpdate, &result) == 0;
    ok = ok && host.Write(hostPlayer, CycleView("advertised", false, host.DeviceToken(), 2),
                          OnlineSessionWriteMode::CreateOrUpdate, &result) == 0 && result == nullptr;
    return ok;
}

void BM_CreateAndFindCycle(benchmark::State& state)
{
    const auto now = [](std::function<void()> work, bool) { work(); };
    const std::string folder = fs::path(g_store->Path()).parent_path().string();
    OnlineSimSessions host(folder, "host-device", now);
    OnlineSimSessions finder(folder, "finder-device", now);
    const auto hostTickets = host.AttachMatchmaking({"800", "Host"});
    const auto finderTickets = finder.AttachMatchmaking({"801", "Finder"});
    for (auto _ : state)
        if (!CreateAndFind(host, *hostTickets, finder, *finderTickets)) state.SkipWithError("the cycle failed");
}
BENCHMARK(BM_CreateAndFindCycle)->Unit(benchmark::kMicrosecond);

// A join by handle and a host migration between two simulated devices on
// the store above, completions at once: the host writes its session, the
// other device finds it by its handle and writes itself in; the host leaves,
// the other device elects itself (a synchronized write of its own token),
// then leaves, so every round starts from the same store. Six store
// operations in all (the handle's lookup is one).
constexpr int kJoinMigrateOperations = 6;

bool JoinAndMigrate(OnlineSimSessions& host, OnlineSimSessions& joiner)
{
    const OnlineSimPlayer hostPlayer{"810", "Host"};
    const OnlineSimPlayer joinerPlayer{"811", "Joiner"};
    OnlineSessionPtr result;
    bool ok = host.Write(hostPlayer, CycleView("joined", true, host.DeviceToken(), 4),
                         OnlineSessionWriteMode::CreateOrUpdate, &result) == 0 && result != nullptr;
    const std::string handle = ok ? result->correlationId : std::string();
    OnlineSession joining = CycleView("", true, "", 0);
    ok = ok && joiner.ReferenceOfHandle(handle, &joining.reference, &joining.hostDeviceToken);
    ok = ok && joiner.Write(joinerPlayer, joining, OnlineSessionWriteMode::CreateOrUpdate, &result) == 0 &&
         result != nullptr && result->members.size() == 2;
    ok = ok && host.Write(hostPlayer, CycleView("joined", false, host.DeviceToken(), 4),
                          OnlineSessionWriteMode::CreateOrUpdate, &result) == 0 && result != nullptr;
    if (ok) {
        OnlineSession nominated = *result;
        nominated.currentUser = 0;
        nominated.hostDeviceToken = joiner.DeviceToken();
        ok = joiner.Write(joinerPlayer, nominated, OnlineSessionWriteMode::Synchronized, &result) == 0 &&
             result != nullptr;
    }
    ok = ok && joiner.Write(joinerPlayer, CycleView("joined", false, joiner.DeviceToken(), 4),
                            OnlineSessionWriteMode::CreateOrUpdate, &result) == 0 && result == nullptr;
    return ok;
}

void BM_JoinAndMigrate(benchmark::State& state)
{
    const auto now = [](std::function<void()> work, bool) { work(); };
    const std::string folder = fs::path(g_store->Path()).parent_path().string();
    OnlineSimSessions host(folder, "host-device", now);
    OnlineSimSessions joiner(folder, "joiner-device", now);
    for (auto _ : state)
        if (!JoinAndMigrate(host, joiner)) state.SkipWithError("the join and migration failed");
}
BENCHMARK(BM_JoinAndMigrate)->Unit(benchmark::kMicrosecond);

// ---- a store of sessions of runs long gone ----
// 20,000 sessions (and a ticket) of devices that ended long ago in the
// store: a host device starts, looks at the store (and at the devices it
// saw, which clears them), creates its session, makes itself host and
// advertises it; a finder device starts, looks, writes its ticket session
// and files a ticket, which matches; it reads the match and joins. Each
// iteration begins from the file of 20,000 sessions, written outside the
// timing. The reference: the same file read, parsed, serialised and written
// once. main prints the time (goal: the create and the find answered
// within 500 ms) and the ratio.
constexpr int kStaleSessions = 20000;

std::string StaleStore()
{
    std::string text = R"({"format": 1, "counter": 1, "sessions": [)";
    for (int i = 0; i < kStaleSessions; ++i) {
        const std::string device = "{gone-" + std::to_string(i % 64) + "}";
        text += (i ? "," : "") + std::string(R"({"scid": "scid", "template": "template", "name": "gone-)") +
                std::to_string(i) + R"(", "changeNumber": 3, "hostDeviceToken": ")" + device +
                R"(", "members": [{"xuid": ")" + std::to_string(5000 + i) + R"(", "address": "sda:1:)" + device +
                R"(", "deviceToken": ")" + device + R"(", "gamertag": "Gone"}]})";
    }
    return text + R"(], "tickets": [{"id": "t", "device": "{gone-0}", "scid": "scid", "hopper": "hopper",
        "template": "template", "name": "gone-0", "preserve": 1, "expires": 99999999999999999}]})";
}

void BM_CreateAndFindAmongStaleSessions(benchmark::State& state)
{
    const auto now = [](std::function<void()> work, bool) { work(); };
    const fs::path folder = fs::path(g_store->Path()).parent_path().parent_path() / "stale";
    fs::create_directories(folder);
    const std::string stale = StaleStore();
    const OnlineSimPlayer hostPlayer{"820", "Host"};
    const OnlineSimPlayer finderPlayer{"821", "Finder"};
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(folder / "onlinesim-sessions.json", std::ios::binary) << stale;
        state.ResumeTiming();
        OnlineSimSessions host(folder.string(), "stale-host", now);
        host.Poll();
        OnlineSessionPtr result;
        int32_t ticketError = -1;
        auto filed = [&ticketError](int32_t error, std::shared_ptr<const OnlineMatchTicketResponse>) {
            ticketError = error;
        };
        const auto hostTickets = host.AttachMatchmaking(hostPlayer);
        bool ok = host.Write(hostPlayer, CycleView("made", true, "", 0), OnlineSessionWriteMode::CreateOrUpdate,
                             &result) == 0;
        ok = ok && host.Write(hostPlayer, CycleView("made", true, host.DeviceToken(), 0),
                              OnlineSessionWriteMode::UpdateExisting, &result) == 0;
        ok = ok && hostTickets->CreateMatchTicketAsync(result->reference, "scid", "hopper", 300'000'000, 1, "", filed) ==
                       0 &&
             ticketError == 0;
        OnlineSimSessions finder(folder.string(), "stale-finder", now);
        finder.Poll();
        const auto finderTickets = finder.AttachMatchmaking(finderPlayer);
        ok = ok && finder.Write(finderPlayer, CycleView("ticket", true, "", 1), OnlineSessionWriteMode::CreateOrUpdate,
                                &result) == 0;
        ok = ok &&
             finderTickets->CreateMatchTicketAsync(result->reference, "scid", "hopper", 600'000'000, 2, "", filed) == 0 &&
             ticketError == 0;
        OnlineSessionReference reference = ok ? result->reference : OnlineSessionReference{};
        ok = ok && finder.Read(finderPlayer, reference, &result) == 0 && result != nullptr &&
             result->matchmakingStatus == 4 && result->matchmakingTarget.sessionName == "made";
        ok = ok && finder.Write(finderPlayer, CycleView("made", true, host.DeviceToken(), 0),
                                OnlineSessionWriteMode::CreateOrUpdate, &result) == 0 &&
             result->members.size() == 2;
        if (!ok) state.SkipWithError("the create and the find failed");
    }
}
BENCHMARK(BM_CreateAndFindAmongStaleSessions)->Unit(benchmark::kMillisecond);

void BM_StaleStoreReference(benchmark::State& state)
{
    const fs::path file = fs::path(g_store->Path()).parent_path().parent_path() / "stale-reference.json";
    std::ofstream(file, std::ios::binary) << StaleStore();
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        json_object* root = json_tokener_parse(text.c_str());
        std::ofstream(file, std::ios::binary) << json_object_to_json_string_ext(root, JSON_C_TO_STRING_PLAIN);
        json_object_put(root);
    }
}
BENCHMARK(BM_StaleStoreReference)->Unit(benchmark::kMillisecond);

// ---- a leaderboard of many users ----
// 200,000 configured users with a seeded score each: one leaderboard of the
// top ten, from the request to its event. The reference: sorting the
// 200,000 scores once. main prints the time (goal: within 2 s) and the
// ratio.
constexpr int kBoardUsers = 200000;

class BoardUser final : public OnlineUser {
public:
    std::string XboxUserId() override { return "3000000"; }
    std::string Gamertag() override { return "Board"; }
    bool IsSignedIn() override { return true; }
    int32_t SignInSilentlyAsync(void*, OnlineSignInCompletion) override { return kOnlineFailed; }
    int32_t SignInAsync(void*, OnlineSignInCompletion) override { return kOnlineFailed; }
};

std::string BoardConfig()
{
    std::string text = R"({"users": [)";
    for (int i = 0; i < kBoardUsers; ++i)
        text += (i ? "," : "") + std::string(R"({"id": ")") + std::to_string(3000000 + i) + R"(", "gamertag": "U)" +
                std::to_string(i) + R"(", "statistics": {"score": )" + std::to_string((i * 7919) % 1000003) + "}}";
    return text + "]}";
}

void BM_LeaderboardOfManyUsers(benchmark::State& state)
{
    const fs::path folder = fs::path(g_store->Path()).parent_path().parent_path() / "board";
    fs::create_directories(folder);
    OnlineSimStatistics statistics(BoardConfig(), folder.string(), [](std::function<void()> work) { work(); });
    const auto user = std::make_shared<BoardUser>();
    std::vector<OnlineStatEvent> events;
    if (statistics.AddLocalUser(user) != 0 || statistics.DoWork(&events) != 0) state.SkipWithError("no local user");
    OnlineLeaderboardQuery query;
    query.maxItems = 10;
    for (auto _ : state) {
        uint32_t total = 0;
        if (statistics.GetLeaderboard(user, "score", query) != 0 || statistics.DoWork(&events) != 0 ||
            events.size() != 1 || events[0].leaderboard == nullptr ||
            events[0].leaderboard->TotalRowCount(&total) != 0 || total != static_cast<uint32_t>(kBoardUsers))
            state.SkipWithError("the leaderboard failed");
    }
}
BENCHMARK(BM_LeaderboardOfManyUsers)->Unit(benchmark::kMillisecond);

void BM_LeaderboardSortReference(benchmark::State& state)
{
    std::vector<double> scores(kBoardUsers);
    for (int i = 0; i < kBoardUsers; ++i) scores[static_cast<size_t>(i)] = (i * 7919) % 1000003;
    for (auto _ : state) {
        std::vector<double> sorted = scores;
        std::stable_sort(sorted.begin(), sorted.end(), std::greater<double>());
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_LeaderboardSortReference)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    const int rounds = bench::TakeRounds(&argc, argv, 7);
    benchmark::Initialize(&argc, argv);
    const fs::path root = fs::temp_directory_path() / ("online_bench_" + std::to_string(getpid()));
    Bench bench;
    g_bench = &bench;
    if (!FillStore(root / "sessions") || !SetUp(bench, root)) {
        std::fprintf(stderr, "online: the host could not start the game with the services\n");
        return 1;
    }
    const std::vector<std::string> names = {"BM_FrameServicesOff",      "BM_FrameServicesOn",
                                            "BM_FrameTenIdleTasks",     "BM_SessionChange",
                                            "BM_SessionJsonReference",  "BM_StatisticEventsPosted",
                                            "BM_StatisticEventsPumped", "BM_CreateAndFindCycle",
                                            "BM_JoinAndMigrate",
                                            "BM_CreateAndFindAmongStaleSessions",
                                            "BM_StaleStoreReference",
                                            "BM_LeaderboardOfManyUsers",
                                            "BM_LeaderboardSortReference"};
    const std::map<std::string, bench::RoundTimes> times = bench::RunInRounds(rounds, names);
    bench::PrintRounds(times, names);
    // The frames by both clocks: the services' work is the runner thread's
    // processor time, the player waits the real time.
    const auto real = [&](const char* name) { return bench::MedianReal(times, name); };
    const auto cpu = [&](const char* name) { return bench::MedianCpu(times, name); };
    const double off = real("BM_FrameServicesOff"), offCpu = cpu("BM_FrameServicesOff");
    if (off > 0.0 && offCpu > 0.0) {
        std::printf("frame with the services on / off: %.3f real, %.3f CPU (goal at most 1.02)\n",
                    real("BM_FrameServicesOn") / off, cpu("BM_FrameServicesOn") / offCpu);
        std::printf("frame with ten idle session tasks / services off: %.3f real, %.3f CPU (goal at most 1.05)\n",
                    real("BM_FrameTenIdleTasks") / off, cpu("BM_FrameTenIdleTasks") / offCpu);
    }
    const double change = real("BM_SessionChange");
    const double json = real("BM_SessionJsonReference");
    if (json > 0.0) std::printf("session change / json-c parse and serialise: %.3f (goal at most 2)\n", change / json);
    const double posted = real("BM_StatisticEventsPosted");
    const double pumped = real("BM_StatisticEventsPumped");
    if (posted > 0.0)
        std::printf("100 statistic events pumped / posted: %.3f (goal at most 1.5)\n", pumped / posted);
    const double cycle = real("BM_CreateAndFindCycle");
    if (change > 0.0)
        std::printf("create-and-find cycle / %d session changes: %.3f (goal at most 1.5)\n", kCycleOperations,
                    cycle / (change * kCycleOperations));
    const double stale = real("BM_CreateAndFindAmongStaleSessions") / 1e6;
    const double staleReference = real("BM_StaleStoreReference") / 1e6;
    if (stale > 0.0 && staleReference > 0.0)
        std::printf("create and find among %d sessions of runs long gone: %.1f ms (goal at most 500 ms), "
                    "/ the file's parse and write: %.2f\n",
                    kStaleSessions, stale, stale / staleReference);
    const double board = real("BM_LeaderboardOfManyUsers") / 1e6;
    const double sortReference = real("BM_LeaderboardSortReference") / 1e6;
    if (board > 0.0 && sortReference > 0.0)
        std::printf("leaderboard of %d users: %.1f ms (goal at most 2000 ms), / sorting their scores: %.2f\n",
                    kBoardUsers, board, board / sortReference);
    const double joinMigrate = real("BM_JoinAndMigrate");
    if (change > 0.0)
        std::printf("join and host migration / %d session changes: %.3f (goal at most 1.5)\n", kJoinMigrateOperations,
                    joinMigrate / (change * kJoinMigrateOperations));
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    // The device and the window end with the process, as Orvane's do.
    std::fflush(nullptr);
    std::_Exit(0);
}
