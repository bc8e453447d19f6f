// The matchmaking builtins in games the host runs with the services on:
// what each answers at once, the sessions and tasks it starts, and the
// Social events the game hears afterwards.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/builtins/online/secure_connections.h"
#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/session_match_tasks.h"
#include "runner/builtins/online/xbox_live_family.h"
#include "platform/online/sim/online_sim_sessions.h"
#include "tests/online/online_fixture.h"

namespace matchmaking_builtins_test {
namespace {

using namespace online_test;

constexpr const char* kUsers = R"({"users": [{"id": "11", "gamertag": "Alpha", "signedIn": true},
                  {"id": "12", "gamertag": "Bravo", "signedIn": true}]})";
constexpr const char* kThreeUsers = R"({"users": [{"id": "11", "gamertag": "Alpha", "signedIn": true},
                  {"id": "12", "gamertag": "Bravo", "signedIn": true},
                  {"id": "13", "gamertag": "Charlie", "signedIn": true}]})";

std::string User0() { return Call("xboxone_get_user", {Int(0)}); }
std::string Ptr(const std::string& value) { return value + "call.i ptr, 1\n"; }

const char* const kKeys[] = {"status", "sessionid", "requestid", "error", "num_results", "sessionOwner0"};

// A game whose instance runs `create` at its creation and `keys[k]` on key
// 'A' + k, and shows each Social event's keys (after what `social` shows).
std::string MatchGame(const std::string& create, const std::vector<std::string>& keys = {},
                      const std::string& social = "")
{
    std::string text = "object o\nevent 0 0 o_create\nevent 7 70 o_social\n";
    for (size_t k = 0; k < keys.size(); ++k)
        text += "event 9 " + std::to_string(65 + k) + " o_key" + std::to_string(k) + "\n";
    text += "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
    text += Code("o_create", create);
    std::string body = Say("social") + social;
    for (const char* key : kKeys) body += Show(Found(key));
    text += Code("o_social", body);
    for (size_t k = 0; k < keys.size(); ++k) text += Code("o_key" + std::to_string(k), keys[k]);
    return text;
}

// A Social event as MatchGame shows it.
std::string Social(const std::string& status, int sessionId, int requestId)
{
    return "social\n" + status + "\n" + std::to_string(sessionId) + "\n" + std::to_string(requestId) +
           "\n0\nundefined\nundefined\n";
}

std::string Create(int visibility, const std::string& extra = "")
{
    if (extra.empty())
        return Call("xboxone_matchmaking_create", {User0(), Int(visibility), Str("tmpl"), Str("hopper"), Str("assoc")});
    return Call("xboxone_matchmaking_create",
                {User0(), Int(visibility), Str("tmpl"), Str("hopper"), Str("assoc"), Str(extra)});
}

// Shows a key of the map the expression gives (kept in a global).
std::string ShowMapKey(const std::string& key) { return Show(Str(key) + "push.g.v global.m\ncall.i ds_map_find_value, 2\n"); }
std::string KeepMap(const std::string& map) { return map + "pop.v.v global.m\n"; }

std::string Values(const std::string& shown) { return ShownValues(shown); }

class MatchmakingBuiltins : public OnlineGameTest {
protected:
    std::string Start(const std::string& create, const std::vector<std::string>& keys = {}, bool hold = false,
                      const char* users = kUsers)
    {
        Package("1", true, users);
        const std::string shown = Play(MatchGame(create, keys));
        Sim().HoldCompletions(hold);
        if (!hold) ReleaseAll();
        return shown;
    }
    void ReleaseAll()
    {
        Sync();
        while (Sim().ReleaseCompletion()) {
        }
    }
    // Held work must not outlive the test: its completions log.
    void TearDown() override
    {
        if (g_XboxLiveServices.service != nullptr) {
            Sim().HoldCompletions(false);
            ReleaseAll();
        }
        OnlineGameTest::TearDown();
    }
    std::vector<std::shared_ptr<XSMtaskBase>> Tasks()
    {
        XSM_LockGuard guard;
        return g_XboxLiveSessions.tasks;
    }
};

