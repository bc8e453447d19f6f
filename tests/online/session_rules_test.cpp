// The session manager's own rules, without a game: names, ids, the
// snapshot comparison, the connection registry and the task walk.

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "runner/builtins/online/secure_connections.h"
#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/user_manager.h"
#include "tests/shell/shell_fixture.h"

namespace session_rules_test {

namespace {

using namespace shell_test;

// Builds a snapshot with one member whose address, device token and gamertag all derive from the
// user id: "7" gives "addr-7", "device-7" and "tag-7". Passing "device-7" as host therefore makes
// that member the host, and the default leaves the session without one.
OnlineSessionPtr Session(const std::string& name, const std::string& user, const std::string& host = "")
{
    auto session = std::make_shared<OnlineSession>();
    session->reference = {"scid", "template", name};
    session->members.push_back({user, "addr-" + user, "device-" + user, "tag-" + user});
    // Entry 0 is the member just pushed. Record lookups match on this user too, whereas a snapshot
    // with -1 here is matched by name alone.
    session->currentUser = 0;
    session->hostDeviceToken = host;
    return session;
}

// Sets the name directly, because a template got through GetTemplateByName has an empty one. Each
// call makes a new object, which lets the tests tell matching by template name (sessions) from
// matching by object (connections).
std::shared_ptr<SecureDeviceAssociationTemplate> Template(const std::string& name)
{
    auto made = std::make_shared<SecureDeviceAssociationTemplate>();
    made->name = name;
    return made;
}

// A task kind of the tests' own, made as the matchmaking builtins make
// theirs: given its session, user and request id, then appended.
class StepTask : public XSMtaskBase {
public:
    StepTask() { kind = XSMTK_AdvertiseSession; }
    void Process() override
    {
        // Counted before the callback runs, so a callback can recognise its first step by steps ==
        // 1.
        ++steps;
        if (onStep) onStep(*this);
    }
    // State -1 marks a task as ended: the walk no longer steps it and the next update drops it
    // from the list.
    void Stop() override { state.store(-1); }
    int steps = 0;
    std::function<void(StepTask&)> onStep;
};

// Each call uses up one request id. The caller's pointer keeps the task alive, so its steps and
// state can still be read after the manager has removed it. Without a session, no XSM_EndSession
// call in these tests stops it.
std::shared_ptr<StepTask> AddTask(const OnlineSessionPtr& session = nullptr)
{
    auto task = std::make_shared<StepTask>();
    task->session = session;
    task->requestId = XSM_NextRequestId();
    XSM_AddTask(task);
    return task;
}

size_t TaskCount()
{
    XSM_LockGuard guard;
    return g_XboxLiveSessions.tasks.size();
}

using SessionRules = ShellTest;

// Decoding resumes right after a "%" that is kept. In "%%41" the first "%" is followed by "%4",
// which is not two hexadecimal digits, so it stays; the second begins "%41" and becomes "A",
// giving "%A".
TEST(SessionNames, PercentEscapesDecodeAndOddOnesStay)
{
    // The escape begins after 290 bytes, so a result cut at 255 would lose the final "A" and fail
    // the comparison.
    const std::string longName = std::string(290, 'n') + "%41";
    const struct {
        std::string name;
        std::string decoded;
    } cases[] = {
        {"plain", "plain"},
        {"my%20game", "my game"},
        {"%41%62", "Ab"},
        {"%4a%4A", "JJ"},
        // A "%" without two hexadecimal digits after it stays as it is.
        {"50%", "50%"},
        {"5%2", "5%2"},
        {"%zz1", "%zz1"},
        {"%%41", "%A"},
        {"%2g", "%2g"},
        // Longer names than 255 bytes are decoded whole.
        {longName, std::string(290, 'n') + "A"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(XSM_DecodeName(c.name), c.decoded) << c.name;

    // Both names are decoded before they are compared, and the differing users "1" and "2" play no
    // part.
    EXPECT_TRUE(XSM_SameSessionName(Session("my%20game", "1").get(), Session("my game", "2").get()));
    EXPECT_FALSE(XSM_SameSessionName(Session(std::string(300, 'x') + "a", "1").get(),
                                     Session(std::string(300, 'x') + "b", "1").get()))
        << "names past 255 bytes are compared whole";
    EXPECT_FALSE(XSM_SameSessionName(Session("a", "1").get(), nullptr));
    // A null snapshot and an empty name both read as "None". A real name comes back as stored,
    // with its escapes undecoded.
    EXPECT_EQ(XSM_GetSessionName(nullptr), "None");
    EXPECT_EQ(XSM_GetSessionName(Session("", "1").get()), "None");
    EXPECT_EQ(XSM_GetSessionName(Session("my%20game", "1").get()), "my%20game");
}

TEST_F(SessionRules, RequestAndSessionIds)
{
    EXPECT_EQ(XSM_NextRequestId(), 0);
    EXPECT_EQ(XSM_NextRequestId(), 1);
    // Jumps to the end of the range to reach the wrap: INT_MAX itself is still handed out and the
    // next id is 0, so ids never turn negative.
    g_XboxLiveSessions.nextRequestId = INT_MAX;
    EXPECT_EQ(XSM_NextRequestId(), INT_MAX);
    EXPECT_EQ(XSM_NextRequestId(), 0);

    const auto chat = Template("");
    // A record is identified by its decoded name, its current user and its template's name. The
    // hopper and the attributes are not part of that identity.
    EXPECT_EQ(XSM_AddSession(Session("my game", "7"), chat, "hopper", "attrs"), 0);
    // The same session again (an escaped blank, another template object of
    // the same name): its id, nothing made.
    EXPECT_EQ(XSM_AddSession(Session("my%20game", "7"), Template(""), "other", "other"), 0);
    EXPECT_EQ(g_XboxLiveSessions.sessions.size(), 1u);
    // The repeated call passed "other", but the record keeps what it was first given.
    EXPECT_EQ(g_XboxLiveSessions.sessions[0]->hopperName, "hopper");
    // Another template name, another user: other records.
    EXPECT_EQ(XSM_AddSession(Session("my game", "7"), Template("named"), "", ""), 1);
    EXPECT_EQ(XSM_AddSession(Session("my game", "8"), chat, "", ""), 2);
    EXPECT_EQ(XSM_FindSessionById(1)->associationTemplate->name, "named");
    EXPECT_EQ(XSM_FindSessionById(5), nullptr);

    // The record of a snapshot: same name and, when the snapshot has one,
    // same current user.
    EXPECT_EQ(XSM_FindSessionRecord(Session("my%20game", "8"))->sessionId, 2);
    // With no current user only the name counts. Records 0, 1 and 2 all carry this name, and the
    // first of them is returned.
    auto anyone = std::make_shared<OnlineSession>(*Session("my game", "9"));
    anyone->currentUser = -1;
    EXPECT_EQ(XSM_FindSessionRecord(anyone)->sessionId, 0);
    EXPECT_EQ(XSM_FindSessionRecord(Session("my game", "9")), nullptr);

    // Ids are never reused.
    XSM_RemoveSession(Session("my game", "8"));
    EXPECT_EQ(XSM_FindSessionById(2), nullptr);
    // Two records remain at this point, so an id taken from the list's size would be 2. The
    // counter has already given out 0, 1 and 2, so the new record gets 3.
    EXPECT_EQ(XSM_AddSession(Session("my game", "8"), chat, "", ""), 3);
}

// Being host takes two matches: the user must be a member of the session, and that member's device
// token must equal the session's host token. An empty host token matches nobody, and a null user
// or session gives false.
TEST_F(SessionRules, TheHostIsTheMemberOnTheHostDevice)
{
    auto user = std::make_shared<XUMuser>();
    user->xboxUserId = "7";
    XUM_UserListGuard users;
    EXPECT_FALSE(XSM_UserIsHost(user, Session("s", "7"))) << "a member, but no host device token";
    EXPECT_TRUE(XSM_UserIsHost(user, Session("s", "7", "device-7")));
    EXPECT_FALSE(XSM_UserIsHost(user, Session("s", "7", "device-8")));
    // The token does name a member's device here, but that member is user 8 and the one asked
    // about is 7.
    EXPECT_FALSE(XSM_UserIsHost(user, Session("s", "8", "device-8")));
    EXPECT_FALSE(XSM_UserIsHost(nullptr, Session("s", "7", "device-7")));
    EXPECT_FALSE(XSM_UserIsHost(user, nullptr));
}

// The newer snapshot is the first argument. Members are paired by user id, so a changed address or
// gamertag under the same id raises its own flag and leaves the member list flag clear, while
// "swapped" raises the list flag although both sides have one member.
TEST(SessionCompare, FlagsSayWhatChanged)
{
    const OnlineSessionMember a{"1", "a1", "dA", "A"};
    const OnlineSessionMember b{"2", "b1", "dB", "B"};
    auto with = [](std::vector<OnlineSessionMember> members, const std::string& host = "") {
        OnlineSession s;
        s.members = std::move(members);
        s.hostDeviceToken = host;
        return s;
    };
    const struct {
        const char* what;
        OnlineSession now;
        OnlineSession before;
        uint32_t flags;
    } cases[] = {
        {"alike", with({a, b}), with({a, b}), 0},
        {"joined", with({a, b}), with({a}), kSessionChangeMemberList},
        {"left", with({a}), with({a, b}), kSessionChangeMemberList},
        {"swapped", with({b}), with({a}), kSessionChangeMemberList},
        {"new address", with({a, {"2", "b2", "dB", "B"}}), with({a, b}), kSessionChangeMemberAddress},
        {"new gamertag", with({{"1", "a1", "dA", "A2"}}), with({a}), kSessionChangeMemberProperties},
        {"new host", with({a}, "dA"), with({a}), kSessionChangeHostDeviceToken},
    };
    // Compares the whole flag value, so a case also fails when an additional flag is set.
    for (const auto& c : cases) EXPECT_EQ(OnlineSession_Compare(c.now, c.before), c.flags) << c.what;
}

TEST_F(SessionRules, ConnectionsAreSharedByPeerAndCounted)
{
    // The text handed in does not come back from Text(), which is why the connection made from
    // this address has an empty key further down.
    const auto address = SecureDeviceAddress::FromText("somewhere");
    EXPECT_EQ(address->Text(), "");
    // A template got by name keeps no name; two are two peers.
    const auto peer = SecureDeviceAssociationTemplate::GetTemplateByName("GameChatTraffic");
    const auto other = SecureDeviceAssociationTemplate::GetTemplateByName("GameChatTraffic");
    EXPECT_EQ(peer->name, "");
    EXPECT_NE(peer, other);

    // Before the runner thread sets the connections up there are none.
    EXPECT_EQ(XSM_AcquireConnection(address, peer), nullptr);
    // Creates the list that the checks below dereference, so it has to come before them.
    XSM_InitConnections();

    // An address is needed only to make a new connection. With the list still empty there is none
    // to share, so the result is null; the same call succeeds later, once the peer has one.
    EXPECT_EQ(XSM_AcquireConnection(nullptr, peer), nullptr);
    EXPECT_EQ(XSM_AcquireConnection(address, nullptr), nullptr);
    EXPECT_TRUE(g_XboxLiveConnections.list->empty()) << "nothing made without address or peer";

    const std::shared_ptr<SecureConnection> first = XSM_AcquireConnection(address, peer);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->useCount, 1);
    EXPECT_EQ(first->state.load(), kConnectionConnected);
    EXPECT_EQ(first->key, "");
    ASSERT_NE(first->association, nullptr);
    EXPECT_EQ(first->association->remoteHostName, "127.0.0.1");
    EXPECT_EQ(first->association->remotePort, "12345");
    EXPECT_EQ(first->association->localHostName, "127.0.0.1");
    EXPECT_EQ(first->association->localPort, "12345");

    // The empty key finds the peer's connection: a second holder counts on
    // it, even without an address.
    EXPECT_EQ(XSM_FindConnection("", peer), first);
    EXPECT_EQ(XSM_FindConnection("other key", peer), nullptr);
    EXPECT_EQ(XSM_FindConnection("", other), nullptr);
    EXPECT_EQ(XSM_AcquireConnection(nullptr, peer), first);
    EXPECT_EQ(first->useCount, 2);
    EXPECT_EQ(g_XboxLiveConnections.list->size(), 1u);

    // Releasing for a peer without a connection changes nothing.
    XSM_ReleaseConnection(other);
    EXPECT_EQ(first->useCount, 2);
    // The count goes from 2 to 1, so the connection stays open and listed. The next release takes
    // it to 0, which closes it and removes it from the list.
    XSM_ReleaseConnection(peer);
    EXPECT_EQ(first->state.load(), kConnectionConnected);
    EXPECT_EQ(g_XboxLiveConnections.list->size(), 1u);
    XSM_ReleaseConnection(peer);
    EXPECT_EQ(first->state.load(), kConnectionClosed) << "a holder sees it closed";
    EXPECT_TRUE(g_XboxLiveConnections.list->empty());
    // The peer is no longer in the list, so this release finds nothing and the count stays at 0
    // instead of dropping to -1.
    XSM_ReleaseConnection(peer);
    EXPECT_EQ(first->useCount, 0);

    // Dispose drops the association and the peer, and a second call must do no harm.
    first->Dispose();
    first->Dispose();
    EXPECT_EQ(first->association, nullptr);
    EXPECT_EQ(first->peer, nullptr);
}

TEST_F(SessionRules, TheUpdateStepsLiveTasksOnce)
{
    XSM_Init();
    // Busy: kept, not stepped.
    const auto busy = AddTask();
    // Stands for a task waiting on the service; it stays in the list untouched until Complete is
    // called.
    busy->busy.store(true);
    // Ends itself in its step: stays until the next update.
    const auto ending = AddTask();
    ending->onStep = [](StepTask& task) { task.state.store(-1); };
    // Appends another in its step: the new one is stepped in the same walk.
    std::shared_ptr<StepTask> appended;
    const auto parent = AddTask();
    parent->onStep = [&appended](StepTask& task) {
        // Limited to the first step, as otherwise every update would append one more task and
        // upset the counts below.
        if (task.steps == 1) appended = AddTask();
    };
    // Stopped by the end of its session: never stepped again.
    const auto session = Session("game", "7");
    const auto stopped = AddTask(session);

    XSM_Update();
    EXPECT_EQ(busy->steps, 0);
    EXPECT_EQ(ending->steps, 1);
    EXPECT_EQ(parent->steps, 1);
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(appended->steps, 1);
    EXPECT_EQ(stopped->steps, 1);
    // The five are busy, ending, parent, stopped and the appended one.
    EXPECT_EQ(TaskCount(), 5u) << "the task that ended itself is still there";

    // Decodes to "game" with a trailing blank, which is a different name. "g%61me" below decodes
    // to "game" and does match.
    XSM_EndSession(Session("game%20", "7"));
    EXPECT_EQ(stopped->state.load(), 0) << "another session's end";
    XSM_EndSession(Session("g%61me", "7"));
    EXPECT_EQ(stopped->state.load(), -1);

    XSM_Update();
    EXPECT_EQ(ending->steps, 1);
    EXPECT_EQ(stopped->steps, 1);
    EXPECT_EQ(busy->steps, 0);
    // Ending and stopped were removed by this update, which leaves busy, parent and the appended
    // task.
    EXPECT_EQ(TaskCount(), 3u);

    // The service's completion hands the task back.
    busy->Complete(4);
    XSM_Update();
    // Complete(4) stored the state and cleared the busy mark, so this walk steps the task for the
    // first time. It has no callback, so the state remains 4.
    EXPECT_EQ(busy->steps, 1);
    EXPECT_EQ(busy->state.load(), 4);
}

// Queued changes wait for XSM_Update, which replaces a record's snapshot only if the names match
// and the change number is strictly higher.
TEST_F(SessionRules, AQueuedSnapshotAppliesOnlyWhenNewer)
{
    XSM_Init();
    auto user = std::make_shared<XUMuser>();
    user->xboxUserId = "7";
    const auto first = Session("game", "7");
    XSM_AddSession(first, Template(""), "", "");
    const std::shared_ptr<XSMsession> record = XSM_FindSessionById(0);
    record->changeNumber = 5;
    // Returns the snapshot so that the test can check by pointer which one the record holds.
    auto queue = [&user](uint64_t changeNumber, const std::string& name) {
        auto snapshot = std::make_shared<OnlineSession>(*Session(name, "7"));
        snapshot->changeNumber = changeNumber;
        auto changed = std::make_shared<SessionChangedRecord>();
        changed->user = user;
        changed->reference = snapshot->reference;
        changed->session = snapshot;
        changed->changeNumber = changeNumber;
        XSM_QueueSessionChanged(changed);
        return snapshot;
    };
    // Against the record's 5, an equal number and a lower one are both passed over. The 9 is
    // higher, but its name belongs to no record.
    queue(5, "game");
    queue(3, "game");
    queue(9, "another");
    XSM_Update();
    EXPECT_EQ(record->session, first);
    EXPECT_EQ(record->changeNumber, 5u);
    const auto newer = queue(6, "game");
    XSM_Update();
    EXPECT_EQ(record->session, newer);
    EXPECT_EQ(record->changeNumber, 6u);
    // Entries leave the queue whether or not they were applied.
    EXPECT_TRUE(g_XboxLiveSessions.changedRecords.empty());
}

} // namespace

} // namespace session_rules_test
