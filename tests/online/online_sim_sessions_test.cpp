// The simulated multiplayer service: sessions kept in one file of the save
// area and shared by every device that uses that area, members stamped with
// their device's token and address, change notifications, racing writers,
// and files that are not the store's.

#include "platform/online/sim/online_sim_sessions.h"

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/online/sim/online_sim.h"
#include "tests/online/session_views.h"
#include "tests/support/storage_sandbox.h"

namespace online_sim_sessions_test {

namespace {

using online_test::View;

// The order of the users matters: the first OnlineSim opened over a folder holds "11" and the next
// one "12", which the tests below count on. All three start signed in, so a context can be created
// without a sign-in step first.
constexpr const char* kThreeUsers = R"({"users": [{"id": "11", "gamertag": "Alpha", "signedIn": true},
                  {"id": "12", "gamertag": "Bravo", "signedIn": true},
                  {"id": "13", "gamertag": "Charlie", "signedIn": true}]})";

// Asks the predicate up to 5000 times with a millisecond's sleep between, so a failing wait lasts
// at least five seconds. The predicate is asked once more for the return value, so it must bear
// being called again after it has turned true.
template <typename Predicate>
bool Eventually(Predicate done)
{
    for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// Reads in binary so that the bytes compare exactly with what a test wrote. A file that cannot be
// opened gives an empty text and no exception, so a missing file shows up as a failed comparison.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The devices of the match tickets the store holds, in its order (read
// under the store's lock, which the look for a match after a filing holds
// a moment longer).
std::vector<std::string> TicketDevices(OnlineSim& sim)
{
    std::vector<std::string> devices;
    // Change hands over the parsed store itself, so this look sees the raw "tickets" array, which
    // Read does not give. Setting *changed to false tells the store that the callback edited
    // nothing.
    EXPECT_EQ(sim.Sessions().Change([&](json_object* root, bool* changed) {
        json_object* tickets = nullptr;
        // A store without a "tickets" key leaves the list empty; it is no failure here.
        if (json_object_object_get_ex(root, "tickets", &tickets))
            for (size_t i = 0; i < json_object_array_length(tickets); ++i) {
                json_object* device = nullptr;
                // json-c lends both the ticket and its device string: neither is released here,
                // and the text is copied into a std::string while the tree is still there.
                json_object_object_get_ex(json_object_array_get_idx(tickets, i), "device", &device);
                devices.push_back(json_object_get_string(device));
            }
        *changed = false;
        return 0;
    }),
              0);
    return devices;
}

// Files a ticket of the player for the session in a hopper of its own (so
// that no two tickets match) and waits for the filing's answer.
void FileTicket(OnlineSim& sim, const OnlineSimPlayer& player, const std::string& session, const std::string& hopper)
{
    // Atomic because the answer may come on another thread than the waiting one. The callback
    // refers to this local, so the wait at the end of the function is needed for more than the
    // order of tickets.
    std::atomic<bool> filed{false};
    ASSERT_EQ(sim.Sessions().AttachMatchmaking(player)->CreateMatchTicketAsync(
                  {"scid", "template", session}, "scid", hopper, 600'000'000, 1, "",
                  [&](int32_t error, std::shared_ptr<const OnlineMatchTicketResponse>) {
                      EXPECT_EQ(error, 0);
                      filed = true;
                  }),
              0);
    // A fatal assertion in a helper leaves only the helper, and the calling test goes on. The
    // callers compare the ticket list afterwards, which catches a ticket that was not filed.
    ASSERT_TRUE(Eventually([&] { return filed.load(); }));
}

// Each test gets a fixture object of its own and with it a fresh sandbox. The services a test
// creates are locals of its body, so they are destroyed before the sandbox member is.
class SimSessions : public ::testing::Test {
protected:
    // Gives the same path on each call within a test, which is what makes several services share
    // one store. Creating a folder that exists already does nothing, so it may be called as often
    // as needed.
    std::string Folder()
    {
        const std::string folder = sandbox.Root() + "/save";
        std::filesystem::create_directories(folder);
        return folder;
    }
    StorageSandbox sandbox;
};

TEST_F(SimSessions, OneDevicesWriteIsSeenByTheOtherWithItsOwnStamp)
{
    // A must be constructed before B: each takes the first user not yet held, and the ids "11" and
    // "12" are fixed throughout the test.
    OnlineSim a(kThreeUsers, Folder());
    OnlineSim b(kThreeUsers, Folder());
    ASSERT_EQ(a.HeldUserId(), "11");
    ASSERT_EQ(b.HeldUserId(), "12");
    // The cast gives null for a refused context as well as for one of another type, so the null
    // check below covers both cases for A.
    const auto contextA = std::dynamic_pointer_cast<OnlineSimContext>(a.CreateContext(a.CreateUser(), nullptr));
    const auto contextB = std::dynamic_pointer_cast<OnlineSimContext>(b.CreateContext(b.CreateUser(), nullptr));
    ASSERT_NE(contextA, nullptr);
    ASSERT_NE(contextA->MultiplayerService(), nullptr);
    // Only the counter is atomic. The handler writes the name and the change number before it
    // increments, and the test reads them after it has seen the count, so the increment is what
    // makes the plain variables visible. Moving it up would break that.
    std::atomic<int> heard{0};
    std::string heardName;
    int64_t heardChange = 0;
    contextA->AddSessionChangedHandler([&](const OnlineSessionChange& change) {
        heardName = change.sessionName + "/" + change.templateName + "/" + change.serviceConfigurationId;
        heardChange = change.changeNumber;
        heard.fetch_add(1);
    });
    contextA->SetSessionSubscriptionsEnabled(true);

    // A creates; B joins through its context (a completion on a work item).
    OnlineSessionPtr mine;
    // Written straight to A's store, which answers before it returns; no completion has to be
    // waited for. This is change 1 of the session.
    ASSERT_EQ(a.Sessions().Write({"11", "Alpha"}, View("game", a.DeviceId()), OnlineSessionWriteMode::CreateNew, &mine), 0);
    a.Poll();
    ASSERT_TRUE(Eventually([&] { return heard.load() == 1; })) << "its own write too";
    std::atomic<bool> joined{false};
    OnlineSessionPtr theirs;
    // B passes A's device token in its view, yet the member it becomes must carry B's own token:
    // the stamp comes from the writing device and not from the view.
    ASSERT_EQ(contextB->MultiplayerService()->WriteSessionAsync(View("game", a.DeviceId()),
                                                                OnlineSessionWriteMode::UpdateExisting,
                                                                [&](int32_t error, OnlineSessionPtr session) {
                                                                    EXPECT_EQ(error, 0);
                                                                    theirs = session;
                                                                    joined = true;
                                                                }),
              0);
    ASSERT_TRUE(Eventually([&] { return joined.load(); }));
    // Two looks, but only one change since the last notification: the second look finds nothing
    // newer. The count must therefore stop at 2, and the check after the pause below confirms that
    // it stays there.
    a.Poll();
    a.Poll();
    ASSERT_TRUE(Eventually([&] { return heard.load() == 2; }));
    EXPECT_EQ(heardName, "game/template/scid");
    // The creation was change 1 and B's join change 2; the number belongs to the session and not
    // to the device that hears of it.
    EXPECT_EQ(heardChange, 2);

    // A reads it as it stands: both members, each stamped by its device.
    std::atomic<bool> read{false};
    OnlineSessionPtr now;
    contextA->MultiplayerService()->GetCurrentSessionAsync({"scid", "template", "game"},
                                                          [&](int32_t error, OnlineSessionPtr session) {
                                                              EXPECT_EQ(error, 0);
                                                              now = session;
                                                              read = true;
                                                          });
    ASSERT_TRUE(Eventually([&] { return read.load(); }));
    ASSERT_NE(now, nullptr);
    ASSERT_EQ(now->members.size(), 2u);
    // CurrentUser depends on who asks: the same session gives "11" in A's read and "12" in the
    // result of B's write.
    ASSERT_NE(now->CurrentUser(), nullptr);
    EXPECT_EQ(now->CurrentUser()->xboxUserId, "11");
    const OnlineSessionMember& alpha = now->members[0];
    const OnlineSessionMember& bravo = now->members[1];
    EXPECT_EQ(alpha.gamertag, "Alpha");
    EXPECT_EQ(bravo.gamertag, "Bravo");
    EXPECT_EQ(alpha.deviceToken, a.DeviceId());
    EXPECT_EQ(bravo.deviceToken, b.DeviceId());
    EXPECT_FALSE(alpha.secureDeviceAddress.empty());
    EXPECT_FALSE(bravo.secureDeviceAddress.empty());
    EXPECT_NE(alpha.secureDeviceAddress, bravo.secureDeviceAddress);
    EXPECT_EQ(now->hostDeviceToken, a.DeviceId());
    EXPECT_EQ(now->changeNumber, 2u);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->CurrentUser()->xboxUserId, "12");

    // Nothing changed: no notification.
    a.Poll();
    // A notification that must not come cannot be waited for, so a short fixed pause gives a stray
    // one time to arrive before the count is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(heard.load(), 2);
    // Without subscriptions the change is not told.
    contextA->SetSessionSubscriptionsEnabled(false);
    // B is a member already, so this write updates its entry. It would reach A's handler as a
    // third notification if the subscriptions were still on.
    ASSERT_EQ(b.Sessions().Write({"12", "Bravo"}, View("game", b.DeviceId()), OnlineSessionWriteMode::UpdateExisting, &theirs), 0);
    a.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(heard.load(), 2);
}