// Create and find answer consecutive request ids, register a session of
// this user under a new brace-less GUID with the visibility asked for, and
// start their tasks; the create's fifth argument never matters and only a
// sixth gives ticket attributes.
TEST_F(MatchmakingBuiltins, CreateAndFindRegisterTheirSessionsAndTasks)
{
    const std::string shown =
        Start(Show(Create(1)) + Show(Create(0, "level3")) + Show(Create(2)) + Show(Create(7)) +
                  Show(Call("xboxlive_matchmaking_find", {User0(), Str("tmpl"), Str("hopper"), Str("assoc"), Str("quick")})),
              {}, true);
    EXPECT_NE(shown.find("0\n1\n2\n3\n4\n"), std::string::npos) << shown;
    struct Case {
        int visibility;
        const char* attributes;
        int32_t kind;
    };
    const Case cases[] = {{5, "", XSMTK_CreateSession},
                          {1, "level3", XSMTK_CreateSession},
                          {2, "", XSMTK_CreateSession},
                          {5, "", XSMTK_CreateSession},
                          {1, "quick", XSMTK_FindSession}};
    const auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 5u);
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        const std::shared_ptr<XSMsession> record = XSM_FindSessionById(i);
        ASSERT_NE(record, nullptr) << i;
        ASSERT_NE(record->session, nullptr) << i;
        const OnlineSession& session = *record->session;
        EXPECT_EQ(session.visibility, cases[i].visibility) << i;
        EXPECT_EQ(record->ticketAttributes, cases[i].attributes) << i;
        EXPECT_EQ(record->hopperName, "hopper");
        EXPECT_EQ(session.reference.serviceConfigurationId, "hello");
        EXPECT_EQ(session.reference.templateName, "tmpl");
        const std::string& name = session.reference.sessionName;
        EXPECT_EQ(name.size(), 36u) << name;
        EXPECT_EQ(name.find_first_of("{}"), std::string::npos) << name;
        names.push_back(name);
        ASSERT_NE(session.CurrentUser(), nullptr);
        EXPECT_EQ(session.CurrentUser()->xboxUserId, "11");
        EXPECT_EQ(tasks[static_cast<size_t>(i)]->kind, cases[i].kind) << i;
        EXPECT_EQ(tasks[static_cast<size_t>(i)]->requestId, i);
        EXPECT_EQ(tasks[static_cast<size_t>(i)]->session, record->session);
    }
    EXPECT_NE(names[0], names[1]);
    const auto* find = dynamic_cast<const XSMtaskFindSession*>(tasks[4].get());
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->associationTemplateName, "assoc");
}

// The builtins that take a user refuse an empty user list and a user not
// signed in, each with its own line and -1.
TEST_F(MatchmakingBuiltins, UsersThatCannotPlayAreRefused)
{
    const std::string calls =
        Show(Create(1)) + Show(Call("xboxone_matchmaking_find", {User0(), Str("t"), Str("h"), Str("a")})) +
        Show(Call("xboxone_matchmaking_start", {User0()})) + Show(Call("xboxone_matchmaking_stop", {User0()}));
    Package("1", true, R"({"users": [{"id": "11", "gamertag": "Alpha", "silentSignIn": "failure"}]})");
    Play(MatchGame("", {calls, Show(Call("xboxone_matchmaking_set_joinable_session", {User0(), Int(-1)}))}));
    Release();
    std::string shown = Press(0);
    EXPECT_EQ(console.Count("-1\n"), 4u) << shown;
    for (const char* builtin : {"create", "find", "start", "stop"})
        EXPECT_EQ(console.Count(std::string("xboxone_matchmaking_") + builtin +
                                "() - error: specified user not signed in\n"),
                  1u)
            << builtin << shown;
    {
        XUM_UserListGuard guard;
        g_XboxLiveUsers.users = std::make_shared<XUMuserList>();
    }
    shown = Press(0) + Press(1);
    EXPECT_EQ(console.Count("-1\n"), 9u) << shown;
    for (const char* builtin : {"create", "find", "start", "stop", "set_joinable_session"})
        EXPECT_EQ(console.Count(std::string("xboxone_matchmaking_") + builtin + "() - error: no signed in users\n"), 1u)
            << builtin << shown;
    EXPECT_TRUE(Tasks().empty());
}

