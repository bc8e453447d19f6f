// The store object's set-up, once per process, with and without the store
// provider library and the simulator's file, and the provider's export.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "orvane/shell/store.h"
#include "platform/dynlib/dynlib.h"
#include "platform/store/current_app.h"
#include "platform/store/store_simulator.h"
#include "platform/store/store_worker.h"
#include "runner/builtins/iap/iap_layer.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"

namespace store_test {

namespace {

// Sets up the global store object from a sandbox flag, a bundle folder and a folder to find the
// provider library in, then checks which object results and what is logged. A set-up lasts until
// g_Store is reset, so the fixture resets it around each test and loops reset it between cases.
// Purchase calls are answered through the store worker, which must be drained before the results
// in g_IAP are read.
const char* const kSimulatorFile = R"(<StoreSimulator>
  <Product id="gems" title="Gems" price="0.99"/>
</StoreSimulator>
)";

// A null name becomes an empty string, so a missing name fails the caller's comparison instead of
// crashing it.
std::string ClassName(ICurrentApp* app)
{
    const char* name = nullptr;
    EXPECT_EQ(app->GetRuntimeClassName(&name), 0);
    return name != nullptr ? name : "";
}

class StoreSetUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Store.Reset();
        // As the purchase builtins' registration does.
        Store_InstallResults(&g_IAP.storeResults);
    }
    void TearDown() override
    {
        // The installed pointer leads into g_IAP, so it is taken out before g_IAP is reset at the
        // end.
        Store_InstallResults(nullptr);
        g_Store.Reset();
        StoreSimulator_Unload();
        g_IAP.Reset();
    }

    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // set-up reads it.
    void WriteFile(const char* text) { std::ofstream(sandbox.Bundle() + "/" + kStoreSimulatorFile) << text; }

    StorageSandbox sandbox;
    ConsoleCapture console;
};

TEST_F(StoreSetUp, WithoutTheSandboxOrTheLibraryTheHostsOwnObject)
{
    WriteFile(kSimulatorFile);
    struct Case {
        bool sandbox;
        std::string folder;
    };
    // Each case lacks one condition: the first has the library's folder but no sandbox, the second
    // has the sandbox but looks in the bundle, where there is no library. The simulator's file is
    // present in both, so it alone does not bring in the provider.
    const Case cases[] = {{false, TOLVEX_DIR}, {true, sandbox.Bundle()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sandbox);
        Store_InitFrom(c.sandbox, sandbox.Bundle().c_str(), c.folder);
        ASSERT_NE(Store_Object(), nullptr);
        EXPECT_EQ(ClassName(Store_Object()), "CurrentAppWrapper");
        EXPECT_EQ(g_Store.library, nullptr) << "nothing loaded";
        EXPECT_FALSE(StoreSimulator_Loaded());
        // Starts as a non-null marker, never dereferenced, so that a null afterwards proves the
        // call wrote it.
        AsyncOperation* action = reinterpret_cast<AsyncOperation*>(1);
        EXPECT_EQ(Store_Object()->ReloadSimulator(nullptr, &action), 0);
        EXPECT_EQ(action, nullptr) << "no simulator behind it";
        g_Store.Reset();
    }
    EXPECT_EQ(console.Text(), "") << "nothing logged";
}

TEST_F(StoreSetUp, TheProviderReloadsTheSimulatorFromTheBundle)
{
    WriteFile(kSimulatorFile);
    Store_InitFrom(true, sandbox.Bundle().c_str(), TOLVEX_DIR);
    ASSERT_NE(Store_Object(), nullptr);
    EXPECT_EQ(ClassName(Store_Object()), "Tolvex.CurrentAppSimulatorWrapper");
    EXPECT_TRUE(StoreSimulator_Loaded());
    EXPECT_EQ(console.Text(), "");
    ICurrentApp* first = Store_Object();
    // With the sandbox flag off, a set-up that ran again would choose the host's own object. The
    // unchanged pointer shows that the second call did nothing.
    Store_InitFrom(false, sandbox.Bundle().c_str(), TOLVEX_DIR);
    EXPECT_EQ(Store_Object(), first) << "once per process";
}

