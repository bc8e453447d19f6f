// The simulated online service: its configuration, held completions, the
// state it keeps between runs and shares between processes, contexts and
// ids.

#include "platform/online/sim/online_sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/storage_sandbox.h"

namespace online_sim_test {

namespace {

// One id is given as text and one as a number, and both need more than 32 bits. The first user
// starts signed out and can sign in silently; the second starts signed in, while a sign-in of its
// own would fail.
constexpr const char* kTwoUsers =
    R"({"users": [{"id": "2533274790395904", "gamertag": "Player#One", "silentSignIn": "success"},
                  {"id": 2533274790395905, "gamertag": "Player Two", "signedIn": true, "signIn": "failure"}]})";

class OnlineSimTest : public ::testing::Test {
protected:
    // Both services of a test get the same folder from here, which is how one run finds the state
    // of another.
    std::string Folder()
    {
        const std::string folder = sandbox.Root() + "/save";
        std::filesystem::create_directories(folder);
        return folder;
    }
    StorageSandbox sandbox;
};

TEST(OnlineSimConfig, ReadsUsersAndRefusesWhatIsNotAConfiguration)
{
    std::vector<OnlineSimUserConfig> users;
    std::string error;
    ASSERT_TRUE(OnlineSim_ParseConfig(kTwoUsers, &users, &error)) << error;
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].id, "2533274790395904");
    EXPECT_EQ(users[0].gamertag, "Player#One");
    // The first user's entry says nothing of "signedIn", and the second's nothing of
    // "silentSignIn": the defaults are signed out and success.
    EXPECT_FALSE(users[0].signedIn);
    EXPECT_EQ(users[1].id, "2533274790395905") << "a whole number reads as its decimal text";
    EXPECT_TRUE(users[1].signedIn);
    EXPECT_EQ(users[1].signIn, OnlineSimOutcome::Failure);
    EXPECT_EQ(users[1].silentSignIn, OnlineSimOutcome::Success);

    // The last column is the number of users left in the list after the refusal. Reading stops at
    // the first bad entry, so the text whose user 1 is bad still leaves user 0. The list is reused
    // from one case to the next, so a 0 also shows that it is emptied first.
    const struct {
        const char* text;
        const char* reason;
        size_t kept;
    } bad[] = {
        {"", "not a JSON text", 0},
        {"{\"users\": [", "not a JSON text", 0},
        {"[1, 2]", "no \"users\" array", 0},
        {"{\"users\": {}}", "no \"users\" array", 0},
        {"{\"users\": [{\"gamertag\": \"x\"}]}", "user 0 has no \"id\"", 0},
        {"{\"users\": [{\"id\": \"1\"}, {\"id\": \"-2\"}]}", "user 1: \"id\" is not a decimal number", 1},
        {"{\"users\": [{\"id\": \"12a\"}]}", "user 0: \"id\" is not a decimal number", 0},
        {"{\"users\": [{\"id\": \"1\", \"signIn\": \"maybe\"}]}",
         "user 0: \"signIn\" is not one of success, failure, noresult, unavailable", 0},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(OnlineSim_ParseConfig(c.text, &users, &error));
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(users.size(), c.kept);
    }
}

TEST_F(OnlineSimTest, HeldSignInCompletesWhenReleasedAndIsRememberedByTheNextRun)
{
    {
        // The block ends this run before the next service is made. While it lived, its user would
        // be held, and the second service would be given the other one.
        OnlineSim sim(kTwoUsers, Folder());
        EXPECT_EQ(sim.HeldUserId(), "2533274790395904");
        const std::shared_ptr<OnlineUser> user = sim.CreateUser();
        EXPECT_FALSE(user->IsSignedIn());
        EXPECT_EQ(user->XboxUserId(), "") << "a user not signed in shows no id";
        sim.HoldCompletions(true);
        std::atomic<int> calls{0};
        OnlineSignInResult seen;
        // The 0 says only that the sign-in has started. Its outcome comes through the callback,
        // and the user stays signed out until the held completion is released.
        ASSERT_EQ(user->SignInSilentlyAsync(nullptr,
                                            [&](const OnlineSignInResult& r) {
                                                seen = r;
                                                ++calls;
                                            }),
                  0);
        EXPECT_EQ(sim.HeldCompletions(), 1u);
        EXPECT_EQ(calls.load(), 0);
        EXPECT_FALSE(user->IsSignedIn());
        ASSERT_TRUE(sim.ReleaseCompletion());
        EXPECT_EQ(calls.load(), 1);
        EXPECT_TRUE(seen.haveResult);
        EXPECT_EQ(seen.status, 0);
        EXPECT_TRUE(user->IsSignedIn());
        EXPECT_EQ(user->XboxUserId(), "2533274790395904");
        EXPECT_EQ(user->Gamertag(), "Player#One");
        EXPECT_FALSE(sim.ReleaseCompletion()) << "nothing more is held";
    }
    // The next run of the game finds its user signed in.
    OnlineSim again(kTwoUsers, Folder());
    // The configuration does not sign this user in, so the answer can only come from the state the
    // first run left in the folder.
    EXPECT_TRUE(again.CreateUser()->IsSignedIn());
    // The state file is written with a space after the colon, and the search needs it.
    EXPECT_NE(StorageSandbox::Read(Folder() + "/onlinesim.json").find("\"signedIn\": true"), std::string::npos);
}

