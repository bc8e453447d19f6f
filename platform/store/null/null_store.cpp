#include "platform/store/store_service.h"

namespace {

// No store: every request is taken and nothing answers.
class NullStore final : public StoreService {};

constinit NullStore g_nullStore;

} // namespace

StoreService& Store_DefaultService() { return g_nullStore; }
