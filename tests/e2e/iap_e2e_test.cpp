// In-app purchases end to end: a game run by the real Orvane activates the
// store with two products, buys one and consumes it, each step answered by
// the store simulator as an IAP event (other 66) in a later frame; without
// the sandbox the store says it is not there.

#include <fstream>
#include <sstream>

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

TEST_F(Orvane, PurchasesInTheSandboxAreWrittenToTheSimulatorsFile)
{
    // The game ends at the purchase's answer, before consuming.
    std::string game = Game();
    const std::string consume = "push.s \"gems\"\nconv.s.v\ncall.i iap_consume, 1\npopz.v\n";
    game.replace(game.find(consume), consume.size(), Call("game_end"));
    const std::string path = WriteDescription("game", game);
    std::ofstream(root / "bundle" / "options.ini") << "[RovURI]\nDebugOutputFile=1\nIAPSandbox=1\n";
    std::ofstream(root / "bundle" / "IAPStoreProxy.xml")
        << "<StoreSimulator>\n  <Product id=\"gems\"/>\n  <Product id=\"sword\"/>\n</StoreSimulator>\n";
    const RunResult r = Run({"-game", path});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("iap\n2\n0\n0\n1\n"), std::string::npos) << r.console;
    std::ifstream in(root / "bundle" / "IAPStoreProxy.xml");
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_NE(file.str().find("<Purchase product=\"gems\""), std::string::npos) << file.str();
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

}  // namespace

} // namespace iap_e2e_test
