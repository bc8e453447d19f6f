/*
 * Carries product and purchase records between a store's JSON, a game's ds_maps and the plain
 * structs. The readers change just the fields whose members are present and usable, so a record
 * can be filled in steps; the writers empty the map first, so that old keys do not linger. Texts
 * are copied into the record, which then depends on neither the JSON document nor the map. A map
 * index that names nothing is reported as a non-fatal error.
 */
#include "runner/builtins/iap/iap_records.h"

#include <json-c/json.h>
#include <strings.h>

#include <cstdio>

#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/saturate.h"

namespace {

constexpr const char* kMissing = "Data structure with index does not exist.";

bool Named(const char* name, const char* wanted) { return strcasecmp(name, wanted) == 0; }

// The text of a string value, or null for another kind.
const char* TextOf(const RValue& value)
{
    // A string value without a ref string counts as no text, while a ref string without characters
    // counts as the empty text. The pointer returned is borrowed from the value.
    if (RValue_Kind(&value) != VALUE_STRING || value.pRefString == nullptr) return nullptr;
    return value.pRefString->m_thing != nullptr ? value.pRefString->m_thing : "";
}

// The map of an index, or null after the non-fatal report; the caller holds
// the lock.
CDS_Map* MapOrReport(int32_t index)
{
    CDS_Map* map = g_DsTables.maps.Get(index);
    if (map == nullptr) Error_Report(kMissing, false);
    return map;
}

// Empties the map (false, reported, when there is none).
bool ClearMap(int32_t index)
{
    CDS_Map* map = DsMap_Get(index);
    if (map == nullptr) {
        Error_Report(kMissing, false);
        return false;
    }
    map->Clear();
    return true;
}

void AddText(int32_t map, const char* key, const IAPText& text)
{
    // An unset text adds no key, so the game can tell it from an empty one.
    if (text) DsMap_AddString(map, key, text->c_str());
}

// A member's text: a string as it is, another value as its JSON text.
std::string MemberText(json_object* value)
{
    if (json_object_is_type(value, json_type_string))
        return std::string(json_object_get_string(value), static_cast<size_t>(json_object_get_string_len(value)));
    // The number 42 gives "42", an object its compact JSON. json-c owns the characters it returns,
    // so they are copied into the std::string here.
    return json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN);
}

} // namespace

int32_t IAP_JsonInt(json_object* value)
{
    // A double outside int32's range (or NaN, which json-c's reader takes)
    // has no integer: held at the bounds, never converted blindly.
    if (json_object_is_type(value, json_type_double)) return SaturateToInt32(json_object_get_double(value));
    // json-c itself holds an integer at int32's bounds: 3000000000 gives 2147483647.
    return json_object_get_int(value);
}

void IAPProduct_FromJSON(IAPProduct* product, json_object* document)
{
    // json-c takes a null pointer for the JSON null, so an absent document also returns here with
    // the product untouched.
    if (!json_object_is_type(document, json_type_object)) return;
    json_object_object_foreach(document, name, value)
    {
        if (!json_object_is_type(value, json_type_string)) continue;
        IAPText text = std::string(json_object_get_string(value), static_cast<size_t>(json_object_get_string_len(value)));
        if (Named(name, "productId")) product->id = std::move(text);
        else if (Named(name, "title")) product->title = std::move(text);
        else if (Named(name, "price")) product->price = std::move(text);
        else if (Named(name, "description")) product->description = std::move(text);
        else if (Named(name, "type")) product->type = std::move(text);
        // "price_currency_code" and every other name: not kept.
    }
}

void DsMap_FindValueInto(RValue* value, int32_t map, const char* key)
{
    // Released before the lookup, so that a missing map or key leaves nothing of the former value
    // to a caller that reuses it.
    RValue_Release(value);
    // Held over the lookup and the copy: the element found lies in the map, and a change in
    // between could free it.
    DS_AutoMutex lock;
    const CDS_Map* found = MapOrReport(map);
    if (found == nullptr) return;
    RValue k = RValue_Undefined();
    ZVCreateString(&k, key);
    if (const CDS_MapElement* e = found->FindElement(&k)) RValue_Copy(value, &e->m_value);
    // The key was made for this lookup alone and is released whether or not an element was found.
    RValue_Release(&k);
}

