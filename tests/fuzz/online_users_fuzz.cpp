// Feeds arbitrary bytes to the online simulation as its configuration
// ("xboxservices.config": the users and the settings) and, after a zero
// byte, as the users' shared state in the save area ("onlinesim.json"), then
// starts the simulation as Orvane does, looks at the state as every frame
// does, and signs the user in, which writes the state back: nothing may
// crash, and a state the simulation cannot read must be kept beside.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/online/sim/online_sim.h"
#include "tests/fuzz/online_fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* state = nullptr;
    size_t stateSize = 0;
    bool hasState = false;
    const std::string config = OnlineFuzzSplit(data, size, &state, &stateSize, &hasState);
    OnlineFuzzWrite("onlinesim.json", state, stateSize, hasState);
    std::string held;
    {
        std::string error;
        OnlineSim sim(config, OnlineFuzzFolder(), &error, [](const std::string&) {});
        held = sim.HeldUserId();
        const std::shared_ptr<OnlineUser> user = sim.CreateUser();
        sim.Poll();
        volatile size_t sink = user->XboxUserId().size() + user->Gamertag().size();
        (void)sink;
        if (user->IsSignedIn()) {
            int32_t contextError = 0;
            const std::shared_ptr<OnlineContext> context = sim.CreateContext(user, &contextError);
            if (context != nullptr) context->SetSessionSubscriptionsEnabled(true);
        } else {
            user->SignInSilentlyAsync(nullptr, [](const OnlineSignInResult&) {});
        }
        sim.Poll();
    }
    if (!held.empty()) unlink((OnlineFuzzFolder() + "/onlinesim-user-" + held + ".lock").c_str());
    return 0;
}