TEST_F(SimSessions, WriteModesAndTheLastMemberEndingTheSession)
{
    OnlineSim a(kThreeUsers, Folder());
    OnlineSimSessions& store = a.Sessions();
    const OnlineSimPlayer alpha{"11", "Alpha"};
    const OnlineSimPlayer bravo{"12", "Bravo"};
    OnlineSessionPtr result;
    // UpdateExisting needs a session that is there and CreateNew refuses one that is, while
    // CreateOrUpdate takes either. The order of these calls sets up each case: nothing exists yet
    // here, and the next line creates "s".
    EXPECT_NE(store.Write(alpha, View("s", ""), OnlineSessionWriteMode::UpdateExisting, &result), 0);
    EXPECT_EQ(store.Write(alpha, View("s", ""), OnlineSessionWriteMode::CreateOrUpdate, &result), 0);
    EXPECT_NE(store.Write(bravo, View("s", ""), OnlineSessionWriteMode::CreateNew, &result), 0);
    EXPECT_EQ(store.Write(bravo, View("s", "x"), OnlineSessionWriteMode::UpdateExisting, &result), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->members.size(), 2u);
    EXPECT_EQ(result->CurrentUser()->xboxUserId, "12");
    // Another template is another session.
    EXPECT_EQ(store.Read(alpha, {"scid", "other", "s"}, &result), 0);
    EXPECT_EQ(result, nullptr);
    // With false as its third argument the view takes the writer out instead of adding it. Bravo
    // remains, so the session goes on and comes back without a current user.
    EXPECT_EQ(store.Write(alpha, View("s", "x", false), OnlineSessionWriteMode::UpdateExisting, &result), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->CurrentUser(), nullptr) << "alpha left";
    // The write succeeds although it gives no session: with Bravo gone nobody is left, and the
    // null result is how the caller learns that the session has ended.
    EXPECT_EQ(store.Write(bravo, View("s", "x", false), OnlineSessionWriteMode::UpdateExisting, &result), 0);
    EXPECT_EQ(result, nullptr) << "the last member ended it";
    EXPECT_EQ(store.Read(alpha, {"scid", "template", "s"}, &result), 0);
    EXPECT_EQ(result, nullptr);
    // CreateOrUpdate would create the session for a real player, so the refusal can only come from
    // the empty user id.
    EXPECT_NE(store.Write({"", ""}, View("s", ""), OnlineSessionWriteMode::CreateOrUpdate, &result), 0)
        << "no user, no write";
}

