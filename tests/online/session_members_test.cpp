// Sessions in games the host runs with the services on: the tasks' reports
// and the member events, read back as the Social events a game's
// asynchronous event sees. The runner is one device; the tests' other
// devices are simulations of their own on the same save area, as a second
// process of the game would be.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runner/builtins/online/secure_connections.h"
#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/session_match_tasks.h"
#include "platform/online/sim/online_sim_sessions.h"
#include "tests/online/online_fixture.h"
#include "tests/online/session_views.h"

namespace session_members_test {

namespace {

using namespace online_test;

constexpr const char* kThreeUsers = R"({"users": [{"id": "11", "gamertag": "Alpha", "signedIn": true},
                  {"id": "12", "gamertag": "Bravo", "signedIn": true},
                  {"id": "13", "gamertag": "Charlie", "signedIn": true}]})";

// A game that shows every Social event's map.
std::string SocialGame()
{
    std::string text = "object o\nevent 7 70 o_social\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
    std::string body = Say("social");
    for (const char* key : {"id", "status", "sessionid", "requestid", "error", "address", "port", "userid"})
        body += Show(Found(key));
    return text + Code("o_social", body);
}

// What the game shows of one event; "-" for a key the map does not have.
std::string Event(const std::string& status, int sessionId, const std::string& requestId, int error,
                  const std::string& address, const std::string& port, const std::string& user)
{
    auto or_undefined = [](const std::string& value) { return value == "-" ? std::string("undefined") : value; };
    return "social\n3002\n" + status + "\n" + std::to_string(sessionId) + "\n" + or_undefined(requestId) + "\n" +
           std::to_string(error) + "\n" + or_undefined(address) + "\n" + or_undefined(port) + "\n" +
           or_undefined(user) + "\n";
}

// The two events of a member whose connection is up.
std::string Joined(int sessionId, const std::string& requestId, int error, const std::string& address,
                   const std::string& port, const std::string& user)
{
    return Event("session_player_joined", sessionId, requestId, error, "-", "-", user) +
           Event("connection_info", sessionId, requestId, error, address, port, user);
}

class AdvertiseTask : public XSMtaskBase {
public:
    AdvertiseTask() { kind = XSMTK_AdvertiseSession; }
    void Stop() override { state.store(-1); }
};

class SessionGameTest : public OnlineGameTest {
protected:
    // The game on the host with the services on, its user (11) subscribed
    // to its sessions' changes, the service's answers not held.
    void Start(const std::string& game = SocialGame())
    {
        Package("1", true, kThreeUsers);
        Play(game);
        Sim().HoldCompletions(false);
        XUM_UserListGuard users;
        First()->SubscribeSessionChanges();
    }
    // Another device of the game: the next user nobody holds.
    std::unique_ptr<OnlineSim> Device()
    {
        auto device = std::make_unique<OnlineSim>(kThreeUsers, Storage_AreaPath(StorageArea::Save));
        device->HoldCompletions(false);
        return device;
    }
    static OnlineSimPlayer Player(OnlineSim& device)
    {
        return {device.HeldUserId(), device.HeldUserId() == "12" ? "Bravo" : "Charlie"};
    }
    // The runner's write of its own view (as a task writes), and its record.
    OnlineSessionPtr WriteOwn(const OnlineSession& view)
    {
        OnlineSessionPtr session;
        EXPECT_EQ(Sim().Sessions().Write({"11", "Alpha"}, view, OnlineSessionWriteMode::CreateOrUpdate, &session), 0);
        return session;
    }
    static void WriteAs(OnlineSim& device, const OnlineSession& view)
    {
        OnlineSessionPtr session;
        EXPECT_EQ(device.Sessions().Write(Player(device), view, OnlineSessionWriteMode::CreateOrUpdate, &session), 0);
    }
    std::vector<std::shared_ptr<XSMtaskBase>> Tasks()
    {
        XSM_LockGuard guard;
        return g_XboxLiveSessions.tasks;
    }
    static std::shared_ptr<SecureDeviceAssociationTemplate> Template()
    {
        return SecureDeviceAssociationTemplate::GetTemplateByName("GameTraffic");
    }
};