void IAPProduct_FromDsMap(IAPProduct* product, int32_t map)
{
    // Checked once up front, so that a missing map gives one report here and not one for each key
    // below.
    if (DsMap_Get(map) == nullptr) {
        Error_Report(kMissing, false);
        return;
    }
    RValue value = RValue_Undefined();
    auto text = [&](const char* key, IAPText* field) {
        DsMap_FindValueInto(&value, map, key);
        // The text lies in value, which the next lookup releases, so the field takes its own copy
        // at once.
        if (const char* t = TextOf(value)) {
            *field = t;
            return true;
        }
        return false;
    };
    text("id", &product->id);
    text("title", &product->title);
    text("description", &product->description);
    DsMap_FindValueInto(&value, map, "price");
    if (const char* t = TextOf(value)) {
        product->price = t;
    } else if (Arg_IsNumber(&value)) {
        // The longest finite double needs a sign, 309 digits, the point and two decimals, 313
        // characters in all, so it fits. 4.5 becomes "4.50".
        char price[512];
        std::snprintf(price, sizeof price, "%.2f", REAL_RValue_Ex(&value));
        product->price = price;
    }
    // "itemType" is tried whenever "type" holds no string, so also when it holds a number.
    if (!text("type", &product->type)) text("itemType", &product->type);
    RValue_Release(&value);
}

void IAPProduct_ToDsMap(const IAPProduct& product, int32_t map)
{
    ClearMap(map);
    AddText(map, "id", product.id);
    AddText(map, "title", product.title);
    AddText(map, "description", product.description);
    AddText(map, "price", product.price);
    AddText(map, "type", product.type);
    DsMap_AddReal(map, "verified", product.verified ? 1 : 0);
}

int32_t IAPPurchase_FromJSON(IAPPurchase* purchase, json_object* document)
{
    int32_t index = -1;
    if (!json_object_is_type(document, json_type_object)) return index;
    json_object_object_foreach(document, name, value)
    {
        // A JSON null arrives as a null pointer. Skipping it keeps the field's former value and
        // keeps MemberText from storing the text "null".
        if (value == nullptr) continue;
        if (Named(name, "orderId")) purchase->orderId = MemberText(value);
        else if (Named(name, "productId")) purchase->productId = MemberText(value);
        else if (Named(name, "purchaseToken")) purchase->token = MemberText(value);
        else if (Named(name, "developerPayload")) purchase->payload = MemberText(value);
        else if (Named(name, "receipt")) purchase->receipt = MemberText(value);
        else if (Named(name, "purchaseState")) purchase->state = IAP_JsonInt(value);
        else if (Named(name, "response")) purchase->response = IAP_JsonInt(value);
        else if (Named(name, "purchaseTime")) purchase->time = SaturateToInt32(json_object_get_double(value));
        else if (Named(name, "purchaseIndex")) index = IAP_JsonInt(value);
    }
    return index;
}

void IAPPurchase_ToDsMap(const IAPPurchase& purchase, int32_t map)
{
    ClearMap(map);
    // Unlike a product's map, this one gets all its text keys, so the game need not test them for
    // undefined.
    auto text = [&](const char* key, const IAPText& field) { DsMap_AddString(map, key, field ? field->c_str() : ""); };
    text("product", purchase.productId);
    text("order", purchase.orderId);
    text("receipt", purchase.receipt);
    text("payload", purchase.payload);
    text("token", purchase.token);
    DsMap_AddReal(map, "status", purchase.state);
    DsMap_AddReal(map, "time", purchase.time);
    DsMap_AddReal(map, "response", purchase.response);
}