// Writers on as many devices, each with its own descriptor of the lock, as
// processes would be: every write counts and the file is always whole.
TEST_F(SimSessions, RacingWritersLoseNothing)
{
    constexpr int kWriters = 4;
    constexpr int kWrites = 25;
    // The function given to each store runs its work at once on the calling thread, so nothing is
    // queued and the threads below are the only source of concurrency.
    std::vector<std::unique_ptr<OnlineSimSessions>> devices;
    for (int d = 0; d < kWriters; ++d)
        devices.push_back(std::make_unique<OnlineSimSessions>(
            Folder(), "device" + std::to_string(d), [](std::function<void()> work, bool) { work(); }));
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    // Reads through device 0 while writer 0 uses that same object, so calls within one store race
    // as well as those between stores. A read that met a half-written file would count as a
    // failure.
    std::thread reader([&] {
        OnlineSessionPtr seen;
        while (!stop.load())
            if (devices[0]->Read({"r", ""}, {"scid", "template", "race"}, &seen) != 0) failures.fetch_add(1);
    });
    std::vector<std::thread> writers;
    for (int d = 0; d < kWriters; ++d) {
        // The index is captured by value because the loop changes it while the threads run.
        // Everything else is captured by reference and outlives the joins.
        writers.emplace_back([&, d] {
            const OnlineSimPlayer player{std::to_string(100 + d), "P" + std::to_string(d)};
            OnlineSessionPtr result;
            for (int i = 0; i < kWrites; ++i)
                if (devices[static_cast<size_t>(d)]->Write(player, View("race", "device" + std::to_string(d)),
                                                           OnlineSessionWriteMode::CreateOrUpdate, &result) != 0)
                    failures.fetch_add(1);
        });
    }
    // The writers are joined before the reader is told to stop, so that reads overlap the writing
    // to its end.
    for (std::thread& writer : writers) writer.join();
    stop = true;
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    OnlineSessionPtr last;
    ASSERT_EQ(devices[1]->Read({"101", ""}, {"scid", "template", "race"}, &last), 0);
    ASSERT_NE(last, nullptr);
    // Each successful write raises the number by one: 4 writers with 25 writes each give 100. A
    // write that overwrote another's result would leave it lower.
    EXPECT_EQ(last->changeNumber, static_cast<uint64_t>(kWriters * kWrites));
    ASSERT_EQ(last->members.size(), static_cast<size_t>(kWriters));
    EXPECT_EQ(last->CurrentUser()->xboxUserId, "101");
    // The members' order depends on which thread came first, so each is checked by its id: "102"
    // less 100 is 2, and its token must be "device2".
    for (const OnlineSessionMember& member : last->members)
        EXPECT_EQ(member.deviceToken, "device" + std::to_string(std::stoi(member.xboxUserId) - 100));
    // The store's own counter stands at 100 too, since this race is all that was written to the
    // folder. The search relies on the file having no space after the colon.
    EXPECT_NE(ReadAll(devices[0]->Path()).find("\"counter\":100"), std::string::npos);
}

