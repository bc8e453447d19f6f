/*
 * Turns script calls into requests to the purchase layer and copies that layer's tables out into
 * script maps and lists. A product argument is first resolved to an index, then a request carrying
 * the product's id is submitted, and the layer decides by its status whether to run, defer or
 * ignore it. The store's answer isn't available when a function returns: it is queued and handled
 * later by IAP_DispatchEvents. InitIAPFunctions registers the names and connects the store's
 * answers to the layer.
 */
#include "runner/builtins/iap/iap_builtins.h"

#include "runner/builtins/iap/iap_layer.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

namespace {

using Args = RValue*;
using builtin::SetReal;

// A request of its type about the product (its id unset when the product
// has none).
IAPRequest ProductRequest(int32_t type, const IAPProduct& product)
{
    IAPRequest request;
    request.type = type;
    request.product = product.id;
    return request;
}

// The index is not checked here. It has to come from a successful IAP_FindProduct, which rules out
// negative, out of range and empty entries.
const IAPProduct& ProductAt(int32_t index) { return *g_IAP.products[static_cast<size_t>(index)]; }

void F_IAP_Activate(RValue&, CInstance*, CInstance*, int argc, Args args)
{
    if (argc < 1) return;
    // A number names a list whose entries replace the product table, while a string is JSON whose
    // products are appended to it. Another kind leaves the table as it is, and the activation is
    // still submitted.
    const uint32_t kind = RValue_Kind(&args[0]);
    if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL)
        IAP_SetProductsFromList(Arg_GetInt32(args, 0));
    else if (kind == VALUE_STRING)
        IAP_AddProductsFromJSON(Arg_GetString(args, 0));
    // This comes after the products are loaded because an activation may run at once, and
    // ActivateStore reads the product table at that moment.
    IAP_SubmitActivation(IAPRequest{});
}

void F_IAP_Status(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(&result, g_IAP.status); }

void F_IAP_Acquire(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    // The result is -1 until a slot is reserved, so an unknown product leaves -1 for the script.
    SetReal(&result, -1);
    const int32_t product = IAP_FindProduct(&args[0]);
    if (product < 0) {
        const char* named = Arg_GetString(args, 0);
        DebugConsole->Output("BILLING(R): Error, product %s does not exist\n", named != nullptr ? named : "");
        return;
    }
    const IAPText id = ProductAt(product).id;
    // The slot is reserved before the request is submitted, so its index can travel with the
    // request and be returned without waiting for the store. Storing the product id in it lets
    // OnPurchaseResult recognise the slot when the answer names it.
    const int32_t slot = IAP_AllocPurchase();
    g_IAP.purchases[static_cast<size_t>(slot)]->productId = id;
    const char* payload = argc >= 2 ? Arg_GetString(args, 1) : nullptr;
    IAPRequest request = ProductRequest(kIAPPurchase, ProductAt(product));
    request.payload = payload != nullptr ? payload : "";
    request.purchaseIndex = slot;
    IAP_SubmitRequest(std::move(request));
    SetReal(&result, slot);
}

void F_IAP_Consume(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t product = IAP_FindProduct(&args[0]);
    if (product < 0) {
        DebugConsole->Output("BILLING(R): Error, product %d does not exist\n", product);
        return;
    }
    IAP_SubmitRequest(ProductRequest(kIAPConsume, ProductAt(product)));
}

void F_IAP_IsPurchased(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    SetReal(&result, 0);
    if (argc < 1) return;
    const char* id = Arg_GetString(args, 0);
    // Owned means a purchase slot with state 0 and exactly this product id, so a slot in another
    // state gives 0.
    SetReal(&result, id != nullptr && IAP_FindOwnedPurchase(id) >= 0 ? 1 : 0);
}

void F_IAP_EnumerateProducts(RValue&, CInstance*, CInstance*, int, Args args)
{
    CDS_List* list = g_DsTables.lists.Get(Arg_GetInt32(args, 0));
    if (list == nullptr) {
        Error_Report("Data structure with index does not exist.", false);
        return;
    }
    for (const auto& product : g_IAP.products) {
        // Empty entries are skipped, so list positions can differ from product indexes: a table of
        // A, empty, B gives a list of two, where B is at position 1 but has product index 2.
        if (product == nullptr) continue;
        RValue id = RValue_Undefined();
        ZVCreateString(&id, product->id ? product->id->c_str() : "");
        list->Add(&id);
        RValue_Release(&id);
    }
}

void F_IAP_RestoreAll(RValue&, CInstance*, CInstance*, int, Args)
{
    IAPRequest request;
    request.type = kIAPRestore;
    IAP_SubmitRequest(std::move(request));
}

void F_IAP_ProductDetails(RValue& result, CInstance*, CInstance*, int, Args args)
{
    SetReal(&result, 0);
    const int32_t product = IAP_FindProduct(&args[0]);
    if (product < 0) return;
    // The answer to this request is only queued, so the map below is filled from the product as it
    // stands now. Once the product is verified, no further request is made.
    if (!ProductAt(product).verified) IAP_SubmitRequest(ProductRequest(kIAPDetails, ProductAt(product)));
    IAPProduct_ToDsMap(ProductAt(product), Arg_GetInt32(args, 1));
    SetReal(&result, 1);
}

void F_IAP_PurchaseDetails(RValue& result, CInstance*, CInstance*, int, Args args)
{
    SetReal(&result, 0);
    const int32_t purchase = IAP_FindPurchase(&args[0]);
    const auto& purchases = g_IAP.purchases;
    // IAP_FindPurchase passes a number through unchecked, so its range has to be tested here
    // before the table is indexed.
    if (purchase < 0 || static_cast<size_t>(purchase) >= purchases.size()) return;
    // A slot emptied by a consumption holds nothing to write.
    if (purchases[static_cast<size_t>(purchase)] == nullptr) return;
    IAPPurchase_ToDsMap(*purchases[static_cast<size_t>(purchase)], Arg_GetInt32(args, 1));
    SetReal(&result, 1);
}

void F_IAP_Deprecated(RValue&, CInstance*, CInstance*, int, Args) { Error_Show("IAP routine has been deprecated", true); }

} // namespace

void InitIAPFunctions()
{
    // iap_store_status shares its function with iap_status, and the deprecated names share one
    // function that shows the error.
    static constexpr BuiltinRow kRows[] = {
        {"iap_activate", F_IAP_Activate, 1, false},
        {"iap_status", F_IAP_Status, 0, false},
        {"iap_acquire", F_IAP_Acquire, 2, false},
        {"iap_consume", F_IAP_Consume, 1, false},
        {"iap_is_purchased", F_IAP_IsPurchased, 1, false},
        {"iap_enumerate_products", F_IAP_EnumerateProducts, 1, false},
        {"iap_restore_all", F_IAP_RestoreAll, 0, false},
        {"iap_product_details", F_IAP_ProductDetails, 2, false},
        {"iap_purchase_details", F_IAP_PurchaseDetails, 2, false},
        {"iap_store_status", F_IAP_Status, 0, false},
        {"iap_event_queue", F_IAP_Deprecated, 0, false},
        {"iap_product_status", F_IAP_Deprecated, 1, false},
        {"iap_is_downloaded", F_IAP_Deprecated, 1, false},
        {"iap_product_files", F_IAP_Deprecated, 2, false},
        {"iap_files_purchased", F_IAP_Deprecated, 0, false},
    };
    Code_Function_AddRows(kRows);
    // The store's answers come back to this layer from here on.
    Store_InstallResults(&g_IAP.storeResults);
}
