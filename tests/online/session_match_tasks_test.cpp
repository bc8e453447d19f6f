// Sessions made, advertised and found in games the host runs with the
// services on: the tasks step in the runner's updates, another device of
// the game (a simulation of its own on the same save area, as a second
// process would be) hosts or finds beside them, and what the game is told
// is read back from the Social events its asynchronous event sees.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

#include "runner/builtins/online/secure_connections.h"
#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/session_match_tasks.h"
#include "platform/online/sim/online_sim_sessions.h"
#include "tests/online/online_fixture.h"

namespace session_match_tasks_test {
namespace {

using namespace online_test;

constexpr const char* kUsers = R"({"users": [{"id": "11", "gamertag": "Alpha", "signedIn": true},
                  {"id": "12", "gamertag": "Bravo", "signedIn": true}]})";

const char* const kKeys[] = {"id",           "status", "num_results", "sessionId0", "sessionid", "requestid",
                             "correlationid", "error",  "sessionOwner0", "userid",   "address",   "port"};

// A game that shows every Social event's map, key by key; key 'A' starts
// a find in the hopper (showing its request id), key 'B' sets the find
// timeout to 10 seconds.
std::string SocialGame()
{
    std::string text = "object o\nevent 7 70 o_social\nevent 9 65 o_find\nevent 9 66 o_timeout\n"
                       "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
    std::string body = Say("social");
    for (const char* key : kKeys) body += Show(Found(key));
    const std::string user = Call("xboxone_get_user", {Int(0)});
    return text + Code("o_social", body) +
           Code("o_find", Show(Call("xboxone_matchmaking_find", {user, Str("template"), Str("hopper"), Str("GameTraffic")}))) +
           Code("o_timeout", Do(Call("xboxone_matchmaking_set_find_timeout", {Int(10)})));
}

// What the game shows of one event: the given keys' values, "undefined"
// for the others.
std::string Event(std::initializer_list<std::pair<const char*, std::string>> values)
{
    std::string text = "social\n";
    for (const char* key : kKeys) {
        std::string value = "undefined";
        for (const auto& [k, v] : values)
            if (std::string(k) == key) value = v;
        text += value + "\n";
    }
    return text;
}

// What the game showed, without the lines other threads logged between the
// values of one event (log lines have spaces; the tasks' one-word lines are
// no values).
std::string Events(const std::string& shown)
{
    std::string kept;
    const std::string values = ShownValues(shown);
    size_t at = 0;
    while (at < values.size()) {
        const size_t end = values.find('\n', at);
        const std::string line = values.substr(at, end - at);
        at = end + 1;
        if (line == "expired" || line == "found" || line == "searching" || line == "none" || line == "unknown")
            continue;
        kept += line + "\n";
    }
    return kept;
}

OnlineSessionReference Ref(const std::string& name) { return {"hello", "template", name}; }

// The view a device writes of a session it makes: its user as member.
OnlineSessionPtr Own(const std::string& name, const std::string& xuid, int32_t maxMembers)
{
    auto session = std::make_shared<OnlineSession>();
    session->reference = Ref(name);
    session->members.push_back({xuid, "", "", ""});
    session->currentUser = 0;
    session->maxMembers = maxMembers;
    return session;
}