// A writer process: joins the session many times over as the user the
// environment names (run by the test below, skipped otherwise).
TEST(SimSessionsChild, DISABLED_WritesAsAnotherProcess)
{
    const char* folder = std::getenv("ONLINESIM_TEST_FOLDER");
    const char* user = std::getenv("ONLINESIM_TEST_USER");
    // A skipped test counts as a success for the exit status too, so the parent cannot tell a
    // skipped child by that alone; the change number it checks at the end can.
    if (folder == nullptr || user == nullptr) GTEST_SKIP() << "run by RacingProcessesLoseNothing";
    OnlineSimSessions device(folder, std::string("device-") + user, [](std::function<void()> work, bool) { work(); });
    OnlineSessionPtr result;
    // The 25 here must agree with the parent, which expects 3 times 25 changes. A refused write
    // ends the test, and the parent sees it in the exit status.
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(device.Write({user, user}, View("race", ""), OnlineSessionWriteMode::CreateOrUpdate, &result), 0);
}

// Two more processes of the test program write beside this one; every
// write counts, each member carries its own process's address, and this
// device hears of their writes.
TEST_F(SimSessions, RacingProcessesLoseNothing)
{
    OnlineSim a(kThreeUsers, Folder());
    const auto context = std::dynamic_pointer_cast<OnlineSimContext>(a.CreateContext(a.CreateUser(), nullptr));
    std::atomic<int> heard{0};
    context->AddSessionChangedHandler([&](const OnlineSessionChange&) { heard.fetch_add(1); });
    // Enabled before the children start, so that their writes fall within the time this context
    // listens.
    context->SetSessionSubscriptionsEnabled(true);
    std::vector<pid_t> children;
    for (const char* user : {"21", "22"}) {
        std::vector<std::string> environment;
        // posix_spawn replaces the whole environment with the one it is given, so the present
        // entries are copied first and the two test variables added to them.
        for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
        environment.push_back("ONLINESIM_TEST_FOLDER=" + Folder());
        environment.push_back(std::string("ONLINESIM_TEST_USER=") + user);
        std::vector<char*> envp;
        // The pointers are taken only once the vector is complete: adding another string could
        // move the earlier ones and leave the pointers dangling. The null after the last entry
        // ends the list.
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        // On Linux this path names the running program, so the child is the same test binary
        // whatever it is called or wherever it was started. The filter then narrows it to the one
        // writer test, which is disabled and needs the second flag to run.
        std::string program = "/proc/self/exe";
        std::string filter = "--gtest_filter=SimSessionsChild.DISABLED_WritesAsAnotherProcess";
        std::string disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};
        pid_t child = 0;
        // posix_spawn returns its error number directly and does not report through errno, so
        // comparing with 0 is the whole check.
        ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        children.push_back(child);
    }
    OnlineSessionPtr result;
    // This process writes before it waits for the children, so that the three can meet at the
    // lock.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(a.Sessions().Write({"11", "Alpha"}, View("race", ""), OnlineSessionWriteMode::CreateOrUpdate, &result), 0);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit code means something only for a process that exited by itself, hence the order
        // of the two tests. A child killed by a signal fails at the first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ASSERT_EQ(a.Sessions().Read({"11", ""}, {"scid", "template", "race"}, &result), 0);
    ASSERT_NE(result, nullptr);
    // Two children and this process with 25 writes each make 75; "21", "22" and "11" make the
    // three members.
    EXPECT_EQ(result->changeNumber, 75u);
    ASSERT_EQ(result->members.size(), 3u);
    std::vector<std::string> addresses;
    for (const OnlineSessionMember& member : result->members) {
        EXPECT_FALSE(member.secureDeviceAddress.empty());
        // Each address is compared with those before it, which covers each pair: none for the
        // first member, one for the second, two for the third.
        for (const std::string& other : addresses) EXPECT_NE(member.secureDeviceAddress, other);
        addresses.push_back(member.secureDeviceAddress);
    }
    a.Poll();
    // One notification for 75 changes: this device looked at the store only once, after the last
    // write, and a look tells of a session's newest state and not of each step towards it.
    EXPECT_TRUE(Eventually([&] { return heard.load() == 1; }));
}

