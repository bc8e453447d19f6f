// In-app purchases end to end: a game run by the real Orvane activates the
// store with two products, buys one and consumes it, each step answered by
// the store simulator as an IAP event (other 66) in a later frame; without
// the sandbox the store says it is not there. What the simulator's file
// says is owned is reported at the next run's activation and restore, and
// two processes of one game buying at once both keep their purchases.

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "e2e_support.h"
#include "game_code.h"

namespace iap_e2e_test {

namespace {

using namespace e2e;
using namespace e2e::code;

std::string Field(const std::string& key) { return Fn("ds_map_find_value", {"push.b.v self.async_load\n", Text(key)}); }
// A product map {"id": id} added to the list in self.list.
std::string AddProduct(const std::string& id)
{
    return Fn("ds_map_create") + "pop.v.v self.m\n" + Do(Fn("ds_map_add", {"push.v self.m\n", Text("id"), Text(id)})) +
           Do(Fn("ds_list_add", {"push.v self.list\n", "push.v self.m\n"}));
}
// Runs `body` when self.t is `type`.
std::string When(int type, const std::string& body)
{
    const std::string skip = "not" + std::to_string(type);
    return "push.v self.t\npush.i.e " + std::to_string(type) + "\nset.i.v eq\nbf " + skip + "\n" + body + skip + ":\n";
}

// The game: activation at creation; the IAP event shows each answer and
// takes the next step; a timeout ends a game that waits in vain.
std::string Game()
{
    const std::string create = Fn("ds_list_create") + "pop.v.v self.list\n" + AddProduct("gems") +
                               AddProduct("sword") + Do(Fn("iap_activate", {"push.v self.list\n"})) +
                               Say("activated") + Show(Fn("iap_status")) +
                               Do(Fn("action_set_alarm", {"push.i 1500\nconv.i.v\n", "push.i 0\nconv.i.v\n"}));
    const std::string event =
        Field("type") + "pop.v.v self.t\n" + Say("iap") + Show("push.v self.t\n") +
        When(0, Show(Field("status")) + Show(Fn("iap_status")) +
                    Show(Fn("iap_acquire", {Text("gems"), Text("payload")}))) +
        When(2, Show(Field("index")) + Show(Field("response")) + Show(Fn("iap_is_purchased", {Text("gems")})) +
                    Do(Fn("iap_consume", {Text("gems")}))) +
        When(3, Show(Field("product")) + Show(Field("consumed")) + Show(Fn("iap_is_purchased", {Text("gems")})) +
                    Call("game_end"));
    const std::string alarm = Say("timeout") + Call("game_end");
    return "object o\nevent 0 0 create\nevent 7 66 iap\nevent 2 0 alarm\nroom r0 speed 100\ninstance 0 0 0\n"
           "roomorder 0\n" +
           Code("create", create) + Code("iap", event) + Code("alarm", alarm);
}

TEST_F(Orvane, PurchasesInTheSandboxGoThroughTheStoreSimulator)
{
    const std::string path = WriteDescription("game", Game());
    std::ofstream(root / "bundle" / "options.ini") << "[RovURI]\nDebugOutputFile=1\nIAPSandbox=1\n";
    std::ofstream(root / "bundle" / "IAPStoreProxy.xml")
        << "<StoreSimulator>\n  <Product id=\"gems\" price=\"0.99\"/>\n  <Product id=\"sword\" price=\"4.99\"/>\n"
           "</StoreSimulator>\n";
    const RunResult r = Run({"-game", path});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(Count(r.console, "timeout"), 0u) << r.console;
    EXPECT_EQ(Count(r.console, "Simulator reload error"), 0u) << r.console;
    // Activation: status 0 while loading; the answer 0, then 1; the
    // purchase takes slot 0.
    EXPECT_NE(r.console.find("activated\n0\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("iap\n0\n0\n1\n0\n"), std::string::npos) << r.console;
    // The purchase: its slot and response, then owned.
    EXPECT_NE(r.console.find("iap\n2\n0\n0\n1\n"), std::string::npos) << r.console;
    // The consumption: no longer owned.
    EXPECT_NE(r.console.find("iap\n3\ngems\n1\n0\n"), std::string::npos) << r.console;
    EXPECT_EQ(Count(r.console, "BILLING(R): Product gems has been consumed\n"), 1u) << r.console;
    EXPECT_EQ(Count(r.console, "BILLING(R): Invalidating purchase 0\n"), 1u) << r.console;
    // The file kept the purchase until the consumption took it out again;
    // the products stay.
    std::ifstream in(root / "bundle" / "IAPStoreProxy.xml");
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(file.str().find("<Purchase"), std::string::npos) << file.str();
    EXPECT_NE(file.str().find("sword"), std::string::npos) << file.str();
}

// The game that ends at the purchase's answer, before consuming.
std::string PurchaseGame()
{
    std::string game = Game();
    const std::string consume = "push.s \"gems\"\nconv.s.v\ncall.i iap_consume, 1\npopz.v\n";
    game.replace(game.find(consume), consume.size(), Call("game_end"));
    return game;
}

constexpr const char* kSandbox = "[RovURI]\nDebugOutputFile=1\nIAPSandbox=1\n";
constexpr const char* kTwoProducts =
    "<StoreSimulator>\n  <Product id=\"gems\"/>\n  <Product id=\"sword\"/>\n</StoreSimulator>\n";

TEST_F(Orvane, PurchasesInTheSandboxAreWrittenToTheSimulatorsFile)
{
    const std::string path = WriteDescription("game", PurchaseGame());
    std::ofstream(root / "bundle" / "options.ini") << kSandbox;
    std::ofstream(root / "bundle" / "IAPStoreProxy.xml") << kTwoProducts;
    const RunResult r = Run({"-game", path});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("iap\n2\n0\n0\n1\n"), std::string::npos) << r.console;
    std::ifstream in(root / "bundle" / "IAPStoreProxy.xml");
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_NE(file.str().find("<Purchase product=\"gems\""), std::string::npos) << file.str();
}

// Other users sharing the game's folder read the simulator's file: written
// back with a purchase, it keeps its permissions, and the lock file made
// beside it gets them too.
TEST_F(Orvane, TheSimulatorsFileKeepsItsPermissionsWhenAPurchaseIsWrittenBack)
{
    const std::string path = WriteDescription("game", PurchaseGame());
    std::ofstream(root / "bundle" / "options.ini") << kSandbox;
    const fs::path file = root / "bundle" / "IAPStoreProxy.xml";
    for (const fs::perms mode : {fs::perms(0644), fs::perms(0660)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        fs::remove(root / "bundle" / "IAPStoreProxy.xml.lock");
        std::ofstream(file) << kTwoProducts;
        fs::permissions(file, mode);
        const RunResult r = Run({"-game", path});
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_NE(r.console.find("iap\n2\n0\n0\n1\n"), std::string::npos) << r.console;
        EXPECT_EQ(fs::status(file).permissions(), mode);
        EXPECT_EQ(fs::status(root / "bundle" / "IAPStoreProxy.xml.lock").permissions(), mode);
    }
}

// A link in the place of the simulator's lock file, to a file outside that
// does not exist: the purchase goes through without the lock and nothing is
// made outside.
TEST_F(Orvane, ALinkInThePlaceOfTheSimulatorsLockIsNotFollowed)
{
    const std::string path = WriteDescription("game", PurchaseGame());
    std::ofstream(root / "bundle" / "options.ini") << kSandbox;
    std::ofstream(root / "bundle" / "IAPStoreProxy.xml") << kTwoProducts;
    fs::create_directories(root / "outside");
    fs::create_symlink(root / "outside" / "lock", root / "bundle" / "IAPStoreProxy.xml.lock");
    const RunResult r = Run({"-game", path});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("iap\n2\n0\n0\n1\n"), std::string::npos) << r.console;
    EXPECT_TRUE(fs::is_empty(root / "outside"));
    EXPECT_TRUE(fs::is_symlink(root / "bundle" / "IAPStoreProxy.xml.lock"));
}

TEST_F(Orvane, WithoutTheSandboxTheStoreIsNotThere)
{
    std::ofstream(root / "bundle" / "IAPStoreProxy.xml") << "<StoreSimulator>\n  <Product id=\"gems\"/>\n</StoreSimulator>\n";
    std::string game = Game();
    // The game ends at the status answer.
    const std::string acquire = "call.i iap_acquire, 2\ncall.i show_debug_message, 1\npopz.v\n";
    game.replace(game.find(acquire), acquire.size(), acquire + Call("game_end"));
    const RunResult r = Play(game);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(Count(r.console, "Simulator reload error"), 0u) << r.console;
    EXPECT_NE(r.console.find("activated\n0\n"), std::string::npos) << r.console;
    // The status answer: not 0, the store unavailable, a purchase ignored
    // (its slot all the same).
    EXPECT_NE(r.console.find("iap\n0\n3\n-1\nBILLING: Request ignored; Store is not available\n0\n"),
              std::string::npos)
        << r.console;
}


// A game of the script language (the builder's compiler) that activates the
// store with the products, then runs `iap` in its IAP event, with `t` the
// result's type and `m` its map.
std::string ScriptedStoreGame(const std::vector<std::string>& products, const std::string& iap,
                              const std::string& create = "", const std::string& step = "")
{
    std::string activate = "var l = ds_list_create(); var p;";
    for (const std::string& id : products)
        activate += " p = ds_map_create(); ds_map_add(p, \"id\", \"" + id + "\"); ds_list_add(l, p);";
    return "header flags 32768\nobject o\nevent 0 0 create\nevent 7 66 iap\nevent 3 0 step\nroom r0 speed 100\n"
           "instance 0 0 0\nroomorder 0\ncode create js { " +
           create + " " + activate + " iap_activate(l); }\ncode iap js { var m = async_load; var t = "
           "ds_map_find_value(m, \"type\"); " + iap + " }\ncode step js { " + step + " }\n";
}

// The console's lines that the game's store events said, in order (the
// runner's own lines may come between them).
std::string StoreLines(const std::string& console)
{
    std::string out;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);)
        for (const char* said : {"at start ", "purchase ", "status ", "restored ", "consumed "})
            if (line.rfind(said, 0) == 0) out += line + "\n";
    return out;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class OrvaneStore : public Orvane {
protected:
    void SetUp() override
    {
        Orvane::SetUp();
        options = "[RovURI]\nDebugOutputFile=1\nIAPSandbox=1\n";
    }
    void WriteStore(const std::vector<std::string>& products)
    {
        std::ofstream file(root / "bundle" / "IAPStoreProxy.xml");
        file << "<StoreSimulator>\n";
        for (const std::string& id : products) file << "  <Product id=\"" + id + "\"/>\n";
        file << "</StoreSimulator>\n";
    }
};

// The purchase of one run is the store's licence information in the next:
// the activation reports it as owned (before the store's status), a restore
// reports it again, a second purchase of it answers 7 (owned), and a
// consumption takes it out, so that the run after has nothing.
TEST_F(OrvaneStore, APurchaseOfAnEarlierRunIsOwnedInTheNextUntilConsumed)
{
    WriteStore({"gems", "sword"});
    const std::vector<std::string> products = {"gems", "sword"};
    const std::string owned = "iap_is_purchased(\"sword\")";
    const RunResult buy = Play(ScriptedStoreGame(products,
                                                 "if (t == 0) iap_acquire(\"sword\", \"first\");"
                                                 " if (t == 2) { show_debug_message(\"bought \" + "
                                                 "ds_map_find_value(m, \"response\")); game_end(); }"));
    ASSERT_EQ(buy.exitCode, 0) << buy.console;
    ASSERT_NE(buy.console.find("bought 0\n"), std::string::npos) << buy.console;

    const std::string next =
        "if (t == 2) show_debug_message(\"purchase \" + ds_map_find_value(m, \"index\") + \" \" + "
        "ds_map_find_value(m, \"response\") + \" owned \" + " + owned + ");"
        " if (t == 0) { show_debug_message(\"status owned \" + " + owned + "); iap_restore_all(); }"
        " if (t == 4) { show_debug_message(\"restored owned \" + " + owned + ");"
        "   if (global.buyAgain) iap_acquire(\"sword\", \"again\"); else game_end(); }"
        " if (t == 2 && ds_map_find_value(m, \"response\") == 7) iap_consume(\"sword\");"
        " if (t == 3) { show_debug_message(\"consumed \" + ds_map_find_value(m, \"consumed\") + \" owned \" + " +
        owned + "); game_end(); }";
    const std::string start = "show_debug_message(\"at start owned \" + " + owned + ");";
    const RunResult second = Play(ScriptedStoreGame(products, next, "global.buyAgain = true; " + start));
    ASSERT_EQ(second.exitCode, 0) << second.console;
    EXPECT_EQ(StoreLines(second.console), "at start owned 0\npurchase 0 0 owned 1\nstatus owned 1\n"
                                          "purchase 0 0 owned 1\nrestored owned 1\npurchase 1 7 owned 1\n"
                                          "consumed 1 owned 0\n")
        << second.console;
    EXPECT_EQ(ReadFile(root / "bundle" / "IAPStoreProxy.xml").find("<Purchase"), std::string::npos);

    const RunResult third = Play(ScriptedStoreGame(products, next, "global.buyAgain = false; " + start));
    ASSERT_EQ(third.exitCode, 0) << third.console;
    EXPECT_EQ(StoreLines(third.console), "at start owned 0\nstatus owned 0\nrestored owned 0\n") << third.console;
}

// Two processes of one game share the simulator's file and buy ten
// products each at the same time, once both have activated (a file in the
// bundle says go): every purchase answers 0 and the file keeps all twenty.
TEST_F(OrvaneStore, TwoProcessesBuyingAtOnceKeepEveryPurchase)
{
    std::vector<std::string> products;
    for (const char* set : {"a", "b"})
        for (int i = 0; i < 10; ++i) products.push_back(std::string(set) + std::to_string(i));
    WriteStore(products);
    // The launch text names the process's set of products.
    const std::string game = ScriptedStoreGame(
        products,
        "if (t == 0) { global.waiting = true; show_debug_message(\"ready\"); }"
        " if (t == 2) { show_debug_message(\"bought \" + ds_map_find_value(m, \"response\"));"
        "   global.next += 1; if (global.next < 10) iap_acquire(global.set + global.next, \"\"); else game_end(); }",
        "global.set = zvk_player_launch_args(); global.next = 0; global.waiting = false;",
        "if (global.waiting && file_exists(\"go\")) { global.waiting = false; iap_acquire(global.set + \"0\", \"\"); }");
    const std::string path = WriteDescription("game", game);

    std::mutex mutex;
    RunResult results[2];
    std::atomic<int> pids[2] = {0, 0};
    std::atomic<bool> done[2] = {false, false};
    auto run = [&](int which) {
        const fs::path tmp = root / (which == 0 ? "tmp" : "tmp-second");
        fs::create_directories(tmp);
        const int code = console_tool::RunWithConsole(
            ORVANE_PATH, {"-game", path, which == 0 ? "zozovodo:a" : "zozovodo:b"},
            {"TMPDIR=" + tmp.string(), "XDG_DATA_HOME=" + (root / "data").string()},
            [&](const std::string& text) {
                std::lock_guard<std::mutex> lock(mutex);
                results[which].console += text;
            },
            [&](int pid) { pids[which].store(pid); });
        std::lock_guard<std::mutex> lock(mutex);
        results[which].exitCode = code;
        done[which].store(true);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // The second starts once the first runs: starting one reads and sets the
    // test's own environment for a moment.
    std::thread first(run, 0);
    while (pids[0] == 0 && !done[0] && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::thread second(run, 1);
    const auto said = [&](int which, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        return results[which].console.find(text) != std::string::npos;
    };
    while (!(said(0, "ready\n") && said(1, "ready\n")) && !(done[0] && done[1]) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ofstream(root / "bundle" / "go") << "go\n";
    while (!(done[0] && done[1]) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int which = 0; which < 2; ++which)
        if (!done[which] && pids[which] > 0) kill(-pids[which], SIGKILL);
    first.join();
    second.join();

    for (const RunResult& r : results) {
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(Count(r.console, "bought 0\n"), 10u) << r.console;
    }
    const std::string file = ReadFile(root / "bundle" / "IAPStoreProxy.xml");
    EXPECT_EQ(Count(file, "<Purchase "), 20u) << file;
    for (const std::string& id : products)
        EXPECT_EQ(Count(file, "<Purchase product=\"" + id + "\""), 1u) << id << "\n" << file;
}

}  // namespace

} // namespace iap_e2e_test