using SessionEvents = SessionGameTest;

TEST_F(SessionEvents, TaskReportsReachTheGame)
{
    Start();
    // A failed task without a session record.
    auto orphan = std::make_shared<AdvertiseTask>();
    orphan->requestId = XSM_NextRequestId();
    XSM_AddTask(orphan);
    orphan->ReportFailure();
    EXPECT_EQ(orphan->state.load(), -1);
    std::string shown = Until("social");
    shown += Settle(3);
    EXPECT_NE(shown.find("AdvertiseSession failed: request id 0\n"), std::string::npos) << shown;
    EXPECT_NE(ShownValues(shown).find(Event("session_left", -1, "0", -1, "-", "-", "-")), std::string::npos) << shown;
    EXPECT_EQ(Tasks().size(), 0u) << "removed at the next update";

    // A task on a registered session: its reports carry the record's id.
    const OnlineSessionPtr session = WriteOwn(View("game", ""));
    ASSERT_EQ(XSM_AddSession(session, Template(), "hopper", "attrs"), 0);
    // The write's own change notice comes and goes first.
    Until("Session changed event: session name game\n");
    auto task = std::make_shared<AdvertiseTask>();
    task->session = session;
    task->requestId = XSM_NextRequestId();
    // Each member's join is told once: the members differ by their
    // addresses, and a second report of one posts nothing.
    const OnlineSessionMember bravo{"12", "b", "dB", "Bravo"};
    const OnlineSessionMember bravoAgain{"12", "b2", "dB", "Bravo"};
    const OnlineSessionMember bravoLater{"12", "b3", "dB", "Bravo"};
    auto noPort = std::make_shared<SecureDeviceAssociation>();
    noPort->remotePort = "";
    task->ReportMemberJoined(&bravo, noPort);
    task->ReportMemberJoined(&bravoAgain, std::string("10.0.0.2"));
    task->ReportMemberJoined(nullptr, std::string(""));
    task->ReportMemberJoined(&bravoLater, std::make_shared<SecureDeviceAssociation>());
    task->ReportMemberJoined(&bravo, std::make_shared<SecureDeviceAssociation>());
    task->ReportMemberJoined(&bravoAgain, std::string("10.0.0.3"));
    EXPECT_EQ(task->state.load(), 0) << "joins end nothing";
    task->ReportDestroyed();
    EXPECT_EQ(task->state.load(), -1);
    shown = Until("session_destroyed");
    shown += Settle(3);
    const std::string expected =
        Joined(0, "1", -1, "127.0.0.1", "0", UserText(12)) + Joined(0, "1", 0, "10.0.0.2", "0", UserText(12)) +
        Joined(0, "1", -1, "", "0", UserText(0)) + Joined(0, "1", 0, "127.0.0.1", "12345", UserText(12)) +
        Event("session_destroyed", 0, "1", 0, "-", "-", "-");
    EXPECT_NE(ShownValues(shown).find(expected), std::string::npos) << shown;
    EXPECT_EQ(console.Count("session_player_joined"), 4u) << "each member once";
    for (const char* line :
         {"AdvertiseSession member joined: session id game, request id 1, user id 12, IP 127.0.0.1, port 0\n",
          "AdvertiseSession member joined: session id game, request id 1, user id 12, IP 10.0.0.2, port 0\n",
          "AdvertiseSession member joined: session id game, request id 1, user id 0, IP , port 0\n",
          "AdvertiseSession member joined: session id game, request id 1, user id 12, IP 127.0.0.1, port 12345\n",
          "AdvertiseSession session destroyed: request id 1, session id 0\n"})
        EXPECT_EQ(console.Count(line), 1u) << line;
}

