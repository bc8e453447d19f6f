// The product and purchase records: from the store's JSON documents and
// from the maps a game hands to the activation.

#include <gtest/gtest.h>

#include <json-c/json.h>

#include <string>

#include "runner/builtins/iap/iap_records.h"
#include "runner/data/ds_map.h"

namespace iap_records_test {

namespace {

// An unset text comes back as "(unset)", so the checks tell a field nothing filled from one set to
// an empty string.
std::string Text(const IAPText& text) { return text ? *text : "(unset)"; }

TEST(IapRecords, ProductFromAGamesMap)
{
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer; each adds
        // its keys to a map that already holds the id.
        void (*fill)(int32_t map);
        const char* price;
        const char* type;
    };
    const Case cases[] = {
        {"a number price gets two decimals", [](int32_t m) { DsMap_AddReal(m, "price", 0.5); }, "0.50", "(unset)"},
        {"a text price is kept", [](int32_t m) { DsMap_AddString(m, "price", "1,99 EUR"); }, "1,99 EUR", "(unset)"},
        {"itemType serves without type", [](int32_t m) { DsMap_AddString(m, "itemType", "durable"); }, "(unset)",
         "durable"},
        {"type before itemType",
         [](int32_t m) {
             // The losing key goes in first, so a reader that took whichever key was added first
             // would answer "durable" and fail here.
             DsMap_AddString(m, "itemType", "durable");
             DsMap_AddString(m, "type", "consumable");
         },
         "(unset)", "consumable"},
        {"a type of another kind falls to itemType",
         [](int32_t m) {
             // A number under "type" is not turned into text: the key counts as absent and the
             // lookup goes on to itemType.
             DsMap_AddReal(m, "type", 1);
             DsMap_AddString(m, "itemType", "durable");
         },
         "(unset)", "durable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t map = DsMap_Create();
        DsMap_AddString(map, "id", "gems");
        c.fill(map);
        IAPProduct product;
        IAPProduct_FromDsMap(&product, map);
        EXPECT_EQ(Text(product.id), "gems");
        EXPECT_EQ(Text(product.price), c.price);
        EXPECT_EQ(Text(product.type), c.type);
        EXPECT_FALSE(product.verified);
        DsMap_Free(map);
    }
}

TEST(IapRecords, ProductFromJsonTakesStringsOnly)
{
    // Member names match in any case: PRODUCTID fills the id, and both Title and title reach the
    // same field.
    json_object* document =
        json_tokener_parse(R"({"PRODUCTID":"gems","price":0.99,"Title":"Gems","title":"More gems","type":null})");
    IAPProduct product;
    IAPProduct_FromJSON(&product, document);
    // The document is released before the fields are read, so the record must hold its own copies
    // of the texts.
    json_object_put(document);
    EXPECT_EQ(Text(product.id), "gems");
    EXPECT_EQ(Text(product.price), "(unset)") << "a JSON number price stays empty";
    EXPECT_EQ(Text(product.title), "More gems") << "a later member replaces an earlier one";
    EXPECT_EQ(Text(product.type), "(unset)");
}

TEST(IapRecords, PurchaseFromJson)
{
    json_object* document = json_tokener_parse(
        R"({"ORDERID":"o1","ProductId":"gems","PURCHASETOKEN":"t","developerPayload":"p","receipt":{"a":1},)"
        R"("purchaseState":0,"Response":7,"purchaseTime":1700000000.75,"PurchaseIndex":4,"orderId":null})");
    IAPPurchase purchase;
    // The return value is the document's purchaseIndex, here 4, not a success flag; -1 below
    // stands for a document without one.
    EXPECT_EQ(IAPPurchase_FromJSON(&purchase, document), 4);
    json_object_put(document);
    EXPECT_EQ(Text(purchase.orderId), "o1") << "a null member is passed over";
    EXPECT_EQ(Text(purchase.productId), "gems");
    EXPECT_EQ(Text(purchase.token), "t");
    EXPECT_EQ(Text(purchase.payload), "p");
    EXPECT_EQ(Text(purchase.receipt), R"({"a":1})") << "a member that is not a string as its JSON text";
    EXPECT_EQ(purchase.state, 0);
    EXPECT_EQ(purchase.response, 7);
    EXPECT_EQ(purchase.time, 1700000000) << "truncated";

    // -2.5e20 lies far below int32's lowest value, -2147483648, so a plain cast would be
    // undefined; the expected result is that bound itself.
    json_object* bare = json_tokener_parse(R"({"purchaseTime":-2.5e20})");
    IAPPurchase held;
    EXPECT_EQ(IAPPurchase_FromJSON(&held, bare), -1) << "no purchaseIndex";
    json_object_put(bare);
    EXPECT_EQ(held.time, INT32_MIN) << "held at int32's bounds";
    // With no purchaseState member the state stays -2, which keeps it apart from the 0 that the
    // first document really carries.
    EXPECT_EQ(held.state, -2);
}

} // namespace

} // namespace iap_records_test