TEST_F(OnlineSimTest, TwoProcessesOfOneGameHoldTwoUsersOnTwoDevices)
{
    OnlineSim first(kTwoUsers, Folder());
    OnlineSim second(kTwoUsers, Folder());
    // The third service has no user left to take, since the configuration lists two and both are
    // held as long as the first two services live.
    OnlineSim third(kTwoUsers, Folder());
    EXPECT_EQ(first.HeldUserId(), "2533274790395904");
    EXPECT_EQ(second.HeldUserId(), "2533274790395905");
    EXPECT_NE(first.DeviceId(), second.DeviceId());
    EXPECT_TRUE(second.CreateUser()->IsSignedIn()) << "the configuration signs the second user in";
    // A third finds every user held: its user never signs in.
    EXPECT_EQ(third.HeldUserId(), "");
    third.HoldCompletions(true);
    // The sign-in still starts and completes as usual; only the user's state tells that it came to
    // nothing.
    ASSERT_EQ(third.CreateUser()->SignInAsync(nullptr, [](const OnlineSignInResult&) {}), 0);
    ASSERT_TRUE(third.ReleaseCompletion());
    EXPECT_FALSE(third.CreateUser()->IsSignedIn());
}

TEST_F(OnlineSimTest, EachOutcomeOfASignIn)
{
    // "unavailable" fails at the start and never calls back. "noresult" starts and calls back, but
    // without a result and with a failing status. "failure" does deliver a result, whose status
    // says that the user cancelled.
    const struct {
        const char* outcome;
        int32_t started;
        bool haveResult;
        int32_t status;
        bool signedIn;
    } cases[] = {
        {"success", 0, true, 0, true},
        {"failure", 0, true, kOnlineUserCanceled, false},
        {"noresult", 0, false, kOnlineFailed, false},
        {"unavailable", kOnlineFailed, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        // Each outcome gets a folder of its own because a sign-in is remembered there: after
        // "success" the same user "7" would otherwise already be signed in for the cases that
        // follow.
        const std::string folder = Folder() + "/" + c.outcome;
        std::filesystem::create_directories(folder);
        OnlineSim sim(std::string("{\"users\": [{\"id\": \"7\", \"signIn\": \"") + c.outcome + "\"}]}", folder);
        sim.HoldCompletions(true);
        bool called = false;
        OnlineSignInResult seen;
        EXPECT_EQ(sim.CreateUser()->SignInAsync(nullptr,
                                                [&](const OnlineSignInResult& r) {
                                                    seen = r;
                                                    called = true;
                                                }),
                  c.started);
        // ReleaseCompletion returns whether anything was held, so for "unavailable" it is false
        // and the callback has not run.
        EXPECT_EQ(sim.ReleaseCompletion(), c.started == 0);
        EXPECT_EQ(called, c.started == 0);
        if (called) {
            EXPECT_EQ(seen.haveResult, c.haveResult);
            EXPECT_EQ(seen.status, c.status);
        }
        EXPECT_EQ(sim.UserSignedIn(), c.signedIn);
    }
}

TEST_F(OnlineSimTest, SignOutNotifiesEveryHandlerUntilItIsRemoved)
{
    OnlineSim sim(kTwoUsers, Folder());
    sim.HoldCompletions(true);
    std::atomic<int> first{0}, second{0};
    const int64_t a = sim.AddSignOutHandler([&] { ++first; });
    sim.AddSignOutHandler([&] { ++second; });
    // The sign-out is held like any completion, and one release tells both handlers. The
    // configured user is not signed in at this point, so the notification does not depend on that.
    sim.SignOut();
    ASSERT_TRUE(sim.ReleaseCompletion());
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 1);
    // The token takes out just its own handler: after the second sign-out the first count stays at
    // 1 while the other reaches 2.
    sim.RemoveSignOutHandler(a);
    sim.SignOut();
    ASSERT_TRUE(sim.ReleaseCompletion());
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 2);
}

