#pragma once
// The two records of the in-app purchases, a product on sale and a purchase
// the player made, and their conversions: from the JSON documents the store
// answers with, from the ds_map a game hands over when it activates the
// store, and into the ds_maps the details builtins fill.

#include <cstdint>
#include <optional>
#include <string>

struct RValue;
struct json_object;

// A text of a record: unset, or a text (perhaps empty).
using IAPText = std::optional<std::string>;

struct IAPProduct {
    IAPText id;           // the store's identifier of the product
    IAPText title;
    IAPText description;
    IAPText price;        // as the store gives it, or formatted from a number
    IAPText type;
    bool verified = false;  // the store's details have arrived
};

struct IAPPurchase {
    IAPText orderId;
    IAPText productId;
    IAPText receipt;
    IAPText token;
    IAPText payload;      // the game's, given to iap_acquire
    int32_t response = 0;
    int32_t time = 0;
    int32_t state = -2;   // -2 a new slot, 0 purchased (owned), else the store's
};

// Fills a product from a JSON object: the string members "productId",
// "title", "price", "description" and "type" (names in any case; a later
// member replaces an earlier one); members of other kinds are passed over.
void IAPProduct_FromJSON(IAPProduct* product, json_object* document);
// Fills a product from the ds_map a game built: texts under "id", "title",
// "description" and "type" (else "itemType"); "price" as a text, or a number
// written with two decimals. Absent keys and other kinds leave the field.
void IAPProduct_FromDsMap(IAPProduct* product, int32_t map);
// Clears the map, then adds "id", "title", "description", "price", "type"
// (those that are set) and "verified" (1 or 0).
void IAPProduct_ToDsMap(const IAPProduct& product, int32_t map);
// Fills a purchase from a JSON object (names in any case, null members
// passed over): the texts "orderId", "productId", "purchaseToken",
// "developerPayload" and "receipt" (a member that is not a string as its
// JSON text), "purchaseState" and "response" as integers, "purchaseTime"
// truncated. Its "purchaseIndex", or -1 without one.
int32_t IAPPurchase_FromJSON(IAPPurchase* purchase, json_object* document);
// Clears the map, then adds "product", "order", "receipt", "payload",
// "token" (texts; empty when unset), "status", "time" and "response".
void IAPPurchase_ToDsMap(const IAPPurchase& purchase, int32_t map);

// Releases the value, then sets it to what the ds_map holds under the text
// key, as ds_map_find_value does (undefined when absent).
void DsMap_FindValueInto(RValue* value, int32_t map, const char* key);

// A JSON value as an integer: a number truncated toward zero and held at
// int32's bounds (NaN 0), another value as json-c reads it.
int32_t IAP_JsonInt(json_object* value);