// The runner hosts; another device joins and leaves. Its member arrives
// with its own device's address (stamped by the service), so the host
// connects to it and tells the game.
TEST_F(SessionEvents, TheHostSeesAnotherDeviceJoinAndLeave)
{
    Start();
    const std::string host = Sim().DeviceId();
    const OnlineSessionPtr mine = WriteOwn(View("game", host));
    ASSERT_EQ(XSM_AddSession(mine, Template(), "", ""), 0);
    const std::shared_ptr<XSMsession> record = XSM_FindSessionById(0);
    {
        XUM_UserListGuard users;
        EXPECT_TRUE(XSM_UserIsHost(First(), mine));
    }
    Settle();

    const std::unique_ptr<OnlineSim> bravo = Device();
    ASSERT_EQ(bravo->HeldUserId(), "12");
    WriteAs(*bravo, View("game", host));
    std::string shown = Until("connection_info");
    shown += Settle(3);
    EXPECT_NE(shown.find("Received session changed event\nSession changed event: session name game\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("ProcessMemberListChanged : session id 0, session name game\n"
                         "ProcessMemberListChanged : Member Bravo added\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(console.Count("ProcessMemberListChanged : Member Alpha"), 0u) << "the host itself stayed";
    EXPECT_NE(ShownValues(shown).find(Joined(0, "-", 0, "127.0.0.1", "12345", UserText(12))), std::string::npos) << shown;
    EXPECT_NE(shown.find("Member joined session: session id game, user id 12, IP 127.0.0.1, port 12345\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(record->session->members.size(), 2u);
    EXPECT_GE(record->changeNumber, 2u);
    ASSERT_EQ(g_XboxLiveConnections.list->size(), 1u);
    EXPECT_EQ(g_XboxLiveConnections.list->front()->useCount, 1);
    EXPECT_EQ(g_XboxLiveConnections.list->front()->peer, record->associationTemplate);

    WriteAs(*bravo, View("game", host, false));
    shown = Until("session_player_left");
    shown += Settle(3);
    EXPECT_NE(shown.find("ProcessMemberListChanged : Member Bravo removed\n"), std::string::npos) << shown;
    EXPECT_NE(ShownValues(shown).find(Event("session_player_left", 0, "-", 0, "-", "-", UserText(12))), std::string::npos) << shown;
    EXPECT_TRUE(g_XboxLiveConnections.list->empty()) << "the member's release took the connection away";
    EXPECT_EQ(console.Count("session_player_joined"), 1u);
}

// The runner is a client: its host leaves and a migration starts. The
// runner's device, the one left, is elected: the game hears the new owner,
// the session is advertised again under the migration's request id, and a
// member arriving later is connected by the runner as host.
TEST_F(SessionEvents, AClientLosesItsHostAndFindsTheNewOne)
{
    Start();
    const std::unique_ptr<OnlineSim> bravo = Device();
    const std::unique_ptr<OnlineSim> charlie = Device();
    ASSERT_EQ(charlie->HeldUserId(), "13");
    const std::string oldHost = bravo->DeviceId();
    WriteAs(*bravo, View("game", oldHost));
    const OnlineSessionPtr mine = WriteOwn(View("game", oldHost));
    ASSERT_EQ(mine->members.size(), 2u);
    const auto chat = Template();
    chat->name = "GameTraffic";
    ASSERT_EQ(XSM_AddSession(mine, chat, "hopper", "attrs"), 0);
    EXPECT_EQ(XSM_NextRequestId(), 0);
    Settle();

    WriteAs(*bravo, View("game", oldHost, false));
    std::string shown = Until("Host not one of the newly added players : session id 0, session name game\n");
    shown += Settle(3);
    EXPECT_NE(shown.find("ProcessMemberListChanged : Member Bravo removed\n"), std::string::npos) << shown;
    EXPECT_NE(ShownValues(shown).find(Event("session_player_left", 0, "-", 0, "-", "-", UserText(12))), std::string::npos) << shown;
    // The migration may end within the frames above.
    const std::string completed = "migratehost (XSMTS_MigrateHost_Completed): request id 1\n";
    if (shown.find(completed) == std::string::npos) shown += Until(completed);
    shown += Settle(3);
    for (const char* line : {"migratehost (XSMTS_MigrateHost_SetHost) write session succeeded: request id 1\n",
                             "migratehost (XSMTS_MigrateHost_NotifyHostChanged): request id 1\n",
                             "migratehost succeeded: request id 1, session id 0, session name game\n",
                             "migratehost (XSMTS_MigrateHost_GetInitialMemberDetails) IsHost=true : request id 1\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    EXPECT_NE(ShownValues(shown).find("social\n3002\nsession_owner_changed\n0\nundefined\n0\n"), std::string::npos) << shown;
    const std::shared_ptr<XSMsession> record = XSM_FindSessionById(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->session->hostDeviceToken, Sim().DeviceId());
    std::vector<std::shared_ptr<XSMtaskBase>> tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    const auto* advertise = dynamic_cast<const XSMtaskAdvertiseSession*>(tasks[0].get());
    ASSERT_NE(advertise, nullptr) << "a host with a hopper advertises";
    EXPECT_EQ(advertise->requestId, 1);
    EXPECT_EQ(advertise->hopperName, "hopper");
    EXPECT_EQ(advertise->ticketAttributes, "attrs");

    // A member on another device: the new host connects to it.
    WriteAs(*charlie, View("game", Sim().DeviceId()));
    shown = Until("connection_info");
    shown += Settle(3);
    EXPECT_NE(ShownValues(shown).find(Joined(0, "-", 0, "127.0.0.1", "12345", UserText(13))), std::string::npos) << shown;
    EXPECT_EQ(console.Count("migratehost (XSMTS_MigrateHost_NotifyHostChanged)"), 1u) << "no second migration";
}

// Whether a new host advertises the session again is the hopper's: the
// runner's device, left alone by its host, is elected in both cases, and
// only the session with a hopper gets an advertise task, under the
// migration's request id with the record's hopper and ticket attributes.
TEST_F(SessionEvents, ANewHostAdvertisesOnlyASessionWithAHopper)
{
    const struct {
        const char* hopper;
        bool advertises;
    } cases[] = {{"hopper", true}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hopper);
        if (!c.advertises) Again();
        Start();
        const std::unique_ptr<OnlineSim> bravo = Device();
        const std::string oldHost = bravo->DeviceId();
        WriteAs(*bravo, View("game", oldHost));
        const OnlineSessionPtr mine = WriteOwn(View("game", oldHost));
        ASSERT_EQ(XSM_AddSession(mine, Template(), c.hopper, "attrs"), 0);
        Settle();

        WriteAs(*bravo, View("game", oldHost, false));
        std::string shown = Until("migratehost (XSMTS_MigrateHost_Completed): request id 0\n");
        shown += Settle(3);
        EXPECT_NE(shown.find("migratehost (XSMTS_MigrateHost_GetInitialMemberDetails) IsHost=true : request id 0\n"),
                  std::string::npos)
            << shown;
        EXPECT_EQ(XSM_FindSessionById(0)->session->hostDeviceToken, Sim().DeviceId());
        const std::vector<std::shared_ptr<XSMtaskBase>> tasks = Tasks();
        if (!c.advertises) {
            EXPECT_TRUE(tasks.empty());
            EXPECT_EQ(shown.find("advertisesession"), std::string::npos) << shown;
            continue;
        }
        ASSERT_EQ(tasks.size(), 1u);
        const auto* advertise = dynamic_cast<const XSMtaskAdvertiseSession*>(tasks[0].get());
        ASSERT_NE(advertise, nullptr);
        EXPECT_EQ(advertise->requestId, 0);
        EXPECT_EQ(advertise->hopperName, "hopper");
        EXPECT_EQ(advertise->ticketAttributes, "attrs");
    }
}

// The owner the game is told of after a migration is the member on the
// host device named by the session record's snapshot (the last such member
// when a device has two), and 0 when the snapshot has no host token: a
// member without a device token is no owner.
TEST_F(SessionEvents, TheNewOwnerIsTheMemberOnTheHostDevice)
{
    std::string game = "object o\nevent 7 70 o_social\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
    std::string body = Say("social");
    for (const char* key : {"status", "sessionid", "correlationid", "error", "sessionOwner"}) body += Show(Found(key));
    Start(game + Code("o_social", body));
    const OnlineSessionMember me{"11", "a1", "dA", "Alpha"};
    const OnlineSessionMember hotel{"14", "h1", "dH", "Hotel"};
    const OnlineSessionMember india{"16", "h2", "dH", "India"};
    const OnlineSessionMember nowhere{"15", "x1", "", "Xray"};
    const struct {
        const char* what;
        std::string host;
        std::vector<OnlineSessionMember> members;
        uint64_t owner;
    } cases[] = {
        {"one member on the host device", "dH", {me, hotel, nowhere}, 14},
        {"two members on the host device", "dH", {me, hotel, india}, 16},
        {"no host token", "", {me, nowhere}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            XSM_LockGuard guard;
            g_XboxLiveSessions.sessions.clear();
            g_XboxLiveSessions.nextSessionId = 0;
        }
        auto owned = std::make_shared<OnlineSession>(*Scripted("owned", c.host, c.members));
        owned->correlationId = "corr-7";
        const OnlineSessionPtr snapshot = owned;
        ASSERT_EQ(XSM_AddSession(snapshot, Template(), "", ""), 0);
        // A migration at its report step (its host already known); what
        // follows the report is not this test's.
        auto migrate = std::make_shared<XSMtaskMigrateHost>();
        migrate->session = snapshot;
        migrate->user = First();
        migrate->requestId = XSM_NextRequestId();
        migrate->state.store(XSMtaskMigrateHost::NotifyHostChanged);
        XSM_AddTask(migrate);
        Tick();
        EXPECT_EQ(migrate->state.load(), XSMtaskMigrateHost::GetInitialMemberDetails);
        migrate->Stop();
        const std::string shown = Settle(3);
        EXPECT_EQ(ShownValues(shown), "social\nsession_owner_changed\n0\ncorr-7\n0\n" + UserText(c.owner) + "\n");
        EXPECT_NE(shown.find("migratehost succeeded: request id " + std::to_string(migrate->requestId) +
                             ", session id 0, session name owned\n"),
                  std::string::npos)
            << shown;
    }
}

// Member changes with addresses the test scripts, applied as a task hands a
// snapshot in.
TEST_F(SessionEvents, MemberChangesFollowUsersAndAddresses)
{
    Start();
    auto snapshot = [](std::vector<OnlineSessionMember> members, const std::string& host) {
        return Scripted("scripted", host, std::move(members));
    };
    const OnlineSessionMember me{"11", "a1", "dA", "Alpha"};
    const OnlineSessionMember host{"14", "h1", "dH", "Hotel"};
    const OnlineSessionMember x{"15", "x1", "dX", "Xray"};
    const struct {
        const char* what;
        OnlineSessionPtr before;
        OnlineSessionPtr after;
        std::vector<std::string> lines;
        std::string events;
    } cases[] = {
        {"a new address is a member gone and a member come", snapshot({me, x}, ""),
         snapshot({me, {"15", "x2", "dX", "Xray"}}, ""),
         {"Member Xray removed\n", "Member Xray added\n", "No host found in original session\n",
          "No host found in updated session\n"},
         ""},
        {"a member without address is neither", snapshot({me}, ""), snapshot({me, {"16", "", "dY", "Yankee"}}, ""),
         {"No host found in original session\n"}, ""},
        {"the host connects to members on other devices only", snapshot({me}, "dA"),
         snapshot({me, {"17", "s1", "dA", "Sierra"}, {"18", "t1", "dT", "Tango"}}, "dA"),
         {"Member Sierra added\n", "Member Tango added\n"}, Joined(0, "-", 0, "127.0.0.1", "12345", UserText(18))},
        {"a client tells nothing of members that are not the host", snapshot({me, host, x}, "dH"),
         snapshot({me, host}, "dH"), {"Member Xray removed\n"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            XSM_LockGuard guard;
            g_XboxLiveSessions.sessions.clear();
            g_XboxLiveSessions.nextSessionId = 0;
        }
        ASSERT_EQ(XSM_AddSession(c.before, Template(), "", ""), 0);
        Settle(2);
        XSM_OnSessionUpdated(nullptr, c.after);
        std::string shown = c.events.empty() ? Settle(10) : Until("connection_info");
        if (!c.events.empty()) shown += Settle(3);
        for (const std::string& line : c.lines) EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
        if (c.events.empty()) EXPECT_EQ(shown.find("social"), std::string::npos) << shown;
        else EXPECT_NE(ShownValues(shown).find(c.events), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Member Yankee"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Member Sierra\n"), std::string::npos);
        EXPECT_EQ(XSM_FindSessionById(0)->session, c.after);
        EXPECT_TRUE(Tasks().empty());
    }
    EXPECT_EQ(console.Count("session_player_joined"), 1u) << "Sierra, on the host's device, has none";
}

// Without the connection registry a client's new host is never connected:
// its wait gives up after 40 seconds of the clock (the test's clock moves
// by the wait's own sleeps) and tells the game nothing.
TEST_F(SessionEvents, AHostThatNeverConnectsTimesOut)
{
    Start();
    g_XboxLiveConnections.Reset();
    const OnlineSessionMember me{"11", "a1", "dA", "Alpha"};
    ASSERT_EQ(XSM_AddSession(Scripted("lonely", "", {me}), Template(), "", ""), 0);
    const int64_t before = clock.ticks.load();
    XSM_OnSessionUpdated(nullptr, Scripted("lonely", "dH", {me, {"14", "h1", "dH", "Hotel"}}));
    std::string shown = Until("Wait for host connection timed out : session id 0, session name lonely\n");
    shown += Settle(3);
    EXPECT_GE(clock.ticks.load() - before, 40'000'000);
    EXPECT_NE(shown.find("No host found in original session\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("social"), std::string::npos) << shown;
    EXPECT_EQ(console.Count("Received host connection"), 0u);
}

// A session-changed read older than the record is logged, not applied.
TEST_F(SessionEvents, AnOlderReadIsNotApplied)
{
    Start();
    const OnlineSessionPtr mine = WriteOwn(View("game", ""));
    ASSERT_EQ(XSM_AddSession(mine, Template(), "", ""), 0);
    const std::shared_ptr<XSMsession> record = XSM_FindSessionById(0);
    {
        XSM_LockGuard guard;
        record->changeNumber = 50;
    }
    const OnlineSessionPtr newer = WriteOwn(View("game", "someone"));
    XSM_OnSessionChangedEvent(First(), {"game", 2, "scid", "template"});
    EXPECT_EQ(console.Count("session changed but we still have a later version... 50 > 2\n"), 1u);
    EXPECT_EQ(record->session, mine);
    EXPECT_EQ(record->changeNumber, 50u);
    {
        XSM_LockGuard guard;
        record->changeNumber = 1;
    }
    XSM_OnSessionChangedEvent(First(), {"game", 2, "scid", "template"});
    EXPECT_EQ(record->session->hostDeviceToken, "someone");
    EXPECT_EQ(record->changeNumber, 2u);
    // Without a user or a record, only the first line.
    XSM_OnSessionChangedEvent(nullptr, {"game", 2, "scid", "template"});
    XSM_OnSessionChangedEvent(First(), {"unknown", 2, "scid", "template"});
    EXPECT_EQ(console.Count("Received session changed event\n"), 4u);
    EXPECT_EQ(console.Count("Session changed event: session name game\n"), 2u);
}

} // namespace

} // namespace session_members_test
