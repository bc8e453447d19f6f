// The services switched on by the options and the package, and the user
// manager in games the host runs: the silent sign-in and its events, the
// sign-out, the session-change subscription, the refresh after a resume.

#include <gtest/gtest.h>

#include "runner/builtins/online/xbox_live_family.h"
#include "runner/data/async_requests.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/constants.h"
#include "tests/online/online_fixture.h"

namespace user_manager_test {

namespace {

using namespace online_test;

// One row of the switch's table: the text of the option, whether the package files are there, and
// whether the services should then be on.
struct SwitchCase {
    const char* value;
    bool package;
    bool on;
};

// The parameter interface is added to the fixture because TEST_P needs both, and the other tests
// use the fixture without parameters.
class ServicesSwitch : public OnlineGameTest, public ::testing::WithParamInterface<SwitchCase> {};

// Only "XboxLive" exactly 1 with both package files switches the services
// on; off, the family's names answer the "not available" stub, the
// application state still answers, and the constants are there all the same.
// Off, the video names are the device family's other-platform stubs.
TEST_P(ServicesSwitch, DecidesWhatStandsBehindTheNames)
{
    const SwitchCase c = GetParam();
    Package(c.value, c.package);
    const std::string shown =
        Play(OnlineGame(Show(Call("xboxone_get_user_count")) + Show(Call("xboxone_was_terminated")) +
                        Show(Call("xboxone_get_file_error")) +
                        Show(Call("xboxone_check_privilege", {Int(1), Int(2), Int(3)})) +
                        Show(Call("video_open", {Str("intro.mp4")}))));
    const std::string na = "Function not available without Xbox Live\n";
    // On, the five calls answer 1, 0, 0 and 0, and the video call prints its line before its -1.
    // Off, the user count and the privilege check each print the stub's message and then -1, the
    // two application-state calls still answer 0, and the video call gives a bare -1.
    EXPECT_NE(shown.find(c.on ? "1\n0\n0\n0\nvideo open intro.mp4\n-1\n" : na + "-1\n0\n0\n" + na + "-1\n-1\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(XboxLiveEnabled, c.on);
    int32_t id = -1;
    // The two names part here: xboxone_debug is registered only with the services on, while
    // xboxlive_get_user_count is found either way and may stand for the stub.
    EXPECT_EQ(Code_Function_Find("xboxone_debug", &id), c.on);
    EXPECT_TRUE(Code_Function_Find("xboxlive_get_user_count", &id));
    // The configuration id is read in the off cases too, so a filled id does not mean that the
    // services run.
    EXPECT_EQ(XboxLive_ServiceConfigurationId, "hello");
    RValue v = RValue_Undefined();
    ASSERT_TRUE(Code_Constant_Find("MATCHMAKING_INVITE", &v));
    EXPECT_EQ(v.val, 4001.0);
    ASSERT_TRUE(Code_Constant_Find("network_type_xboxone_connection_established", &v));
    EXPECT_EQ(v.val, 32.0);
}

// The second row takes away the package alone and the later ones change the option alone, so each
// condition is seen to be needed by itself. "2" shows that being a number other than zero is not
// enough.
INSTANTIATE_TEST_SUITE_P(Options, ServicesSwitch,
                         ::testing::Values(SwitchCase{"1", true, true}, SwitchCase{"1", false, false},
                                           SwitchCase{"2", true, false}, SwitchCase{"yes", true, false},
                                           SwitchCase{"", true, false}));

using UserManager = OnlineGameTest;

TEST_F(UserManager, AUserSignedInAtTheStartHasOneRecordAndNoEvent)
{
    Package("1", true, R"({"users": [{"id": "42", "gamertag": "Ready", "signedIn": true}]})");
    const std::string shown = Play(OnlineGame(Show(Call("xboxone_user_is_signed_in", {Int(0)})) +
                                              Show(Call("xboxlive_user_is_signing_in")) +
                                              Show(Call("xboxone_get_user_count"))));
    EXPECT_NE(shown.find("1\n0\n1\n"), std::string::npos) << shown;
    // Holds a share of the record, so it stays readable through the checks below.
    const std::shared_ptr<XUMuser> first = First();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->signedIn);
    EXPECT_FALSE(first->signingIn);
    EXPECT_EQ(first->userId, 42u);
    EXPECT_EQ(first->gameDisplayName, "Ready");
    // A silent sign-in would leave a completion waiting here.
    EXPECT_EQ(Sim().HeldCompletions(), 0u) << "no silent sign-in";
    // Gives a stray event two frames in which to show itself before the count is taken.
    Tick(2);
    EXPECT_EQ(console.Count("system\n"), 0u);
}

TEST_F(UserManager, TheSilentSignInSaysHowItEnded)
{
    const struct {
        const char* outcome;
        const char* shown;
        bool signedIn;
        bool signingIn;
    } cases[] = {
        {"success", "Silent Xbox Live sign-in succeeded\nsystem\nuser signed in\n1\n", true, false},
        {"failure", "Silent Xbox Live sign-in failed\nsystem\nuser sign in failed\n0\nundefined\n", false, false},
        // Without a result the record is left signing in, and no event follows.
        {"noresult", "Could not get SignInSilentlyAsync result\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        Again();
        Package("1", true,
                std::string(R"({"users": [{"id": "2533274790395904", "gamertag": "P", "silentSignIn": ")") + c.outcome +
                    "\"}]}");
        // Runs at the start, before the completion is released, so the record is seen halfway: not
        // signed in yet (0) but signing in (1).
        const std::string start = Play(OnlineGame(Show(Call("xboxone_user_is_signed_in", {Int(0)})) +
                                                  Show(Call("xboxlive_user_is_signing_in"))));
        EXPECT_NE(start.find("0\n1\n"), std::string::npos) << start;
        // One completion must be waiting, or Release would have nothing to deliver and the text
        // compared below would come from elsewhere.
        ASSERT_EQ(Sim().HeldCompletions(), 1u);
        const std::string shown = Release();
        // Only the beginning is compared, because a success goes on with the user's text, which is
        // looked for separately.
        EXPECT_EQ(shown.substr(0, std::string(c.shown).size()), c.shown) << shown;
        if (c.signedIn) {
            EXPECT_NE(shown.find(UserText(kFirstId) + "\n"), std::string::npos) << shown;
        }
        EXPECT_EQ(First()->signedIn, c.signedIn);
        EXPECT_EQ(First()->signingIn, c.signingIn);
        // The id is filled in by a successful sign-in. Until then, and after the other two
        // outcomes, it is 0 although the package names the user.
        EXPECT_EQ(First()->userId, c.signedIn ? kFirstId : 0u);
    }
}

TEST_F(UserManager, ASignOutNamesTheFirstRecordAndClearsItsFlag)
{
    Package("1", true, R"({"users": [{"id": "42", "gamertag": "Ready", "signedIn": true}]})");
    Play(OnlineGame(""));
    Sim().SignOut();
    const std::string shown = Release();
    // The event still carries the user's id, 42, although the record's flag is cleared by the same
    // sign-out.
    EXPECT_EQ(shown, "system\nuser signed out\n1\n" + UserText(42) + "\n");
    EXPECT_FALSE(First()->signedIn);

    // With an empty list nothing is posted.
    {
        // The list is swapped for an empty one under the guard, whose scope ends before the
        // handler below is called.
        XUM_UserListGuard guard;
        g_XboxLiveUsers.users = std::make_shared<XUMuserList>();
    }
    // Called directly, since the case wanted is the handler finding no first record to name.
    XUM_OnSignOutCompleted();
    EXPECT_EQ(Frame(), "");

    // A record never filled from a user.
    const XUMuser unfilled;
    EXPECT_EQ(unfilled.gameDisplayName, "None");
    EXPECT_EQ(unfilled.appDisplayName, "None");
    EXPECT_EQ(unfilled.userId, 0u);
}

TEST_F(UserManager, SubscriptionsAreCountedAndTheLastTakesTheHandlerAway)
{
    Package("1", true, R"({"users": [{"id": "42", "signedIn": true}]})");
    Play(OnlineGame(""));
    const std::shared_ptr<XUMuser> user = First();
    user->SubscribeSessionChanges();
    user->SubscribeSessionChanges();
    // The record holds its context by the general type. The cast reaches the simulated one, whose
    // counters the checks read.
    const auto context = std::dynamic_pointer_cast<OnlineSimContext>(user->context);
    ASSERT_NE(context, nullptr);
    // Two subscriptions share one handler. The second call raises the record's count and must not
    // add another, or a session change would be reported twice.
    EXPECT_EQ(context->SessionChangedHandlerCount(), 1u);
    EXPECT_TRUE(context->SessionSubscriptionsEnabled());
    EXPECT_TRUE(context->RealTimeActivityActive());
    user->UnsubscribeSessionChanges();
    // The count went from 2 to 1, so the handler stays for the subscriber that is left.
    EXPECT_EQ(context->SessionChangedHandlerCount(), 1u);
    EXPECT_TRUE(user->subscribed);
    user->UnsubscribeSessionChanges();
    EXPECT_EQ(context->SessionChangedHandlerCount(), 0u);
    EXPECT_FALSE(context->SessionSubscriptionsEnabled());
    EXPECT_FALSE(user->subscribed);
    EXPECT_TRUE(context->RealTimeActivityActive()) << "the real-time activity stays on";
    // One call more than there were subscriptions. The count stops at 0; at -1 the next
    // subscription would bring it to 0 and look like none.
    user->UnsubscribeSessionChanges();
    EXPECT_EQ(user->subscriptionCount, 0);
    EXPECT_EQ(user->GetContext(), context) << "made once a record";
}

TEST_F(UserManager, AResumeReplacesTheRecordAndAKeptOneStaysAsItWas)
{
    Package("1", true, R"({"users": [{"id": "42", "gamertag": "Ready", "signedIn": true}]})");
    Play(OnlineGame(""));
    // Holding the old record keeps its memory in use, so the new one cannot get the same address
    // and the comparison of the two pointers below means something.
    const std::shared_ptr<XUMuser> kept = First();
    // The resume is only requested here. Sync and a frame must follow before the list holds the
    // new record.
    window.RequestResume();
    Sync();
    Tick();
    const std::shared_ptr<XUMuser> now = First();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, kept);
    EXPECT_EQ(now->userId, 42u);
    EXPECT_EQ(kept->gameDisplayName, "Ready");
    // The refreshed user takes the old one's place. A size of 2 would mean it had been added
    // beside it.
    EXPECT_EQ(XUM_GetUserList()->size(), 1u);
}

} // namespace

} // namespace user_manager_test