// A created session lists its one member as owner once the create task made
// this device its host; a leave tells the game at once, ends the record and
// takes the user out of the stored session; the ids that name nothing
// answer -1.
TEST_F(MatchmakingBuiltins, MembersAndLeave)
{
    const std::string members = KeepMap(Call("xboxone_matchmaking_session_get_users", {Int(0)})) +
                                ShowMapKey("status") + ShowMapKey("userId0") + ShowMapKey("userIsOwner0") +
                                ShowMapKey("num_results") + ShowMapKey("error");
    Start(Do(Call("xboxone_matchmaking_start", {User0()})) + Show(Create(1)),
          {members, Show(Call("xboxone_matchmaking_session_leave", {Int(0)})) +
                        Show(Call("xboxone_matchmaking_session_leave", {Int(-1)})) +
                        Show(Call("xboxone_matchmaking_session_leave", {Int(7)})) +
                        Show(Call("xboxone_matchmaking_session_get_users", {Int(0)})) +
                        Show(Call("xboxone_matchmaking_session_get_users", {Int(-1)}))});
    std::string shown = Until("session_created\n");
    const OnlineSessionReference reference = XSM_FindSessionById(0)->session->reference;
    shown = Values(Press(0));
    EXPECT_NE(shown.find("session_list_user_results\n" + UserText(11) + "\n1\n1\n0\n"), std::string::npos) << shown;

    shown = Press(1) + Settle(5);
    EXPECT_NE(shown.find("-1\nCould not find session to leave\n-1\n-1\n-1\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find(Social("session_left", 0, 1)), std::string::npos) << shown;
    EXPECT_EQ(console.Count("Could not find session to leave\n"), 1u);
    EXPECT_EQ(XSM_FindSessionById(0), nullptr);
    // The leave's write is not awaited: it lands when the service's thread
    // gets to it.
    OnlineSessionPtr stored;
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(Sim().Sessions().Read({"11", "Alpha"}, reference, &stored), 0);
        if (stored == nullptr) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(stored, nullptr) << "its only member left";
}

// The game reads the user list in its Social event, which the asynchronous
// pass runs holding the request list, while the session manager's update
// posts the session's events holding the user list: both take the two locks
// in one order (the ThreadSanitizer run reports an inversion).
TEST_F(MatchmakingBuiltins, ASocialEventReadsTheUsersWhileTheUpdatePostsEvents)
{
    Package("1", true, kUsers);
    Play(MatchGame(Show(Create(1)), {}, Show(User0())));
    Sim().HoldCompletions(false);
    ReleaseAll();
    // The service's threads may log between the event's two values.
    const std::string shown = Values(Until("session_created\n"));
    EXPECT_NE(shown.find("social\n" + UserText(11) + "\nsession_created\n"), std::string::npos) << shown;
}

// Members without a user id are not listed.
TEST_F(MatchmakingBuiltins, MembersWithoutIdsAreNotListed)
{
    Start("", {Show(Call("ds_map_find_value", {Call("xboxone_matchmaking_session_get_users", {Int(0)}), Str("num_results")}))});
    auto session = std::make_shared<OnlineSession>();
    session->reference = {"hello", "tmpl", "blank"};
    session->members = {{"", "", "a", ""}, {"", "", "b", ""}};
    ASSERT_EQ(XSM_AddSession(session, SecureDeviceAssociationTemplate::GetTemplateByName("x"), "", ""), 0);
    EXPECT_EQ(Press(0), "0\n");
}

// Stop leaves every session of its user and takes back one subscription,
// so that two starts need two stops.
TEST_F(MatchmakingBuiltins, StopLeavesTheUsersSessionsAndOneSubscription)
{
    Start(Do(Call("xboxone_matchmaking_start", {User0()})) + Do(Call("xboxone_matchmaking_start", {User0()})) +
              Do(Create(1)) + Do(Create(1)),
          {Show(Call("xboxone_matchmaking_stop", {User0()}))});
    Until("session_created\n");
    Settle(5);
    EXPECT_EQ(First()->subscriptionCount, 2);
    EXPECT_EQ(Press(0).substr(0, 2), "0\n");
    EXPECT_EQ(XSM_FindSessionById(0), nullptr);
    EXPECT_EQ(XSM_FindSessionById(1), nullptr);
    EXPECT_EQ(First()->subscriptionCount, 1);
    EXPECT_TRUE(First()->subscribed);
    Press(0);
    EXPECT_EQ(First()->subscriptionCount, 0);
    EXPECT_FALSE(First()->subscribed);
}

// The joinable session is set from a session of the user and cleared with
// -1; another id without a session does nothing; the answer is always -1,
// and a user without a record has no context to set it with.
TEST_F(MatchmakingBuiltins, TheJoinableSessionIsSetAndCleared)
{
    Start(Do(Create(1)), {Show(Call("xboxone_matchmaking_set_joinable_session", {User0(), Int(0)})),
                          Show(Call("xboxone_matchmaking_set_joinable_session", {User0(), Int(-1)})),
                          Show(Call("xboxone_matchmaking_set_joinable_session", {User0(), Int(6)})),
                          Show(Call("xboxone_matchmaking_set_joinable_session", {Ptr(Int(99)), Int(0)}))});
    Until("session_created\n");
    const OnlineSessionReference reference = XSM_FindSessionById(0)->session->reference;
    // The service's completions run on its own threads: a frame more lets
    // them log.
    const std::string aok = "xboxone_matchmaking_set_joinable_session AOK status 1\n";
    std::string shown = Values(Press(0));
    for (int i = 0; i < 1000 && console.Count(aok) < 1; ++i) Settle(1);
    EXPECT_EQ(console.Count(aok), 1u);
    EXPECT_EQ(shown, "-1\n");
    OnlineSessionReference activity;
    ASSERT_TRUE(Sim().Sessions().Activity("11", &activity));
    EXPECT_EQ(activity.sessionName, reference.sessionName);

    shown = Values(Press(1));
    for (int i = 0; i < 1000 && console.Count(aok) < 2; ++i) Settle(1);
    EXPECT_EQ(console.Count(aok), 2u);
    EXPECT_FALSE(Sim().Sessions().Activity("11", &activity));
    shown += Values(Press(2) + Settle(5));
    EXPECT_EQ(shown, "-1\n-1\n");
    EXPECT_EQ(console.Count(aok), 2u) << "an id without a session starts nothing";
    shown = Press(3);
    EXPECT_NE(shown.find("xboxone_matchmaking_set_joinable_session - exception occurred getting live context\n-1\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(console.Count("all gone wrong"), 0u);
}

// The service configuration id names every session made after it; a value
// that is not a text is a non-fatal error that keeps it.
TEST_F(MatchmakingBuiltins, TheServiceConfigurationIdNamesNewSessions)
{
    const std::string shown =
        Start(Show(Call("xboxone_set_service_configuration_id", {Str("scid-1")})) +
                  Show(Call("xboxone_set_service_configuration_id", {Int(42)})) + Show(Create(1)) +
                  Show(Call("xboxone_matchmaking_set_find_timeout", {Int(12)})),
              {}, true);
    EXPECT_EQ(console.Count("ERROR!!! :: xboxone_set_service_configuration_id() - argument should be "
                            "service_configuration_id"),
              1u)
        << shown;
    EXPECT_EQ(XboxLive_ServiceConfigurationId, "scid-1");
    EXPECT_EQ(XSM_FindSessionById(0)->session->reference.serviceConfigurationId, "scid-1");
    EXPECT_EQ(g_XboxLiveFindTimeout.seconds, 12);
}

// Another device's user writes its view of a session: its member in it
// (or gone) and the host device token. The session's handle (its
// correlation id), empty once nobody is left.
std::string WriteOn(OnlineSim& device, const std::string& name, const std::string& host, bool joined = true)
{
    const OnlineSimPlayer player{device.HeldUserId(), device.HeldUserId() == "12" ? "Bravo" : "Charlie"};
    OnlineSession own;
    own.reference = {"hello", "tmpl", name};
    if (joined) {
        own.members.push_back({player.xboxUserId, "", "", ""});
        own.currentUser = 0;
    }
    own.maxMembers = 4;
    own.hostDeviceToken = host;
    OnlineSessionPtr written;
    EXPECT_EQ(device.Sessions().Write(player, own, OnlineSessionWriteMode::CreateOrUpdate, &written), 0);
    return written != nullptr ? written->correlationId : std::string();
}

// The other device hosts a session with its user as the one member: its
// handle.
std::string HostOn(OnlineSim& device, const std::string& name) { return WriteOn(device, name, device.DeviceId()); }

std::string JoinCall(const std::string& handle)
{
    return Show(Call("xboxone_matchmaking_join_session", {User0(), Str(handle), Str("assoc")}));
}

// A join by the handle the game reads from a file of its save area, as it
// would keep one an invitation gave it.
std::string JoinByKeptHandle()
{
    const std::string readHandle = Call("file_text_read_string", {Call("file_text_open_read", {Str("handle.txt")})});
    return Show(Call("xboxone_matchmaking_join_session", {User0(), readHandle, Str("assoc")}));
}

void KeepHandle(const std::string& handle)
{
    ASSERT_FALSE(handle.empty());
    StorageSandbox::Write(Storage_AreaPath(StorageArea::Save) + "/handle.txt", handle);
}

// A join by a session's handle writes the user in, reports the match with
// the host as owner, connects to the host and completes without waiting;
// every step logs its state first.
TEST_F(MatchmakingBuiltins, AJoinByHandleReachesTheHost)
{
    Start(Do(Call("xboxone_matchmaking_start", {User0()})), {JoinByKeptHandle()});
    OnlineSim bravo(kUsers, Storage_AreaPath(StorageArea::Save));
    bravo.HoldCompletions(false);
    KeepHandle(HostOn(bravo, "hosted"));
    std::string shown = Press(0);
    EXPECT_EQ(Values(shown), "0\n");
    shown += Until("joinsession (XSMTS_JoinSession_Completed): request id 0\n");
    shown += Settle(5);
    for (const char* line : {"Join in state XSMTS_JoinSession_ProcessUpdatedSession\n",
                             "joinsession (XSMTS_JoinSession_ProcessUpdatedSession) write session succeeded: request id 0\n",
                             "Join in state XSMTS_JoinSession_SetHost\n",
                             "joinsession succeeded: request id 0, session id 0, session name hosted\n",
                             "joinsession (XSMTS_JoinSession_GetInitialMemberDetails) received host connection : request id 0\n",
                             "Join in state XSMTS_JoinSession_Completed\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    EXPECT_NE(Values(shown).find("social\nsession_find_results\nundefined\n0\n0\n1\n" + UserText(12) + "\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(Values(shown).find("social\nsession_player_joined\n0\n0\n0\nundefined\nundefined\nsocial\nconnection_info\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(console.Count("timed out"), 0u);
    const std::shared_ptr<XSMsession> record = XSM_FindSessionById(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->session->members.size(), 2u);
    EXPECT_TRUE(Tasks().empty()) << "a joiner advertises nothing";
}

// A host that stays a member but never connects (here: no connection
// registry to connect through): the wait runs out its 40 seconds of the
// clock (moved by the wait's own sleeps), the fresh fetch still shows the
// host, and the join cleans up: the game hears the failure after the match,
// the user leaves the stored session and the record ends.
TEST_F(MatchmakingBuiltins, AJoinWhoseHostNeverConnectsCleansUp)
{
    Start("", {JoinByKeptHandle()});
    OnlineSim bravo(kUsers, Storage_AreaPath(StorageArea::Save));
    bravo.HoldCompletions(false);
    KeepHandle(HostOn(bravo, "hosted"));
    g_XboxLiveConnections.Reset();
    const int64_t before = clock.ticks.load();
    std::string shown = Press(0);
    EXPECT_EQ(Values(shown), "0\n");
    shown += Until("joinsession failed: request id 0\n");
    shown += Settle(5);
    EXPECT_GE(clock.ticks.load() - before, 40'000'000);
    for (const char* line :
         {"joinsession (XSMTS_JoinSession_SetHost) host found: request id 0, gamertag on host Bravo\n",
          "joinsession (XSMTS_JoinSession_GetInitialMemberDetails) Wait for host connection timed out : request id 0\n",
          "joinsession (XSMTS_JoinSession_GetInitialMemberDetails) get session succeeded: request id 0, session name "
          "hosted\n",
          "Join in state XSMTS_JoinSession_FailureCleanup\n", "joinsession (XSMTS_JoinSession_FailureCleanup): request id 0\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    EXPECT_EQ(console.Count("host has left session"), 0u);
    EXPECT_EQ(console.Count("received host connection"), 0u);
    const std::string match = "social\nsession_find_results\nundefined\n0\n0\n1\n" + UserText(12) + "\n";
    const std::string failure = "social\nsession_find_results\nundefined\n0\n-1\n0\nundefined\n";
    EXPECT_NE(Values(shown).find(match + failure), std::string::npos) << shown;
    EXPECT_EQ(XSM_FindSessionById(0), nullptr);
    EXPECT_TRUE(Tasks().empty());
    Sync();
    OnlineSessionPtr stored;
    ASSERT_EQ(bravo.Sessions().Read({"12", "Bravo"}, {"hello", "tmpl", "hosted"}, &stored), 0);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->members.size(), 1u) << "the joined user left again";
    EXPECT_EQ(stored->members[0].xboxUserId, "12");
}

// A session whose host left before the join: its token names a device no
// member is on, so the match is reported without an owner and no
// connection comes. After the wait and the fetch the task goes back to the
// host step without reporting again, and follows the host the session
// names next, connecting to it.
TEST_F(MatchmakingBuiltins, AJoinWhoseHostHasLeftFollowsTheNextHost)
{
    Start("", {JoinByKeptHandle()}, false, kThreeUsers);
    OnlineSim bravo(kThreeUsers, Storage_AreaPath(StorageArea::Save));
    bravo.HoldCompletions(false);
    OnlineSim charlie(kThreeUsers, Storage_AreaPath(StorageArea::Save));
    charlie.HoldCompletions(false);
    ASSERT_EQ(charlie.HeldUserId(), "13");
    const std::string handle = HostOn(bravo, "hosted");
    WriteOn(charlie, "hosted", bravo.DeviceId());
    WriteOn(bravo, "hosted", bravo.DeviceId(), false);
    KeepHandle(handle);
    std::string shown = Press(0);
    EXPECT_EQ(Values(shown), "0\n");
    shown += Until("joinsession (XSMTS_JoinSession_GetInitialMemberDetails) host has left session : request id 0\n");
    for (const char* line :
         {"joinsession (XSMTS_JoinSession_SetHost) host found: request id 0, gamertag on host None\n",
          "joinsession succeeded: request id 0, session id 0, session name hosted\n",
          "joinsession (XSMTS_JoinSession_GetInitialMemberDetails) Wait for host connection timed out : request id 0\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    EXPECT_NE(Values(shown).find("social\nsession_find_results\nundefined\n0\n0\n1\n" + UserText(0) + "\n"),
              std::string::npos)
        << shown;

    // The remaining member's device claims the host, as its own migration
    // would.
    WriteOn(charlie, "hosted", charlie.DeviceId());
    shown += Until("joinsession (XSMTS_JoinSession_Completed): request id 0\n");
    shown += Settle(5);
    for (const char* line :
         {"joinsession (XSMTS_JoinSession_SetHost) host found: request id 0, gamertag on host Charlie\n",
          "joinsession (XSMTS_JoinSession_GetInitialMemberDetails) received host connection : request id 0\n",
          "JoinSession member joined: session id hosted, request id 0, user id 13, IP 127.0.0.1, port 12345\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    EXPECT_GE(console.Count("Join in state XSMTS_JoinSession_SetHost\n"), 2u);
    EXPECT_EQ(console.Count("session_find_results"), 1u) << "the match is reported once";
    EXPECT_NE(Values(shown).find("social\nsession_player_joined\n0\n0\n0\nundefined\nundefined\nsocial\nconnection_info\n"),
              std::string::npos)
        << shown;
    EXPECT_TRUE(Tasks().empty());
}

// A handle that names no session cannot be written: the game hears the
// session destroyed and the task ends.
TEST_F(MatchmakingBuiltins, AnUnknownHandleEndsInFailureToWrite)
{
    Start("", {JoinCall("no-such-handle")});
    std::string shown = Press(0);
    shown += Until("Join in state XSMTS_JoinSession_FailureToWrite\n");
    shown += Settle(5);
    EXPECT_NE(shown.find("joinsession (XSMTS_JoinSession_ProcessUpdatedSession) write session failed: request id 0\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(Values(shown).find("social\nsession_destroyed\n"), std::string::npos) << shown;
    EXPECT_TRUE(Tasks().empty());
}

// An invitation's kind is compared without regard to case and its handle
// is the second entry of the URI's query; fewer than three entries answer
// -1 silently, any other kind -1 with the line.
TEST_F(MatchmakingBuiltins, InvitationsGiveTheirHandle)
{
    auto invite = [](const std::string& uri, const std::string& kind) {
        return Show(Call("xboxone_matchmaking_join_invite", {User0(), Str(uri), Str(kind), Str("assoc")}));
    };
    Start("", {invite("ms-xbl-multiplayer://inviteHandleAccept?invitedXuid=11&handle=h%2D1&senderXuid=12",
                      "ACTIVITYHANDLEJOIN"),
               invite("ms-xbl-multiplayer://x?invitedXuid=11&handle=h-1", "activityHandleJoin"),
               invite("ms-xbl-multiplayer://x?a=1&handle=h-1&c=3", "somethingElse")});
    EXPECT_EQ(Values(Press(0)), "0\n");
    const auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    const auto* join = dynamic_cast<const XSMtaskJoinSession*>(tasks[0].get());
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->handleId, "h-1");
    EXPECT_EQ(join->associationTemplateName, "assoc");
    Settle(5);
    EXPECT_EQ(Values(Press(1)), "-1\n");
    EXPECT_EQ(console.Count("no handle to join on"), 0u);
    Press(2);
    EXPECT_EQ(console.Count("PrivOnProtocolActivation - no handle to join on!"), 1u);
}

} // namespace
} // namespace matchmaking_builtins_test
