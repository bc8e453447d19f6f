// The in-app purchase layer in a running game: the builtins called as the
// game's code calls them, a store leg that records what reaches it, and
// results posted from a thread of the test's own through the store's
// results, as a host posts them, which the next frame delivers to the
// game's IAP event (other 66). The event shows the type and
// the whole map the game reads.

#include <gtest/gtest.h>

#include <json-c/json.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/store/store_service.h"
#include "runner/builtins/iap/iap_builtins.h"
#include "runner/builtins/iap/iap_layer.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/data/json_builtins.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/startup.h"
#include "tests/support/machine_game.h"
#include "tests/support/registration_table.h"
#include "tests/support/value_helpers.h"

namespace iap_layer_test {

namespace {

using general::Str;
using machine_game::Show;

// Declared ahead because RecordingStore's StoreActivate, defined inside the class, calls it before
// its body appears.
std::string Sorted(const std::string& json);

// A store leg that keeps each request it is handed (each product's text
// sorted).
class RecordingStore final : public StoreService {
public:
    void StoreActivate(const char* const* products, int32_t count) override
    {
        // Builds one entry for the whole request, each product after a space, so activating with
        // one product gives activate {id="gems" verified=0.0}. With a count of 0 the entry is just
        // "activate".
        std::string call = "activate";
        for (int32_t i = 0; i < count; ++i) call += " " + Sorted(products[i]);
        calls.push_back(call);
    }
    void StorePurchase(const char* product, int32_t purchaseIndex, const char* payload) override
    {
        // The purchase index sits between product and payload, as in "purchase gems 0 pay". An
        // empty payload leaves the text ending in a space.
        calls.push_back(std::string("purchase ") + product + " " + std::to_string(purchaseIndex) + " " + payload);
    }
    void StoreConsume(const char* product) override { calls.push_back(std::string("consume ") + product); }

    // Requests in order of arrival. Tests read the last entry or the size, and clear the vector
    // when earlier requests, such as the activation, should not count.
    std::vector<std::string> calls;
};

// A JSON object's members sorted by name, "name=value" with the values in
// JSON: a map's order is its hashing's, not the order of its making.
std::string Sorted(const std::string& json)
{
    // Text that does not parse gives a null document, which is not an object either, so malformed
    // JSON, arrays and plain values all come back unchanged. Putting a null document does nothing.
    json_object* document = json_tokener_parse(json.c_str());
    if (!json_object_is_type(document, json_type_object)) {
        json_object_put(document);
        return json;
    }
    std::map<std::string, std::string> members;
    json_object_object_foreach(document, name, value)
    {
        // The text json-c returns belongs to the value, so it is copied into the map here, before
        // the document is released. Strings keep their quotes, which tells "0.99" the string from
        // 0.99 the number.
        members[name] = json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN);
    }
    json_object_put(document);
    std::string text;
    // std::map walks its keys in order, and the space is added only once some text is there. So
    // {"b":1,"a":"x"} becomes {a="x" b=1}, and an empty object becomes {}.
    for (const auto& [name, value] : members) text += (text.empty() ? "" : " ") + name + "=" + value;
    return "{" + text + "}";
}

// The lines of a text, those that hold a JSON object sorted.
std::string SortedLines(const std::string& text)
{
    // A line counts as JSON only if its very first character is a brace. A log line that merely
    // contains one, such as the malformed data reports, passes through as it is. Each line gets
    // its newline back, even a last one that had none.
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) out += (line.rfind("{", 0) == 0 ? Sorted(line) : line) + "\n";
    return out;
}

// The game: one instance whose IAP event shows "iap", its map as JSON, and
// whether iap_data names that map.
const std::string kGame = "object o\nevent 7 66 iap\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\ncode iap\n" +
                          Show(Str("iap")) + Show("push.b.v self.async_load\ncall.i json_encode, 1\n") +
                          Show("push.b.v self.iap_data\npush.b.v self.async_load\nset.v.v eq\nconv.b.v\n") +
                          "exit.i\nend\n";