TEST_F(StoreSetUp, AFileThatFailsIsLoggedAndTheObjectStays)
{
    struct Case {
        const char* text;  // null: no file
        const char* line;
    };
    // The case without a file has to come first, because a file written by one case stays in the
    // bundle for the next.
    const Case cases[] = {
        {nullptr, "Simulator reload error: 80070002\n"},
        {"<Other/>", "Simulator reload error: 8007004a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        console.Clear();
        if (c.text != nullptr) WriteFile(c.text);
        Store_InitFrom(true, sandbox.Bundle().c_str(), TOLVEX_DIR);
        EXPECT_EQ(console.Text(), c.line);
        ASSERT_NE(Store_Object(), nullptr);
        EXPECT_EQ(ClassName(Store_Object()), "Tolvex.CurrentAppSimulatorWrapper");
        EXPECT_FALSE(StoreSimulator_Loaded());
        // Without this the next case would keep the present object and log nothing.
        g_Store.Reset();
    }
}

TEST_F(StoreSetUp, EachCallOfTheExportMakesAnObjectOfOneReference)
{
    DynLib* library = DynLib_Open((std::string(TOLVEX_DIR) + "/" + kStoreProviderLibrary).c_str());
    ASSERT_NE(library, nullptr) << DynLib_LastErrorText();
    auto get = reinterpret_cast<GetCurrentAppFunction>(DynLib_Symbol(library, "GetCurrentApp"));
    ASSERT_NE(get, nullptr);
    ICurrentApp* a = get();
    ICurrentApp* b = get();
    EXPECT_NE(a, b);
    // AddRef and Release return the new count, so 2 and then 1 show that the object started with
    // one reference.
    EXPECT_EQ(a->AddRef(), 2u);
    EXPECT_EQ(a->Release(), 1u);
    void* asked = nullptr;
    EXPECT_EQ(b->QueryInterface(kCurrentAppIid, &asked), 0);
    EXPECT_EQ(asked, b);
    // The successful query added a reference to b, so this release goes from 2 to 1.
    EXPECT_EQ(b->Release(), 1u);
    // SetObject keeps a reference to what it is given, and lets it go.
    EXPECT_EQ(a->SetObject(b), 0);
    // b holds its own reference and the one a keeps, so one more makes 3. After this release and
    // SetObject(nullptr) only the first is left, and the last release reaches 0.
    EXPECT_EQ(b->AddRef(), 3u);
    EXPECT_EQ(b->Release(), 2u);
    EXPECT_EQ(a->SetObject(nullptr), 0);
    EXPECT_EQ(a->Release(), 0u);
    EXPECT_EQ(b->Release(), 0u);
    // Closed only after both objects are gone, since the code that releases them lives in the
    // library.
    DynLib_Close(library);
}

TEST_F(StoreSetUp, TheLegAnswersThroughThePurchaseLayer)
{
    // Without a loaded simulator an activation answers "not available".
    Store_Activate();
    // Lets the first activation finish while no simulator is loaded. Otherwise it could be
    // answered after the set-up below.
    StoreWorker_Drain();
    WriteFile(kSimulatorFile);
    Store_InitFrom(true, sandbox.Bundle().c_str(), TOLVEX_DIR);
    Store_Activate();
    Store_Purchase("gems", 3, "pay");
    Store_Purchase("gems", 4, "");
    Store_Consume("gems");
    Store_Consume("gems");
    StoreWorker_Drain();
    // Every call leaves one result, including the repeated purchase and the second consume: two
    // activations, two purchases and two consumes make 6.
    ASSERT_EQ(g_IAP.results.size(), 6u);
    EXPECT_EQ(g_IAP.resultCount.load(), 6);
    // The file is read back from the bundle because purchases are recorded in it, not only in
    // memory.
    std::ifstream in(sandbox.Bundle() + "/" + kStoreSimulatorFile);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file.find("<Purchase"), std::string::npos) << "bought, then consumed: " << file;
}

} // namespace

} // namespace store_test
