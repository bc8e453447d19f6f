// The online service of a program without one: no user, no context, no id;
// every call fails.

#include "platform/online/online_service.h"

#include "platform/online/online_host.h"

namespace {

class NullOnline final : public OnlineService {
public:
    std::shared_ptr<OnlineUser> CreateUser() override { return nullptr; }
    int64_t AddSignOutHandler(std::function<void()>) override { return 0; }
    void RemoveSignOutHandler(int64_t) override {}
    std::shared_ptr<OnlineContext> CreateContext(const std::shared_ptr<OnlineUser>&, int32_t* error) override
    {
        if (error != nullptr) *error = kOnlineFailed;
        return nullptr;
    }
    int32_t NewGuid(std::string* text) override
    {
        text->clear();
        return kOnlineFailed;
    }
};

} // namespace

OnlineService& Online_DefaultService()
{
    static NullOnline service;
    return service;
}

namespace {

// Constant-initialized: no call can reach it before its construction.
constinit OnlineHost g_noOnlineHost;

} // namespace

OnlineHost& OnlineHost_DefaultService() { return g_noOnlineHost; }