// Each test follows the same path: a builtin is called, the store's answer is posted from another
// thread, and Tick runs the frame that delivers it. What the game and the layer printed in that
// frame is compared as text, while store.calls shows what went out to the store.
class IapLayer : public ::testing::Test {
protected:
    // The recording store is installed before the game starts, so no request can go elsewhere. The
    // first frame brings the game to its running state, and clearing the console keeps start-up
    // output out of the tests' line counts.
    void SetUp() override
    {
        Store_InstallService(&store);
        machine_game::StartGame(sandbox, kGame);
        Tick();
        ASSERT_TRUE(g_GameRunning);
        console.Clear();
    }
    // The game ends while the store is still installed. The service is then uninstalled because it
    // points at a member of this fixture, which is destroyed right after.
    void TearDown() override
    {
        machine_game::EndGame();
        Startup_Reset();
        Store_InstallService(nullptr);
    }

    // One frame; what the console received meanwhile.
    std::string Tick()
    {
        // The number of lines already there marks where this frame's output begins. Lines logged
        // between two frames, for example by a direct builtin call, are therefore not part of what
        // Tick returns.
        const size_t seen = console.Lines().size();
        int exitCode = 0;
        EXPECT_TRUE(Runner_StateMachine(&exitCode));
        return SortedLines(machine_game::WithoutStartupLines(console.Lines(), seen));
    }

    // Runs the store's side on a thread of its own, as a host does.
    static void Post(const std::function<void()>& post) { std::thread(post).join(); }

    // Calls a registered builtin as the interpreter does (result preset to
    // 0); the arguments are released afterwards.
    RValue Call(const char* name, std::vector<RValue> args = {})
    {
        // A failed EXPECT_TRUE does not stop the function, so the id stays -1 for an unknown name
        // and the check before Builtin_Call keeps it from being used as an index.
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue result = RValue_Real(0.0);
        if (id >= 0) Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        // The arguments belong to this call, so strings made for it need no release by the test.
        // The result is the caller's to release.
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }
    double Number(const char* name, std::vector<RValue> args = {})
    {
        RValue result = Call(name, std::move(args));
        // A result that is not a real becomes -999, a value no test expects, so a string or
        // undefined result fails the comparison instead of passing as 0.
        const double value = RValue_Kind(&result) == VALUE_REAL ? result.val : -999;
        RValue_Release(&result);
        return value;
    }
    // What a call logged.
    std::string Logged(const char* name, std::vector<RValue> args = {})
    {
        // Only the lines written from here on are returned. The builtin's result is dropped, which
        // is why tests that need both the text and the value either call twice or count the lines
        // themselves.
        const size_t seen = console.Lines().size();
        RValue result = Call(name, std::move(args));
        RValue_Release(&result);
        return console.GameText(seen);
    }

    // A ds_list of product maps, each {"id": id} with the extra pairs.
    static int32_t ProductList(const std::vector<std::string>& ids)
    {
        // The list holds the number of each map, not its pairs, so the maps have to exist for as
        // long as the list is read. The position in ids becomes the product's index: {"gems",
        // "sword"} gives gems 0 and sword 1.
        const int32_t list = DsList_Create();
        for (const std::string& id : ids) {
            const int32_t map = DsMap_Create();
            DsMap_AddString(map, "id", id.c_str());
            RValue value = RValue_Real(map);
            g_DsTables.lists.Get(list)->Add(&value);
        }
        return list;
    }

    // The product ids iap_enumerate_products lists.
    std::string Enumerated()
    {
        // A fresh list for each call, so the text shows this enumeration alone. Each id is
        // followed by a semicolon: products a and b give "a;b;", and an empty table gives an empty
        // string.
        const int32_t list = DsList_Create();
        Call("iap_enumerate_products", {RValue_Real(list)});
        std::string ids;
        CDS_List* entries = g_DsTables.lists.Get(list);
        for (int32_t i = 0; i < entries->Size(); ++i) ids += ValueText(*entries->Get(i)) + ";";
        DsList_Free(list);
        return ids;
    }