// A file that is not the store's is kept beside as
// "onlinesim-sessions.json.damaged" (the next free name when that one is
// taken), said through the log, and a new store begins at once; a file of a
// newer format, or one that cannot be read, fails every call and stays as
// it was.
TEST_F(SimSessions, ADamagedFileIsSetAsideAndANewStoreBegins)
{
    // Guards the lines, since the log function may be called from another thread than the one that
    // checks them.
    std::mutex mutex;
    std::vector<std::string> said;
    OnlineSim a(kThreeUsers, Folder(), nullptr, [&](const std::string& line) {
        std::lock_guard<std::mutex> guard(mutex);
        said.push_back(line);
    });
    OnlineSimSessions& store = a.Sessions();
    // Three kinds of damage: text that is no JSON, JSON of the wrong shape (a negative counter, a
    // number for a name, a member with fields missing, an array at the top), and a whole JSON
    // value with bytes after it. The last kind would pass a parser that stops at the end of the
    // first value. In the "\x01" text the escape ends at the "g", which is no hexadecimal digit.
    const std::string damaged[] = {
        "{not json",
        R"({"format": 1, "counter": -4, "sessions": []})",
        R"({"format": 1, "counter": 0, "sessions": [{"name": 4}]})",
        R"({"format": 1, "counter": 0, "sessions": [{"scid": "", "template": "", "name": "n",
             "changeNumber": 1, "hostDeviceToken": "", "members": [{"xuid": "1"}]}]})",
        R"([1, 2])",
        "{\"format\": 1}\x01garbage",
        R"({"format": 1, "counter": 0, "sessions": []}trailing)"};
    for (size_t i = 0; i < std::size(damaged); ++i) {
        const std::string& text = damaged[i];
        SCOPED_TRACE(text);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the store looks at the file. Opening it also discards the healthy store that the
        // round before left.
        std::ofstream(store.Path(), std::ios::binary) << text;
        OnlineSessionPtr result;
        // Every call meets it: a look at the store as well as a write.
        if (i % 2 == 0) a.Poll();
        // In the even rounds Poll has already set the file aside, and in the odd ones this write
        // does it. Either way the write must succeed, and the round adds exactly one line to the
        // log.
        EXPECT_EQ(store.Write({"11", "Alpha"}, View("s", ""), OnlineSessionWriteMode::CreateOrUpdate, &result), 0);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->members.size(), 1u) << "a new store";
        // Files set aside earlier are still there, so the names count up with the rounds:
        // ".damaged" for round 0, ".damaged.1" for round 1, up to ".damaged.6" for the seventh
        // text.
        const std::string aside = i == 0 ? ".damaged" : ".damaged." + std::to_string(i);
        EXPECT_EQ(ReadAll(store.Path() + aside), text);
        std::lock_guard<std::mutex> guard(mutex);
        ASSERT_EQ(said.size(), i + 1);
        EXPECT_EQ(said[i], "onlinesim-sessions.json could not be read: kept as onlinesim-sessions.json" + aside +
                               ", a new one started");
    }
    OnlineSessionPtr result;
    const std::string newer = R"({"format": 2, "counter": 0, "sessions": []})";
    std::ofstream(store.Path(), std::ios::binary) << newer;
    // Two rounds of a write, a read and a look make six meetings with the newer file. Only one
    // line may come of them: seven damaged texts and this one make eight in all.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(store.Write({"11", "Alpha"}, View("s", ""), OnlineSessionWriteMode::CreateOrUpdate, &result), 0);
        EXPECT_NE(store.Read({"11", "Alpha"}, {"scid", "template", "s"}, &result), 0);
        a.Poll();
    }
    EXPECT_EQ(ReadAll(store.Path()), newer);
    {
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_EQ(said.back(), "onlinesim-sessions.json is of a newer format: sessions are not available");
        EXPECT_EQ(said.size(), std::size(damaged) + 1) << "said once";
    }
    // A folder in its place cannot be read: nothing is set aside.
    std::filesystem::remove(store.Path());
    std::filesystem::create_directories(store.Path());
    EXPECT_NE(store.Write({"11", "Alpha"}, View("s", ""), OnlineSessionWriteMode::CreateOrUpdate, &result), 0);
    EXPECT_TRUE(std::filesystem::is_directory(store.Path()));
    // The same store object works again as soon as the obstacle is gone, so a failed read is not
    // remembered against later calls.
    std::filesystem::remove(store.Path());
    EXPECT_EQ(store.Write({"11", "Alpha"}, View("s", ""), OnlineSessionWriteMode::CreateOrUpdate, &result), 0);
}