// A sign-out written to the shared state while the process runs: the next
// look signs this process's user out and tells the handlers there and then;
// another user's entry, a "signedIn": true, or a file it cannot read sign
// nobody out (the damaged file kept beside, said once).
TEST_F(OnlineSimTest, ASignOutWrittenToTheSharedStateSignsTheUserOut)
{
    const std::string config = R"({"users": [{"id": "11", "gamertag": "A", "signedIn": true}]})";
    std::vector<std::string> said;
    // The lines and the count need no lock or atomic, as the handlers run within the Poll call on
    // this thread.
    OnlineSim sim(config, Folder(), nullptr, [&](const std::string& line) { said.push_back(line); });
    int heard = 0;
    sim.AddSignOutHandler([&] { ++heard; });
    const std::string state = Folder() + "/onlinesim.json";
    // The steps build on each other, with one service throughout. The fourth signs the user out;
    // the fifth says the same with one more space, so the file differs but the handlers must not
    // be told again. The count runs 0, 0, 0, 1, 1.
    struct Step {
        const char* text;
        bool signedIn;
    } const steps[] = {{R"({"users": {"12": {"signedIn": false}}})", true},
                       {R"({"users": {"11": {"signedIn": true}}})", true},
                       {R"({"users": {"11": {"signedIn": fals)", true},
                       {R"({"users": {"11": {"signedIn": false}, "12": {"signedIn": true}}})", false},
                       {R"({"users": {"11": {"signedIn": false}}} )", false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        // Written beside and renamed over the state file, so that the file is replaced in one step
        // and a look never meets a partly written text. The cut-off third text is thus damaged by
        // its content alone.
        StorageSandbox::Write(state + ".new", step.text);
        std::filesystem::rename(state + ".new", state);
        sim.Poll();
        EXPECT_EQ(sim.UserSignedIn(), step.signedIn);
        EXPECT_EQ(heard, step.signedIn ? 0 : 1) << "told once, at the look";
    }
    // Of the five texts only the cut-off one cannot be read, hence a single line.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "onlinesim.json could not be read: kept as onlinesim.json.damaged, a new one started");
}

TEST_F(OnlineSimTest, ContextsOnlyForSignedInUsersAndTheirSwitches)
{
    OnlineSim signedOut(R"({"users": [{"id": "5"}]})", Folder());
    int32_t error = 0;
    EXPECT_EQ(signedOut.CreateContext(signedOut.CreateUser(), &error), nullptr);
    EXPECT_EQ(error, kOnlineNotSignedIn);

    // The error variable still holds the refusal from above, so the 0 checked below shows that a
    // successful call resets it.
    OnlineSim sim(R"({"users": [{"id": "6", "signedIn": true}]})", Folder());
    const auto context = std::dynamic_pointer_cast<OnlineSimContext>(sim.CreateContext(sim.CreateUser(), &error));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(error, 0);
    int changes = 0;
    const int64_t token = context->AddSessionChangedHandler([&](const OnlineSessionChange&) { ++changes; });
    context->SetSessionSubscriptionsEnabled(true);
    context->ActivateRealTimeActivity();
    // The handler runs within this call, so a plain counter is enough and can be read on the next
    // line.
    context->NotifySessionChanged({"session", 1, "", ""});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(context->SessionChangedHandlerCount(), 1u);
    EXPECT_TRUE(context->SessionSubscriptionsEnabled());
    EXPECT_TRUE(context->RealTimeActivityActive());
    context->RemoveSessionChangedHandler(token);
    // The second removal with the same token must do nothing, so a caller need not keep track of
    // whether it has removed its handler.
    context->RemoveSessionChangedHandler(token);
    EXPECT_EQ(context->SessionChangedHandlerCount(), 0u);
}

TEST_F(OnlineSimTest, GuidsAreRandomVersionFourTextsInBraces)
{
    OnlineSim sim("", Folder());
    std::string a, b;
    ASSERT_EQ(sim.NewGuid(&a), 0);
    ASSERT_EQ(sim.NewGuid(&b), 0);
    // The fixed 4 is the version digit of a random GUID, and the digit from 8, 9, A or B carries
    // its variant bits. The form asks for capital letters, and regex_match needs the whole text to
    // fit, so the braces are required and nothing may follow them.
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_NE(a, b);
}

} // namespace

} // namespace online_sim_test