    // Activates with the products and has the store answer status 0.
    void Activate(const std::vector<std::string>& ids)
    {
        // The order matters: activation sets the status to loading, the posted status 0 waits for
        // a frame, and only Tick makes the store available. The activation request is then
        // cleared, so store.calls starts empty for the test.
        Call("iap_activate", {RValue_Real(ProductList(ids))});
        Post([] { Store_Results().StoreStatus(0); });
        Tick();
        ASSERT_EQ(g_IAP.status, kIAPAvailable);
        store.calls.clear();
    }

    // Googletest builds a new fixture object for each test, so the recorded calls and the console
    // text never carry over from one test to the next.
    RecordingStore store;
    StorageSandbox sandbox;
    ConsoleCapture console;
};

// Needs no running game, hence TEST rather than TEST_F. The function table is emptied first so
// that the order and the count of 15 cover this family alone, and emptied again afterwards so that
// its entries do not stay for later tests.
TEST(IapFamily, RegistersItsFifteenNamesInOrder)
{
    Code_Function_FreeAll();
    InitIAPFunctions();
    ExpectRegisteredInOrder(R"(
iap_activate 1 0  iap_status 0 0  iap_acquire 2 0  iap_consume 1 0  iap_is_purchased 1 0
iap_enumerate_products 1 0  iap_restore_all 0 0  iap_product_details 2 0  iap_purchase_details 2 0
iap_store_status 0 0  iap_event_queue 0 0  iap_product_status 1 0  iap_is_downloaded 1 0
iap_product_files 2 0  iap_files_purchased 0 0
)",
                            15);
    Code_Function_FreeAll();
}

TEST_F(IapLayer, DeprecatedRoutinesEndTheGame)
{
    for (const char* name :
         {"iap_event_queue", "iap_product_status", "iap_is_downloaded", "iap_product_files", "iap_files_purchased"}) {
        SCOPED_TRACE(name);
        RValue result = Call(name, {RValue_Real(0), RValue_Real(0)});
        RValue_Release(&result);
        // The assertion comes before the text is read, since ErrorLast would be dereferenced while
        // null if the builtin reported nothing.
        ASSERT_NE(ErrorLast, nullptr);
        EXPECT_NE(std::string(ErrorLast->Text()).find("IAP routine has been deprecated"), std::string::npos);
        EXPECT_EQ(GameStateCode, -400) << "the abort flag ends the game";
        // The state and the error are put back in each round. Otherwise the -400 and the message
        // left by one name would satisfy the checks for the next.
        GameStateCode = GAME_STATE_RUNNING;
        Error_Reset();
    }
}

TEST_F(IapLayer, RequestsBeforeTheStoreIsThereAreIgnored)
{
    EXPECT_EQ(Number("iap_status"), kIAPNotActivated);
    // A product the table already holds (the tables live for the process).
    g_IAP.products.push_back(std::make_unique<IAPProduct>());
    // The product goes straight into the table without iap_activate, so the lookup of "gems"
    // succeeds while the status is still not activated. That takes iap_acquire past its product
    // check to the store check.
    g_IAP.products.back()->id = "gems";
    const size_t seen = console.Lines().size();
    // The returned 0 is the index of the new purchase slot, not a sign of success: the request
    // itself is dropped. An unknown product gets no slot and returns -1.
    EXPECT_EQ(Number("iap_acquire", {StringValue("gems"), StringValue("p")}), 0) << "a new slot all the same";
    EXPECT_EQ(console.GameText(seen), "BILLING: Request ignored; Store is not available\n");
    EXPECT_EQ(Number("iap_store_status"), kIAPNotActivated);
    EXPECT_EQ(Logged("iap_acquire", {StringValue("nope"), StringValue("p")}),
              "BILLING(R): Error, product nope does not exist\n");
    EXPECT_EQ(Number("iap_acquire", {StringValue("nope"), StringValue("p")}), -1);
    // iap_consume reports the index its lookup gave, -1, where iap_acquire above reports the name
    // it was given.
    EXPECT_EQ(Logged("iap_consume", {StringValue("nope")}), "BILLING(R): Error, product -1 does not exist\n");
    EXPECT_EQ(Logged("iap_restore_all"), "BILLING: Request ignored; Store is not available\n");
    EXPECT_TRUE(store.calls.empty());
    EXPECT_EQ(Tick(), "") << "no event";
}