// A session takes its template's maximum of members (8 for a template the
// configuration does not list); a join past it is refused, a member's own
// writes are not joins, and a place an initialization run keeps for a user
// is that user's.
TEST_F(SimSessions, ASessionTakesItsTemplatesMaximum)
{
    OnlineSimSettings settings;
    std::string error;
    ASSERT_TRUE(OnlineSim_ParseSettings(R"({"sessionTemplates": {"duo": {"maxMembers": 2}}, "deviceCheckSeconds": 0.5,
                                           "qosTimeoutSeconds": 3})",
                                        &settings, &error))
        << error;
    EXPECT_EQ(settings.deviceCheckSeconds, 0.5);
    EXPECT_EQ(settings.qosTimeoutSeconds, 3.0);
    // A zero maximum, a list where an object belongs, a negative time and a text for a number.
    // Each is tried on fresh settings, which must still show the defaults, 8 members and 30
    // seconds, after the refusal.
    for (const char* bad : {R"({"sessionTemplates": {"duo": {"maxMembers": 0}}})", R"({"sessionTemplates": [1]})",
                            R"({"deviceCheckSeconds": -1})", R"({"qosTimeoutSeconds": "soon"})"}) {
        OnlineSimSettings kept;
        EXPECT_FALSE(OnlineSim_ParseSettings(bad, &kept, &error)) << bad;
        EXPECT_EQ(kept.defaultMaxMembers, 8);
        EXPECT_EQ(kept.qosTimeoutSeconds, 30.0);
    }
    OnlineSimSessions store(Folder(), "device", [](std::function<void()> work, bool) { work(); }, settings);
    // "duo" is limited to 2 by the settings above; "other" is not listed there and falls back to
    // the default of 8.
    struct Case {
        const char* templateName;
        size_t places;
    } const cases[] = {{"duo", 2}, {"other", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateName);
        OnlineSession view = View(c.templateName, "");
        view.reference.templateName = c.templateName;
        OnlineSessionPtr result;
        // The first write creates the session and the rest join it, as "100" and "101" for "duo"
        // and up to "107" for "other". That fills it exactly, so the next new user is the first to
        // be refused.
        for (size_t i = 0; i < c.places; ++i) {
            const OnlineSimPlayer player{std::to_string(100 + i), "P"};
            ASSERT_EQ(store.Write(player, view, OnlineSessionWriteMode::CreateOrUpdate, &result), 0) << i;
        }
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->maxMembers, static_cast<int32_t>(c.places));
        EXPECT_EQ(store.Write({"999", "Late"}, view, OnlineSessionWriteMode::CreateOrUpdate, &result),
                  kOnlineSessionFull);
        EXPECT_EQ(store.Write({"100", "P"}, view, OnlineSessionWriteMode::CreateOrUpdate, &result), 0)
            << "a member writes its view again";
        EXPECT_EQ(result->members.size(), c.places);
    }
    // One place left, kept for a user the initialization run waits for.
    OnlineSession view = View("kept", "");
    view.reference.templateName = "duo";
    OnlineSessionPtr result;
    ASSERT_EQ(store.Write({"1", "A"}, view, OnlineSessionWriteMode::CreateOrUpdate, &result), 0);
    ASSERT_EQ(store.Change([](json_object* root, bool* changed) {
        json_object* pending = json_object_new_array();
        json_object_array_add(pending, json_object_new_string("2"));
        // Index 2 is the session created just above, after "duo" and "other" at 0 and 1; another
        // case in the table would move it. The add calls take over the new objects, so nothing is
        // released here.
        json_object_object_add(json_object_array_get_idx(json_object_object_get(root, "sessions"), 2), "initPending",
                               pending);
        *changed = true;
        return 0;
    }),
              0);
    // With one member and one kept place the maximum of 2 is reached, so "3" is turned away
    // although only "1" is in. "2" then passes because the kept place is its own.
    EXPECT_EQ(store.Write({"3", "C"}, view, OnlineSessionWriteMode::CreateOrUpdate, &result), kOnlineSessionFull);
    EXPECT_EQ(store.Write({"2", "B"}, view, OnlineSessionWriteMode::CreateOrUpdate, &result), 0);
}

