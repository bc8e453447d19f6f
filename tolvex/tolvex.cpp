// Tolvex: hands out a store object that stands on the store simulator, so
// that purchases can be tried against the simulator's file instead of a
// store. Its one export is GetCurrentApp; it links the store layer and
// nothing of the runner.

#include "platform/store/current_app.h"
#include "platform/store/store_simulator.h"

namespace {

class CurrentAppSimulatorWrapper final : public CurrentAppBase {
public:
    CurrentAppSimulatorWrapper() : CurrentAppBase("Tolvex.CurrentAppSimulatorWrapper") {}

    int32_t ReloadSimulator(StorageFile* file, AsyncOperation** action) override
    {
        *action = StoreSimulator_ReloadAsync(file);
        return 0;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) ICurrentApp* GetCurrentApp()
{
    return new CurrentAppSimulatorWrapper();
}