TEST_F(IapLayer, DeferredRequestsGoOneForEachAnswer)
{
    // Three requests share one store that answers one at a time. The activation goes out at once
    // and the purchase and consumption wait. Status 0 releases the purchase, the purchase result
    // releases the consumption, and the consume result finds nothing waiting.
    Call("iap_activate", {RValue_Real(ProductList({"gems", "sword"}))});
    ASSERT_EQ(store.calls.size(), 1u);
    EXPECT_EQ(store.calls[0], R"(activate {id="gems" verified=0.0} {id="sword" verified=0.0})");
    EXPECT_EQ(Number("iap_status"), kIAPLoading);
    const std::string deferred = "BILLING: Request deferred, store isn't available right now\n";
    EXPECT_EQ(Logged("iap_acquire", {StringValue("gems"), StringValue("pay")}), deferred);
    EXPECT_EQ(Logged("iap_consume", {StringValue("sword")}), deferred);
    EXPECT_EQ(store.calls.size(), 1u);

    Post([] { Store_Results().StoreStatus(0); });
    // The request is released before the game's event runs, so its line comes first. The rest is
    // the event's own output: "iap", the map, and 1 because iap_data equals async_load.
    EXPECT_EQ(Tick(), "BILLING: Executing deferred request=1\niap\n{status=0.0 type=0.0}\n1\n");
    EXPECT_EQ(store.calls.back(), "purchase gems 0 pay");
    // The answer would have made the store available, but the released purchase is now under way,
    // so the status is busy and the consumption goes on waiting.
    EXPECT_EQ(Number("iap_status"), kIAPBusy);

    Post([] { Store_Results().PurchaseResult(R"({"productId":"gems","orderId":"o1","purchaseToken":"t1","purchaseIndex":0,
                                        "purchaseState":0,"response":0})"); });
    const std::string out = Tick();
    EXPECT_NE(out.find("BILLING: Executing deferred request=2\n"), std::string::npos) << out;
    EXPECT_EQ(store.calls.back(), "consume sword");
    EXPECT_EQ(Number("iap_is_purchased", {StringValue("gems")}), 1);

    // An answer moves the status to 1 with nothing left to release.
    Post([] { Store_Results().ConsumeResult(R"({"productId":"sword","consumed":"false"})"); });
    Tick();
    EXPECT_EQ(Number("iap_status"), kIAPAvailable);
    // One activation, one purchase and one consumption: no deferred request was sent twice.
    EXPECT_EQ(store.calls.size(), 3u);
}

TEST_F(IapLayer, ASecondActivationRebuildsTheTableAndSendsNothing)
{
    Activate({"a", "b", "c"});
    EXPECT_EQ(Enumerated(), "a;b;c;");
    // The table is rebuilt from the new list even though the request is ignored: a, b and c are
    // gone and only d is listed. The status stays available.
    EXPECT_EQ(Logged("iap_activate", {RValue_Real(ProductList({"d"}))}),
              "BILLING: Activate request ignored; Store has already loaded\n");
    EXPECT_EQ(Enumerated(), "d;");
    EXPECT_TRUE(store.calls.empty());
    EXPECT_EQ(Number("iap_status"), kIAPAvailable);
}

TEST_F(IapLayer, EmptyProductSlotsAreSkipped)
{
    // A negative list entry leaves its slot empty: never found, never
    // listed, no details.
    const int32_t list = ProductList({"a"});
    // -1 names no map, so the table gets a second slot, index 1, with no product in it. Index 1 is
    // therefore inside the table in the checks below, and they fail on the empty slot rather than
    // on the range.
    RValue none = RValue_Real(-1);
    g_DsTables.lists.Get(list)->Add(&none);
    Call("iap_activate", {RValue_Real(list)});
    EXPECT_EQ(Enumerated(), "a;");
    const int32_t map = DsMap_Create();
    EXPECT_EQ(Number("iap_product_details", {RValue_Real(1), RValue_Real(map)}), 0);
    EXPECT_EQ(Logged("iap_consume", {RValue_Real(1)}), "BILLING(R): Error, product -1 does not exist\n");
    EXPECT_EQ(Number("iap_acquire", {RValue_Real(1), StringValue("")}), -1);
}

TEST_F(IapLayer, DetailsOfAnUnverifiedProductAreAskedForWhileLoading)
{
    Call("iap_activate", {RValue_Real(ProductList({"gems"}))});
    const int32_t map = DsMap_Create();
    const size_t seen = console.Lines().size();
    // The call succeeds with what the table already knows and also asks the store for the rest.
    // The map therefore has verified 0 at once, while the request for details waits for the status
    // answer.
    EXPECT_EQ(Number("iap_product_details", {StringValue("gems"), RValue_Real(map)}), 1);
    EXPECT_EQ(console.GameText(seen), "BILLING: Request deferred, store isn't available right now\n");
    RValue verified = RValue_Undefined();
    DsMap_FindValueInto(&verified, map, "verified");
    EXPECT_EQ(ValueText(verified), "0");
    RValue_Release(&verified);

    // The status answer releases the details request, which the layer
    // answers itself; the answer has no product and reaches the game so.
    Post([] { Store_Results().StoreStatus(0); });
    EXPECT_NE(Tick().find("BILLING: Executing deferred request=3\n"), std::string::npos);
    // The layer's own answer arrives one frame after the request was released, so it takes a
    // second Tick. With no product to name, the event gets index -1 and product 0.
    EXPECT_EQ(Tick(), "iap\n{index=-1.0 product=0.0 type=1.0}\n1\n");
    EXPECT_EQ(Number("iap_status"), kIAPAvailable);
}

TEST_F(IapLayer, ProductDetailsVerifyTheProduct)
{
    Activate({"gems"});
    Post([] { Store_Results().ProductDetails(R"({"productId":"gems","title":"Gems","price":"0.99","type":"consumable"})"); });
    EXPECT_EQ(Tick(), "iap\n{index=0.0 product=\"gems\" type=1.0}\n1\n");
    const int32_t map = DsMap_Create();
    // Here the product is given by its index, 0, where the test before gave its name; both find
    // the same entry.
    EXPECT_EQ(Number("iap_product_details", {RValue_Real(0), RValue_Real(map)}), 1);
    EXPECT_TRUE(store.calls.empty()) << "a verified product asks for nothing";
    char* json = JSON_EncodeDsMap(map);
    EXPECT_EQ(Sorted(json), R"({id="gems" price="0.99" title="Gems" type="consumable" verified=1.0})");
    MemoryManager::Free(json);
}

TEST_F(IapLayer, PurchaseResultsFindTheirSlot)
{
    Activate({"gems", "sword"});
    EXPECT_EQ(Number("iap_acquire", {StringValue("gems"), StringValue("x")}), 0);
    Post([] { Store_Results().PurchaseResult(R"({"productId":"gems","orderId":"o1","purchaseToken":"t1","purchaseIndex":0,
                                        "purchaseState":0,"response":0,"purchaseTime":12.9})"); });
    // The slot that iap_acquire returned, 0, comes back in the event because the result named it
    // and it holds the same product.
    EXPECT_EQ(Tick(), "iap\n{index=0.0 response=0.0 type=2.0}\n1\n");
    // Without "purchaseIndex": the slot holding the order id.
    Post([] { Store_Results().PurchaseResult(R"({"PRODUCTID":"gems","ORDERID":"o1","PURCHASESTATE":5,"RESPONSE":0})"); });
    EXPECT_EQ(Tick(), "iap\n{index=0.0 response=0.0 type=2.0}\n1\n");
    EXPECT_EQ(g_IAP.purchases.size(), 1u);
    // The state was overwritten in slot 0 and no slot was added, so the order id alone was enough
    // to find it. The upper-case member names were read like the mixed-case ones.
    EXPECT_EQ(g_IAP.purchases[0]->state, 5);
    // A slot that holds another product is not taken; a new one is, and
    // the other product's purchase stays.
    Post([] { Store_Results().PurchaseResult(R"({"productId":"sword","orderId":"o3","purchaseIndex":0,"purchaseState":0})"); });
    EXPECT_EQ(Tick(), "iap\n{index=1.0 response=0.0 type=2.0}\n1\n");
    ASSERT_EQ(g_IAP.purchases.size(), 2u);
    EXPECT_STREQ(g_IAP.purchases[0]->productId->c_str(), "gems");
    EXPECT_STREQ(g_IAP.purchases[0]->orderId->c_str(), "o1");
    // A slot outside the table is not taken; the product's owned purchase
    // is.
    Post([] { Store_Results().PurchaseResult(R"({"productId":"sword","orderId":"o2","purchaseIndex":7,"purchaseState":0})"); });
    // Index 7 lies outside a table of two, so the search falls back to sword's purchase in slot 1.
    // Its order id changes from o3 to o2, which the lookup by "o2" below relies on.
    EXPECT_EQ(Tick(), "iap\n{index=1.0 response=0.0 type=2.0}\n1\n");
    // Without a product id the document's index passes through untouched.
    Post([] { Store_Results().PurchaseResult(R"({"purchaseIndex":9,"response":3})"); });
    EXPECT_EQ(Tick(), "iap\n{index=9.0 response=3.0 type=2.0}\n1\n");
    EXPECT_EQ(g_IAP.purchases.size(), 2u);

    const int32_t map = DsMap_Create();
    EXPECT_EQ(Number("iap_purchase_details", {StringValue("o2"), RValue_Real(map)}), 1);
    // With two slots the valid indices are 0 and 1, so 2 is just past the end and the call returns
    // 0.
    EXPECT_EQ(Number("iap_purchase_details", {RValue_Real(2), RValue_Real(map)}), 0);
    EXPECT_EQ(Number("iap_purchase_details", {RValue_Real(0), RValue_Real(map)}), 1);
    char* json = JSON_EncodeDsMap(map);
    // The first result for this slot sent token t1 and time 12.9, but the second named neither,
    // and the details show them as empty and 0. The map was filled for o2 before, and its values
    // have been replaced by those of o1.
    EXPECT_EQ(Sorted(json),
              R"({order="o1" payload="" product="gems" receipt="" response=0.0 status=5.0 time=0.0 token=""})");
    MemoryManager::Free(json);
}

TEST_F(IapLayer, AConsumptionEmptiesTheSlotsWhoseTokenMatches)
{
    Activate({"gems"});
    for (const char* token : {"t1", "t1", ""}) {
        Call("iap_acquire", {StringValue("gems"), StringValue("")});
        // iap_acquire has just added a slot at the end, so the last index is the new purchase's.
        // The three rounds give slots 0, 1 and 2 with order ids o0, o1 and o2.
        const std::string slot = std::to_string(g_IAP.purchases.size() - 1);
        // The first round makes
        // {"productId":"gems","purchaseState":0,"orderId":"o0","purchaseIndex":0,"purchaseToken":"t1"}.
        // In the third the token member is left out altogether instead of being sent empty.
        const std::string document = std::string(R"({"productId":"gems","purchaseState":0,"orderId":"o)") + slot +
                                     R"(","purchaseIndex":)" + slot +
                                     (*token != '\0' ? std::string(R"(,"purchaseToken":")") + token + "\"" : "") + "}";
        // Capturing the document by reference works because Post joins its thread before
        // returning, while the string is still alive.
        Post([&] { Store_Results().PurchaseResult(document.c_str()); });
        Tick();
    }
    ASSERT_EQ(g_IAP.purchases.size(), 3u);
    // A consumption without a token empties nothing.
    Post([] { Store_Results().ConsumeResult(R"({"productId":"gems","consumed":"TRUE"})"); });
    EXPECT_EQ(Tick(), "BILLING(R): Product gems has been consumed\niap\n"
                      "{consumed=1.0 product=\"gems\" type=3.0}\n1\n");
    Post([] { Store_Results().ConsumeResult(R"({"productId":"gems","Token":"t1","consumed":"TRUE"})"); });
    EXPECT_EQ(Tick(), "BILLING(R): Product gems has been consumed\nBILLING(R): Invalidating purchase 0\n"
                      "BILLING(R): Invalidating purchase 1\niap\n"
                      "{consumed=1.0 product=\"gems\" type=3.0}\n1\n");
    // The slots become null but are not removed, so the third purchase keeps index 2 and indices
    // the game has stored still point at the same purchases.
    EXPECT_EQ(g_IAP.purchases[0], nullptr);
    EXPECT_EQ(g_IAP.purchases[1], nullptr);
    EXPECT_NE(g_IAP.purchases[2], nullptr) << "the tokenless slot stays";
    // Slot 2 still holds an owned purchase of gems, so the product counts as purchased although
    // two of its purchases were consumed.
    EXPECT_EQ(Number("iap_is_purchased", {StringValue("gems")}), 1);
    const int32_t map = DsMap_Create();
    EXPECT_EQ(Number("iap_purchase_details", {RValue_Real(0), RValue_Real(map)}), 0) << "an emptied slot";
    // A purchase naming an emptied slot does not take it.
    Post([] { Store_Results().PurchaseResult(R"({"productId":"other","orderId":"o9","purchaseIndex":1,"purchaseState":1})"); });
    // The document names slot 1, which is empty and so holds no matching product. The search for a
    // free slot starts from the front and takes 0 rather than adding a slot 3.
    EXPECT_EQ(Tick(), "iap\n{index=0.0 response=0.0 type=2.0}\n1\n") << "the first empty slot";
}

TEST_F(IapLayer, ResultsOfOneFrameComeInOrderEachWithItsOwnMap)
{
    Activate({"gems"});
    Post([] {
        // Both answers are posted before any frame runs, so a single Tick has to deliver two
        // events. The restore comes first because it was posted first.
        Store_Results().RestoreResult(0);
        Store_Results().StoreStatus(0);
    });
    EXPECT_EQ(Tick(), "iap\n{result=0.0 type=4.0}\n1\niap\n{status=0.0 type=0.0}\n1\n");
    EXPECT_GE(g_AsyncRequests.iapData, 0) << "iap_data stays on the last event's index";
    // iapData keeps the number of a map that no longer exists, while asyncLoad goes back to -1.
    // Code running after the event can therefore not read the map through either.
    EXPECT_EQ(DsMap_Get(g_AsyncRequests.iapData), nullptr) << "each map is freed after its event";
    EXPECT_EQ(g_AsyncRequests.asyncLoad, -1);
}

TEST_F(IapLayer, AnswersReachTheLayerThroughTheResultsItsRegistrationInstalled)
{
    EXPECT_EQ(&Store_Results(), &g_IAP.storeResults);
    Call("iap_activate", {RValue_Real(ProductList({"gems"}))});
    ASSERT_EQ(g_IAP.status, kIAPLoading);
    // Without the layer's results installed an answer reaches nobody.
    Store_InstallResults(nullptr);
    // Store_Results() can still be called with no results installed: the answer vanishes without a
    // log line or an event, and the status stays at loading.
    Post([] { Store_Results().StoreStatus(0); });
    EXPECT_EQ(Tick(), "");
    EXPECT_EQ(g_IAP.status, kIAPLoading);
    // Putting the layer's results back makes the same answer work, which shows that the lost one
    // failed for want of the installation and not for its content.
    Store_InstallResults(&g_IAP.storeResults);
    Post([] { Store_Results().StoreStatus(0); });
    EXPECT_EQ(Tick(), "iap\n{status=0.0 type=0.0}\n1\n");
    EXPECT_EQ(g_IAP.status, kIAPAvailable);
}

TEST_F(IapLayer, MalformedResultsAreLoggedAndDropped)
{
    Activate({"gems"});
    // The three posting methods share one signature, so a pointer to member lets one loop send the
    // same broken text through each and compare the line it logs.
    struct Case {
        void (StoreResults::*post)(const char*);
        const char* line;
    };
    const Case cases[] = {
        {&StoreResults::ProductDetails, "BILLING: FATAL ERROR Product details data malformed {oops\n"},
        {&StoreResults::PurchaseResult, "BILLING: FATAL ERROR Purchase data malformed {oops\n"},
        {&StoreResults::ConsumeResult, "BILLING: FATAL ERROR Consume data malformed {oops\n"},
    };
    for (const Case& c : cases) {
        // Counted before the post because the text is parsed on the posting thread: the line is
        // already there when Post returns, before any frame. Tick then has nothing to show.
        const size_t seen = console.Lines().size();
        Post([&] { (Store_Results().*c.post)("{oops"); });
        EXPECT_EQ(console.GameText(seen), c.line);
        EXPECT_EQ(Tick(), "") << "nothing was posted";
        EXPECT_EQ(Number("iap_status"), kIAPAvailable);
    }
}

TEST_F(IapLayer, AFailedStatusMakesTheStoreUnavailable)
{
    // From a JSON text: each member a product, in the decoded map's order.
    Call("iap_activate", {StringValue(R"({"gems": {"title": "Gems", "price": 0.5}, "sword": -1})")});
    // The decoded map's order depends on hashing, so both orders are accepted. The one found is
    // kept, since the activation text at the end has to follow it.
    const std::string listed = Enumerated();
    EXPECT_TRUE(listed == "gems;sword;" || listed == "sword;gems;") << listed;
    Post([] { Store_Results().StoreStatus(3); });
    Tick();
    EXPECT_EQ(Number("iap_status"), kIAPUnavailable);
    // As before activation, the purchase still gets slot 0 although nothing is sent. A returned
    // index does not tell the game that the store took the request.
    EXPECT_EQ(Number("iap_acquire", {StringValue("gems"), StringValue("")}), 0);
    EXPECT_EQ(Logged("iap_consume", {StringValue("gems")}), "BILLING: Request ignored; Store is not available\n");
    // Activation again goes out at once.
    store.calls.clear();
    // An undefined argument leaves the product table as it was, so both products go out again. An
    // unavailable store lets the activation through, unlike one that has already loaded.
    Call("iap_activate", {RValue_Undefined()});
    ASSERT_EQ(store.calls.size(), 1u);
    // The number 0.5 has become the string "0.50", with two decimals. The entry given as -1 still
    // makes a product, with nothing but its id and verified 0.
    const std::string gems = R"({id="gems" price="0.50" title="Gems" verified=0.0})";
    const std::string sword = R"({id="sword" verified=0.0})";
    // The first letter of the earlier listing decides which product is expected first:
    // "gems;sword;" starts with g, so gems leads.
    EXPECT_EQ(store.calls[0], "activate " + (listed[0] == 'g' ? gems + " " + sword : sword + " " + gems));
}

} // namespace

} // namespace iap_layer_test