// A device that ends without a word (its object gone, as a killed process's
// lock goes): the next look at the devices takes its members and tickets
// out, the session's members hear of it, and its lock file goes. A device
// that ends normally takes its own out at once.
TEST_F(SimSessions, WhatAnEndedDeviceLeftIsTakenOut)
{
    // The users of the other tests, with a device check every hundredth of a second, so that the
    // polling below soon reaches one.
    OnlineSim a(R"({"users": [{"id": "11", "gamertag": "Alpha", "signedIn": true},
                              {"id": "12", "gamertag": "Bravo", "signedIn": true},
                              {"id": "13", "gamertag": "Charlie", "signedIn": true}],
                    "deviceCheckSeconds": 0.01})",
                Folder());
    const auto context = std::dynamic_pointer_cast<OnlineSimContext>(a.CreateContext(a.CreateUser(), nullptr));
    std::atomic<int> heard{0};
    context->AddSessionChangedHandler([&](const OnlineSessionChange&) { heard.fetch_add(1); });
    context->SetSessionSubscriptionsEnabled(true);
    OnlineSessionPtr result;
    ASSERT_EQ(a.Sessions().Write({"11", "Alpha"}, View("game", a.DeviceId()), OnlineSessionWriteMode::CreateNew, &result),
              0);
    // Declared outside the block because the id is needed after its device has gone, to look for
    // the lock file.
    std::string gone;
    {
        // The closing brace of this block is the event under test: B is destroyed without End
        // having been called, unlike C further down.
        OnlineSim b(kThreeUsers, Folder());
        gone = b.DeviceId();
        ASSERT_EQ(b.Sessions().Write({"12", "Bravo"}, View("game", ""), OnlineSessionWriteMode::UpdateExisting,
                                     &result),
                  0);
        ASSERT_EQ(b.Sessions().Write({"12", "Bravo"}, View("own", ""), OnlineSessionWriteMode::CreateNew, &result), 0);
        ASSERT_TRUE(std::filesystem::exists(Folder() + "/onlinesim-device-" + gone + ".lock"));
        a.Poll();
        // A's own creation and B's join are told as one, since this is A's first look. Bravo's
        // session "own" adds nothing, as Alpha is not in it.
        ASSERT_TRUE(Eventually([&] { return heard.load() == 1; }));
        a.Poll();
        EXPECT_EQ(a.Sessions().Read({"11", "Alpha"}, {"scid", "template", "game"}, &result), 0);
        EXPECT_EQ(result->members.size(), 2u) << "a living device's members stay";
        // Tickets for the session only Bravo is in: Alpha hears nothing of
        // them.
        FileTicket(b, {"12", "Bravo"}, "own", "gone");
        // A's ticket names the same session, but its device lives on. It shows that tickets are
        // taken out by the device that filed them and not by their session.
        FileTicket(a, {"11", "Alpha"}, "own", "stays");
        ASSERT_EQ(TicketDevices(a), (std::vector<std::string>{gone, a.DeviceId()}));
    }
    // The predicate polls by itself because the device check goes by time: a single look might
    // come before the next check is due.
    ASSERT_TRUE(Eventually([&] {
        a.Poll();
        return heard.load() == 2;
    }));
    ASSERT_EQ(a.Sessions().Read({"11", "Alpha"}, {"scid", "template", "game"}, &result), 0);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->members.size(), 1u);
    EXPECT_EQ(result->members[0].xboxUserId, "11");
    // Alpha's creation, Bravo's join and Bravo's removal: taking out an ended device's members
    // counts as a change like any write.
    EXPECT_EQ(result->changeNumber, 3u);
    ASSERT_EQ(a.Sessions().Read({"11", "Alpha"}, {"scid", "template", "own"}, &result), 0);
    EXPECT_EQ(result, nullptr) << "a session nobody is in ends";
    EXPECT_EQ(TicketDevices(a), std::vector<std::string>{a.DeviceId()})
        << "the ended device's ticket goes, a living one's stays";
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/onlinesim-device-" + gone + ".lock"));

    OnlineSim c(kThreeUsers, Folder());
    ASSERT_EQ(c.Sessions().Write({"12", "Bravo"}, View("game", ""), OnlineSessionWriteMode::UpdateExisting, &result), 0);
    FileTicket(c, {"12", "Bravo"}, "game", "third");
    ASSERT_EQ(TicketDevices(a), (std::vector<std::string>{a.DeviceId(), c.DeviceId()}));
    // No poll stands between End and the checks below, so the member and the ticket must be gone
    // from the shared file when End returns.
    c.End();
    ASSERT_EQ(a.Sessions().Read({"11", "Alpha"}, {"scid", "template", "game"}, &result), 0);
    EXPECT_EQ(result->members.size(), 1u) << "ended at once";
    EXPECT_EQ(TicketDevices(a), std::vector<std::string>{a.DeviceId()}) << "its ticket withdrawn at once";
    // Alpha was the last member of "game", so A's own end also ends the session, which C then
    // reads as null.
    a.End();
    ASSERT_EQ(c.Sessions().Read({"12", "Bravo"}, {"scid", "template", "game"}, &result), 0);
    EXPECT_EQ(result, nullptr);
}