class MatchTaskTest : public OnlineGameTest {
protected:
    // subscribed: whether the runner's user hears of its sessions' changes
    // (without, only the tasks' own writes and reads bring snapshots).
    void Start(bool subscribed = true)
    {
        Package("1", true, kUsers);
        Play(SocialGame());
        Sim().HoldCompletions(false);
        XUM_UserListGuard users;
        if (subscribed) First()->SubscribeSessionChanges();
    }
    // A session both users are members of, as the runner's user reads it,
    // and its record; `host` is the host device token the runner writes.
    OnlineSessionPtr Shared(OnlineSim& bravo, const std::string& name, const std::string& host)
    {
        OnlineSessionPtr written;
        OnlineSession view = *Own(name, "12", 4);
        EXPECT_EQ(bravo.Sessions().Write({"12", "Bravo"}, view, OnlineSessionWriteMode::CreateOrUpdate, &written), 0);
        view = *Own(name, "11", 4);
        view.hostDeviceToken = host;
        EXPECT_EQ(Sim().Sessions().Write({"11", "Alpha"}, view, OnlineSessionWriteMode::CreateOrUpdate, &written), 0);
        XSM_AddSession(written, SecureDeviceAssociationTemplate::GetTemplateByName("GameTraffic"), "hopper", "");
        return written;
    }
    // A find task of the runner's user at a later state on the session.
    std::shared_ptr<XSMtaskFindSession> FindAt(const OnlineSessionPtr& session, int32_t state)
    {
        auto task = std::make_shared<XSMtaskFindSession>();
        task->user = First();
        task->session = session;
        task->hopperName = "hopper";
        task->associationTemplateName = "GameTraffic";
        task->requestId = XSM_NextRequestId();
        task->state.store(state);
        XSM_AddTask(task);
        return task;
    }
    // Frames until the console shows the text, unless what was already
    // shown has it.
    std::string UntilNew(const std::string& shown, const std::string& text)
    {
        return shown.find(text) == std::string::npos ? Until(text) : std::string();
    }
    std::unique_ptr<OnlineSim> Device()
    {
        auto device = std::make_unique<OnlineSim>(kUsers, Storage_AreaPath(StorageArea::Save));
        device->HoldCompletions(false);
        return device;
    }
    std::vector<std::shared_ptr<XSMtaskBase>> Tasks()
    {
        XSM_LockGuard guard;
        return g_XboxLiveSessions.tasks;
    }
    // The game's find: the task the builtin started (its request id the
    // one the game was answered), with what the frame showed added to
    // `shown`, and the reference of its ticket session.
    std::shared_ptr<XSMtaskFindSession> Find(std::string& shown, OnlineSessionReference* ticket = nullptr)
    {
        const std::string frame = Press(0);
        shown += frame;
        std::shared_ptr<XSMtaskFindSession> find;
        XSM_LockGuard guard;
        for (const std::shared_ptr<XSMtaskBase>& task : g_XboxLiveSessions.tasks)
            if (auto candidate = std::dynamic_pointer_cast<XSMtaskFindSession>(task)) find = candidate;
        EXPECT_NE(find, nullptr) << frame;
        if (find == nullptr) return nullptr;
        EXPECT_EQ(ShownValues(frame).substr(0, ShownValues(frame).find('\n')), std::to_string(find->requestId))
            << frame;
        if (ticket != nullptr) *ticket = find->session->reference;
        return find;
    }
    // The other device's user files a ticket for a session of its own.
    static void FileTicket(OnlineSim& device, const std::string& name, int32_t preserve, int32_t maxMembers,
                           bool host)
    {
        OnlineSession own = *Own(name, "12", maxMembers);
        if (host) own.hostDeviceToken = device.DeviceId();
        OnlineSessionPtr written;
        ASSERT_EQ(device.Sessions().Write({"12", "Bravo"}, own, OnlineSessionWriteMode::CreateOrUpdate, &written), 0);
        const auto matchmaking = device.Sessions().AttachMatchmaking({"12", "Bravo"});
        std::atomic<bool> done{false};
        ASSERT_EQ(matchmaking->CreateMatchTicketAsync(Ref(name), "hello", "hopper", 600'000'000, preserve, "",
                                                      [&done](int32_t error, auto) {
                                                          EXPECT_EQ(error, 0);
                                                          done = true;
                                                      }),
                  0);
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// The create task writes the session, makes this device its host, tells
// the game and hands the session to an advertise task under the same
// request id, whose ticket keeps the session open for 30 seconds.
TEST_F(MatchTaskTest, ACreatedSessionIsHostedReportedAndAdvertised)
{
    Start();
    const OnlineSessionPtr own = Own("made", "11", 4);
    ASSERT_EQ(XSM_AddSession(own, SecureDeviceAssociationTemplate::GetTemplateByName("GameTraffic"), "hopper", ""), 0);
    auto create = std::make_shared<XSMtaskCreateSession>();
    create->user = First();
    create->session = own;
    create->hopperName = "hopper";
    create->ticketAttributes = R"({"level": 3})";
    create->requestId = XSM_NextRequestId();
    create->state.store(XSMtaskCreateSession::InitialSession);
    XSM_AddTask(create);

    // The advertise task steps in the same update as the report.
    std::string shown = Until("advertisesession (XSMTS_AdvertiseSession_CreateMatchTicket) create match ticket succeeded: "
                   "request id 0\n");
    for (const char* line : {"createsession (XSMTS_CreateSession_InitialSession): request id 0\n",
                             "createsession (XSMTS_CreateSession_InitialSession) write succeeded: request id 0\n",
                             "createsession (XSMTS_CreateSession_SetHost) write session succeeded: request id 0\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    const std::shared_ptr<XSMsession> record = XSM_FindSessionById(0);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->session, nullptr);
    EXPECT_EQ(record->session->hostDeviceToken, Sim().DeviceId());
    EXPECT_FALSE(record->session->correlationId.empty());
    EXPECT_NE(Events(shown).find(Event({{"id", "3002"},
                                {"status", "session_created"},
                                {"sessionid", "0"},
                                {"requestid", "0"},
                                {"correlationid", record->session->correlationId},
                                {"error", "0"}})),
              std::string::npos)
        << shown;
    Tick();
    const auto ticket = Sim().Sessions().LastTicket();
    EXPECT_EQ(ticket.timeout, 300'000'000);
    EXPECT_EQ(ticket.preserveSession, 1);
    EXPECT_EQ(ticket.hopperName, "hopper");
    EXPECT_EQ(ticket.ticketAttributes, R"({"level": 3})");
    const auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->kind, XSMTK_AdvertiseSession);
    EXPECT_EQ(tasks[0]->requestId, 0);
    EXPECT_EQ(tasks[0]->state.load(), XSMtaskAdvertiseSession::WaitMatchTicketResult);

    // An expired ticket is withdrawn and another filed.
    ASSERT_EQ(Sim().Sessions().ScriptMatchmaking(Ref("made"), 3), 0);
    shown = Until("expired\n");
    shown += Settle();
    EXPECT_EQ(console.Count("create match ticket succeeded: request id 0\n"), 2u) << shown;
}

// A session whose members lack the creating user keeps the task setting
// the host, tick after tick; a stopped task ignores its write's completion.
TEST_F(MatchTaskTest, TheHostIsSetOnlyOnceTheUserIsAMember)
{
    Start();
    auto create = std::make_shared<XSMtaskCreateSession>();
    create->user = First();
    auto stranger = std::make_shared<OnlineSession>(*Own("other", "99", 2));
    create->session = stranger;
    create->requestId = XSM_NextRequestId();
    create->state.store(XSMtaskCreateSession::SetHost);
    XSM_AddTask(create);
    Settle(5);
    EXPECT_EQ(create->state.load(), XSMtaskCreateSession::SetHost);
    EXPECT_FALSE(create->busy.load());

    Sim().HoldCompletions(true);
    create->session = Own("other", "11", 2);
    Tick();
    EXPECT_TRUE(create->busy.load()) << "the host write is out";
    create->Stop();
    Sync();
    EXPECT_TRUE(Sim().ReleaseCompletion());
    Settle(3);
    EXPECT_EQ(console.Count("createsession (XSMTS_CreateSession_SetHost) write session"), 0u);
    EXPECT_TRUE(Tasks().empty());
}

// The runner finds; the other device advertises a session with a free
// place. The match is reported once with the host as owner, the host's
// connection is reported at the wait's first look, and the ticket session
// is gone.
TEST_F(MatchTaskTest, AFinderJoinsAnAdvertisedSessionAndConnectsToItsHost)
{
    Start();
    const std::unique_ptr<OnlineSim> bravo = Device();
    ASSERT_EQ(bravo->HeldUserId(), "12");
    FileTicket(*bravo, "hosted", 1, 2, true);
    std::string shown;
    const auto find = Find(shown);
    ASSERT_NE(find, nullptr);
    shown += Until("findsession (XSMTS_FindSession_Completed): request id 0\n");
    shown += Settle(5);
    for (const char* line :
         {"findsession (XSMTS_FindSession_InitialSession) write succeeded: request id 0\n",
          "findsession (XSMTS_FindSession_CreateMatchTicket) create match ticket succeeded: request id 0\n",
          "found\n",
          "findsession (XSMTS_FindSession_WaitMatchTicketResult) found new session: request id 0, session name "
          "hosted\n",
          "findsession (XSMTS_FindSession_FoundSession) matched session valid: request id 0\n",
          "findsession (XSMTS_FindSession_ProcessUpdatedSession) write session succeeded: request id 0\n",
          "QOS completed\n",
          "findsession (XSMTS_FindSession_SetHost) host found: request id 0, gamertag on host Bravo\n",
          "findsession (XSMTS_FindSession_GetInitialMemberDetails) IsHost=false : request id 0\n",
          "findsession (XSMTS_FindSession_GetInitialMemberDetails) received host connection : request id 0\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    EXPECT_EQ(Sim().Sessions().LastTicket().timeout, 600'000'000) << "60 seconds at start";
    EXPECT_EQ(find->requestId, 0);
    EXPECT_EQ(XSM_FindSessionById(0), nullptr) << "the ticket session's record went";
    const std::shared_ptr<XSMsession> matched = XSM_FindSessionById(1);
    ASSERT_NE(matched, nullptr);
    EXPECT_EQ(matched->session->reference.sessionName, "hosted");
    EXPECT_NE(Events(shown).find(Event({{"id", "3002"},
                                {"status", "session_find_results"},
                                {"num_results", "1"},
                                {"sessionId0", "1"},
                                {"requestid", "0"},
                                {"error", "0"},
                                {"sessionOwner0", UserText(12)}})),
              std::string::npos)
        << shown;
    EXPECT_EQ(console.Count("session_find_results"), 1u);
    const std::string joined =
        Event({{"id", "3002"}, {"status", "session_player_joined"}, {"sessionid", "1"}, {"requestid", "0"},
               {"error", "0"}, {"userid", UserText(12)}}) +
        Event({{"id", "3002"}, {"status", "connection_info"}, {"sessionid", "1"}, {"requestid", "0"}, {"error", "0"},
               {"userid", UserText(12)}, {"address", "127.0.0.1"}, {"port", "12345"}});
    EXPECT_NE(Events(shown).find(joined), std::string::npos) << shown;
    EXPECT_EQ(console.Count("Wait for host connection timed out"), 0u);
    EXPECT_TRUE(Tasks().empty()) << "a member advertises nothing";
}

// Two finders meet in a session the service makes: after its
// initialization the runner's device, the only one electing, becomes host,
// reports itself as owner, connects to the other member and advertises.
TEST_F(MatchTaskTest, TwoFindersMeetAndTheRunnerIsElected)
{
    Start();
    Press(1);
    EXPECT_EQ(g_XboxLiveFindTimeout.seconds, 10);
    const std::unique_ptr<OnlineSim> bravo = Device();
    FileTicket(*bravo, "bravo-ticket", 2, 1, false);
    std::string shown;
    ASSERT_NE(Find(shown), nullptr);
    shown += Until("findsession (XSMTS_FindSession_ProcessUpdatedSession) write session succeeded");
    EXPECT_EQ(Sim().Sessions().LastTicket().timeout, 100'000'000);
    EXPECT_EQ(console.Count("QOS completed\n"), 0u) << "the other finder has not joined";
    // The other finder joins the made session.
    OnlineSessionPtr made;
    ASSERT_EQ(bravo->Sessions().Read({"12", "Bravo"}, Ref("match-1"), &made), 0);
    ASSERT_NE(made, nullptr);
    OnlineSession joining = *made;
    joining.members.push_back({"12", "", "", ""});
    joining.currentUser = static_cast<int32_t>(joining.members.size() - 1);
    OnlineSessionPtr written;
    ASSERT_EQ(bravo->Sessions().Write({"12", "Bravo"}, joining, OnlineSessionWriteMode::CreateOrUpdate, &written), 0);
    shown += Until("findsession (XSMTS_FindSession_Completed): request id 0\n");
    shown += Settle(5);
    for (const char* line : {"QOS completed\n",
                             "findsession (XSMTS_FindSession_SetHost) write session succeeded: request id 0\n",
                             "findsession (XSMTS_FindSession_GetInitialMemberDetails) IsHost=true : request id 0\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    EXPECT_NE(Events(shown).find(Event({{"id", "3002"},
                                {"status", "session_find_results"},
                                {"num_results", "1"},
                                {"sessionId0", "1"},
                                {"requestid", "0"},
                                {"error", "0"},
                                {"sessionOwner0", UserText(11)}})),
              std::string::npos)
        << shown;
    EXPECT_NE(Events(shown).find(Event({{"id", "3002"}, {"status", "session_player_joined"}, {"sessionid", "1"},
                                {"requestid", "0"}, {"error", "0"}, {"userid", UserText(12)}})),
              std::string::npos)
        << shown;
    const auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u) << "the host advertises the session";
    EXPECT_EQ(tasks[0]->kind, XSMTK_AdvertiseSession);
}

// What the matchmaking status of the ticket session tells the finder.
TEST_F(MatchTaskTest, TheTicketStatusDecidesTheFindersNextStep)
{
    Start();
    std::string shown;
    OnlineSessionReference ticketReference;
    const auto find = Find(shown, &ticketReference);
    ASSERT_NE(find, nullptr);
    shown += UntilNew(shown, "create match ticket succeeded: request id 0\n");
    ASSERT_EQ(Sim().Sessions().ScriptMatchmaking(ticketReference, 2), 0);
    // The task has seen the search (the filing's own change, or this one).
    auto status = [&find] {
        XSM_LockGuard guard;
        return find->session->matchmakingStatus;
    };
    for (int i = 0; i < 3000 && status() != 2; ++i) shown += Settle(1);
    shown += Settle();
    EXPECT_EQ(status(), 2);
    EXPECT_EQ(find->state.load(), XSMtaskFindSession::WaitMatchTicketResult);
    ASSERT_EQ(Sim().Sessions().ScriptMatchmaking(ticketReference, 1), 0);
    shown += Until("none\n");
    // The new ticket may be answered within the same frame.
    for (int i = 0; i < 3000 && console.Count("create match ticket succeeded: request id 0\n") < 2; ++i)
        shown += Settle(1);
    EXPECT_EQ(console.Count("create match ticket succeeded: request id 0\n"), 2u) << "a new ticket at once";
    ASSERT_EQ(Sim().Sessions().ScriptMatchmaking(ticketReference, 3), 0);
    shown += Until("session_find_results");
    shown += Settle(5);
    EXPECT_NE(shown.find("expired\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("findsession no sessions found: request id 0\n"), std::string::npos) << shown;
    EXPECT_NE(Events(shown).find(Event({{"id", "3002"},
                                {"status", "session_find_results"},
                                {"num_results", "0"},
                                {"requestid", "0"},
                                {"error", "0"}})),
              std::string::npos)
        << shown;
    OnlineSessionPtr ticket;
    ASSERT_EQ(Sim().Sessions().Read({"11", "Alpha"}, ticketReference, &ticket), 0);
    EXPECT_EQ(ticket, nullptr) << "the user left the ticket session (its last member)";
    EXPECT_EQ(XSM_FindSessionById(0), nullptr);
}

// A failure posts the failure report: here the found session cannot be
// fetched.
TEST_F(MatchTaskTest, AFindThatFailsTellsTheGame)
{
    Start();
    std::string shown;
    OnlineSessionReference ticketReference;
    ASSERT_NE(Find(shown, &ticketReference), nullptr);
    UntilNew(shown, "create match ticket succeeded: request id 0\n");
    ASSERT_EQ(Sim().Sessions().ScriptMatchmaking(ticketReference, 4, Ref("nowhere")), 0);
    shown = Until("session_find_results");
    shown += Settle(5);
    EXPECT_NE(shown.find("findsession (XSMTS_FindSession_WaitMatchTicketResult) get session failed: request id 0\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("findsession failed: request id 0\n"), std::string::npos) << shown;
    EXPECT_NE(Events(shown).find(Event({{"id", "3002"},
                                {"status", "session_find_results"},
                                {"num_results", "0"},
                                {"requestid", "0"},
                                {"error", "-1"}})),
              std::string::npos)
        << shown;
}

// Both devices see an empty host token and nominate themselves; the other
// device's write came first, so the runner's fails, it fetches the session
// and follows the host the fresh snapshot names, connecting to it.
TEST_F(MatchTaskTest, TheLoserOfTheElectionFollowsTheWinner)
{
    Start(false);
    const std::unique_ptr<OnlineSim> bravo = Device();
    const OnlineSessionPtr seen = Shared(*bravo, "duel", "");
    // The other device's nomination lands first.
    OnlineSessionPtr written;
    OnlineSession nominated = *seen;
    nominated.hostDeviceToken = bravo->DeviceId();
    ASSERT_EQ(bravo->Sessions().Write({"12", "Bravo"}, nominated, OnlineSessionWriteMode::Synchronized, &written), 0);
    ASSERT_NE(bravo->Sessions().Write({"12", "Bravo"}, nominated, OnlineSessionWriteMode::Synchronized, &written), 0)
        << "a snapshot another write overtook";

    FindAt(seen, XSMtaskFindSession::SetHost);
    std::string shown = Until("findsession (XSMTS_FindSession_Completed): request id 0\n");
    for (const char* line :
         {"findsession (XSMTS_FindSession_SetHost) write session failed: request id 0\n",
          "findsession (XSMTS_FindSession_SetHost) get session succeeded: request id 0, session name duel\n",
          "findsession (XSMTS_FindSession_SetHost) host found: request id 0, gamertag on host Bravo\n",
          "findsession (XSMTS_FindSession_GetInitialMemberDetails) IsHost=false : request id 0\n",
          "findsession (XSMTS_FindSession_GetInitialMemberDetails) received host connection : request id 0\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    shown += Settle(5);
    EXPECT_NE(Events(shown).find(Event({{"id", "3002"},
                                {"status", "session_find_results"},
                                {"num_results", "1"},
                                {"sessionId0", "0"},
                                {"requestid", "0"},
                                {"error", "0"},
                                {"sessionOwner0", UserText(12)}})),
              std::string::npos)
        << shown;
}

// Who may stand in the election: only the first local member of a device,
// and only a device among the candidates (when there are any).
TEST_F(MatchTaskTest, OnlyTheFirstMemberOfACandidateDeviceNominatesItself)
{
    Start(false);
    const std::string device = Sim().DeviceId();
    struct Case {
        const char* name;
        std::vector<OnlineSessionMember> members;
        std::vector<std::string> candidates;
        bool nominates;
    };
    const Case cases[] = {
        {"second local user", {{"13", "a", device, "Charlie"}, {"11", "a", device, "Alpha"}}, {}, false},
        {"not a candidate", {{"11", "a", device, "Alpha"}, {"12", "b", "other", "Bravo"}}, {"other"}, false},
        {"a candidate", {{"12", "b", "other", "Bravo"}, {"11", "a", device, "Alpha"}}, {"other", device}, true},
        {"not a member", {{"12", "b", "other", "Bravo"}}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = std::make_shared<OnlineSession>();
        snapshot->reference = Ref(std::string("vote-") + c.name);
        snapshot->members = c.members;
        snapshot->hostCandidates = c.candidates;
        Sim().HoldCompletions(true);
        const auto task = FindAt(snapshot, XSMtaskFindSession::SetHost);
        Tick();
        Tick();
        EXPECT_EQ(task->busy.load(), c.nominates) << "the nomination's write is out";
        EXPECT_EQ(task->state.load(), XSMtaskFindSession::SetHost);
        task->Stop();
        Sync();
        while (Sim().ReleaseCompletion()) {
        }
        Tick();
    }
}

// The QOS wait moves on once the initialization run ends (episode 0), and
// until then logs the run's stage.
TEST_F(MatchTaskTest, TheQosWaitFollowsTheInitializationRun)
{
    Start();
    const auto task = FindAt(Own("qos", "11", 2), XSMtaskFindSession::QOS);
    task->busy.store(true);
    auto next = [&](int32_t episode, int32_t stage) {
        auto snapshot = std::make_shared<OnlineSession>(*task->session);
        snapshot->initializationEpisode = episode;
        snapshot->initializationStage = stage;
        XSM_OnSessionUpdated(nullptr, snapshot);
    };
    next(1, 3);
    next(1, 3);
    next(1, 4);
    EXPECT_EQ(task->state.load(), XSMtaskFindSession::QOS);
    EXPECT_EQ(console.Count("findsession (XSMTS_FindSession_QOS): request id 0\n"), 3u);
    EXPECT_EQ(console.Count("findsession (XSMTS_FindSession_QOS) initialisation state change: request id 0\n"), 2u)
        << "the second snapshot changed nothing";
    EXPECT_EQ(console.Count("stage Measuring\n"), 1u);
    EXPECT_EQ(console.Count("stage Evaluating\n"), 1u);
    next(0, 1);
    EXPECT_EQ(task->state.load(), XSMtaskFindSession::SetHost);
    EXPECT_FALSE(task->busy.load());
    EXPECT_EQ(console.Count("QOS completed\n"), 1u);
    task->Stop();

    // A wait that began after the run had ended (the snapshot that ended it
    // reached the task while its join was being written) ends at the next
    // snapshot, though nothing changed.
    const auto late = FindAt(Own("late", "11", 2), XSMtaskFindSession::QOS);
    late->busy.store(true);
    ASSERT_EQ(late->session->initializationEpisode, 0);
    XSM_OnSessionUpdated(nullptr, std::make_shared<OnlineSession>(*late->session));
    EXPECT_EQ(late->state.load(), XSMtaskFindSession::SetHost);
    EXPECT_EQ(console.Count("QOS completed\n"), 2u);
    late->Stop();
}

// A host device token that no member holds: no connection is made, the
// wait runs to its time-out, the fetch shows the host gone, and the task
// goes back to the election without reporting the match again.
TEST_F(MatchTaskTest, AMemberWhoseHostIsMissingGoesBackToTheElection)
{
    Start(false);
    const std::unique_ptr<OnlineSim> bravo = Device();
    const OnlineSessionPtr session = Shared(*bravo, "orphan", "gone");
    const auto task = FindAt(session, XSMtaskFindSession::ReportMatchSetup);
    std::string shown = Until("host has left session");
    task->Stop();
    shown += Settle(3);
    for (const char* line :
         {"findsession (XSMTS_FindSession_GetInitialMemberDetails) IsHost=false : request id 0\n",
          "findsession (XSMTS_FindSession_GetInitialMemberDetails) Wait for host connection timed out : request id 0\n",
          "findsession (XSMTS_FindSession_GetInitialMemberDetails) get session succeeded: request id 0, session name "
          "orphan\n",
          "findsession (XSMTS_FindSession_GetInitialMemberDetails) host has left session : request id 0\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    EXPECT_TRUE(task->matchReported.load());
    EXPECT_EQ(console.Count("received host connection"), 0u);
    EXPECT_EQ(console.Count("num_results") + console.Count("session_find_results"), 1u) << "reported once";
}

// The advertise task of a full session waits; a snapshot with a free place
// sends it back to filing tickets.
TEST_F(MatchTaskTest, AFullSessionIsAdvertisedAgainOnceAPlaceFrees)
{
    Start();
    OnlineSessionPtr written;
    ASSERT_EQ(Sim().Sessions().Write({"11", "Alpha"}, *Own("full", "11", 1), OnlineSessionWriteMode::CreateOrUpdate,
                                     &written),
              0);
    XSM_AddSession(written, SecureDeviceAssociationTemplate::GetTemplateByName("GameTraffic"), "hopper", "");
    auto advertise = std::make_shared<XSMtaskAdvertiseSession>();
    advertise->user = First();
    advertise->session = written;
    advertise->hopperName = "hopper";
    advertise->requestId = XSM_NextRequestId();
    advertise->state.store(XSMtaskAdvertiseSession::CreateMatchTicket);
    XSM_AddTask(advertise);
    Until("create match ticket succeeded: request id 0\n");
    ASSERT_EQ(Sim().Sessions().ScriptMatchmaking(Ref("full"), 4, Ref("full")), 0);
    for (int i = 0; i < 3000 && advertise->state.load() != XSMtaskAdvertiseSession::SessionFull; ++i) {
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(advertise->state.load(), XSMtaskAdvertiseSession::SessionFull);
    Settle(3);
    EXPECT_EQ(advertise->state.load(), XSMtaskAdvertiseSession::SessionFull) << "no place is free";
    // A snapshot without a status change in the wait state is not kept.
    auto empty = std::make_shared<OnlineSession>(*advertise->session);
    empty->members.clear();
    empty->currentUser = -1;
    XSM_OnSessionUpdated(nullptr, empty);
    Tick();
    EXPECT_NE(advertise->state.load(), XSMtaskAdvertiseSession::SessionFull);
    Until("create match ticket succeeded: request id 0\n");
    advertise->Stop();
}

// A create task whose first write fails reports the session destroyed and
// ends it; so does a find task whose ticket session cannot be written.
TEST_F(MatchTaskTest, AFailedFirstWriteDestroysTheSession)
{
    Start();
    // A store the service cannot read (a folder in its place) fails every
    // write.
    std::filesystem::remove(Sim().Sessions().Path());
    std::filesystem::create_directories(Sim().Sessions().Path());
    const OnlineSessionPtr own = Own("doomed", "11", 2);
    ASSERT_EQ(XSM_AddSession(own, SecureDeviceAssociationTemplate::GetTemplateByName("GameTraffic"), "", ""), 0);
    auto create = std::make_shared<XSMtaskCreateSession>();
    create->user = First();
    create->session = own;
    create->requestId = XSM_NextRequestId();
    create->state.store(XSMtaskCreateSession::InitialSession);
    XSM_AddTask(create);
    std::string shown = Until("session_destroyed");
    shown += Settle(3);
    EXPECT_NE(shown.find("createsession (XSMTS_CreateSession_InitialSession) write failed: request id 0\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(Events(shown).find(Event({{"id", "3002"}, {"status", "session_destroyed"}, {"sessionid", "0"},
                                {"requestid", "0"}, {"error", "0"}})),
              std::string::npos)
        << shown;
    EXPECT_EQ(XSM_FindSessionById(0), nullptr) << "the session ended";

    shown.clear();
    ASSERT_NE(Find(shown), nullptr);
    shown += Until("findsession (XSMTS_FindSession_FailureToWrite): request id 1\n");
    shown += Settle(3);
    EXPECT_NE(shown.find("findsession (XSMTS_FindSession_InitialSession) write failed: request id 1\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(console.Count("session_destroyed"), 2u);
    EXPECT_TRUE(Tasks().empty());
}

// A host alone in its session: the member-connection wait has nobody to
// wait for, the task completes after its first cycle and the session is
// advertised under the same request id.
TEST_F(MatchTaskTest, AHostAloneCompletesAndAdvertises)
{
    Start(false);
    OnlineSession view = *Own("alone", "11", 4);
    view.hostDeviceToken = Sim().DeviceId();
    OnlineSessionPtr written;
    ASSERT_EQ(Sim().Sessions().Write({"11", "Alpha"}, view, OnlineSessionWriteMode::CreateOrUpdate, &written), 0);
    XSM_AddSession(written, SecureDeviceAssociationTemplate::GetTemplateByName("GameTraffic"), "hopper", "");
    const auto task = FindAt(written, XSMtaskFindSession::GetInitialMemberDetails);
    std::string shown = Until("findsession (XSMTS_FindSession_Completed): request id 0\n");
    EXPECT_NE(shown.find("findsession (XSMTS_FindSession_GetInitialMemberDetails) IsHost=true : request id 0\n"),
              std::string::npos)
        << shown;
    Tick();
    const auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->kind, XSMTK_AdvertiseSession);
    EXPECT_EQ(tasks[0]->requestId, 0);
    tasks[0]->Stop();
}

// The ticket session ends once the match is taken: its record goes and the
// other tasks on it stop.
TEST_F(MatchTaskTest, TheTicketSessionEndsWithTheMatch)
{
    Start();
    const std::unique_ptr<OnlineSim> bravo = Device();
    std::string shown;
    const auto find = Find(shown);
    ASSERT_NE(find, nullptr);
    auto other = std::make_shared<XSMtaskCreateSession>();
    other->user = First();
    {
        // The find's first write may be answered meanwhile.
        XSM_LockGuard guard;
        other->session = find->session;
    }
    other->requestId = XSM_NextRequestId();
    other->state.store(XSMtaskCreateSession::SetHost);
    other->busy.store(true);
    XSM_AddTask(other);
    UntilNew(shown, "create match ticket succeeded: request id 0\n");
    FileTicket(*bravo, "hosted", 1, 2, true);
    Until("findsession (XSMTS_FindSession_FoundSession) matched session valid: request id 0\n");
    EXPECT_EQ(other->state.load(), -1);
    EXPECT_EQ(XSM_FindSessionById(0), nullptr);
    EXPECT_EQ(find->requestId, 0);
    Until("findsession (XSMTS_FindSession_Completed): request id 0\n");
}

} // namespace
} // namespace session_match_tasks_test