// A held write happens when it is released; one dropped with its service
// still answers, with the failure.
TEST_F(SimSessions, HeldWritesWaitAndDroppedOnesFail)
{
    // Outside the block because the dropped call answers while the service is being destroyed,
    // when the locals declared after it are already gone.
    std::atomic<int> failed{0};
    {
        OnlineSim a(kThreeUsers, Folder());
        a.HoldCompletions(true);
        const auto context = a.CreateContext(a.CreateUser(), nullptr);
        std::atomic<bool> done{false};
        context->MultiplayerService()->WriteSessionAsync(View("held", ""), OnlineSessionWriteMode::CreateNew,
                                                         [&](int32_t error, OnlineSessionPtr) {
                                                             EXPECT_EQ(error, 0);
                                                             done = true;
                                                         });
        EXPECT_EQ(a.HeldCompletions(), 1u);
        OnlineSessionPtr result;
        // Read goes straight to the store and is not held, so it shows the shared state while the
        // write is still waiting.
        EXPECT_EQ(a.Sessions().Read({"11", ""}, {"scid", "template", "held"}, &result), 0);
        EXPECT_EQ(result, nullptr) << "not written before its release";
        // Releasing runs the held work before it returns, so the flag can be checked at once
        // without a wait.
        ASSERT_TRUE(a.ReleaseCompletion());
        EXPECT_TRUE(done.load());
        EXPECT_EQ(a.Sessions().Read({"11", ""}, {"scid", "template", "held"}, &result), 0);
        EXPECT_NE(result, nullptr);
        // Left unreleased on purpose: the end of the block drops it with the service, and its
        // callback must still run, with an error and no session. The session does exist, so the
        // failure comes from the drop alone.
        context->MultiplayerService()->GetCurrentSessionAsync({"scid", "template", "held"},
                                                             [&](int32_t error, OnlineSessionPtr session) {
                                                                 EXPECT_NE(error, 0);
                                                                 EXPECT_EQ(session, nullptr);
                                                                 failed.fetch_add(1);
                                                             });
    }
    EXPECT_EQ(failed.load(), 1);
}

} // namespace

} // namespace online_sim_sessions_test
