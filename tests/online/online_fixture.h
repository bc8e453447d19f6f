#pragma once
// Games of the online services on the host's page: the options file and the
// package files beside the game, the host's services in force, and the
// simulated service's completions held until the test releases them one at
// a time.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runner/builtins/online/user_manager.h"
#include "runner/builtins/online/xbox_live.h"
#include "platform/online/sim/online_sim.h"
#include "platform/storage/storage.h"
#include "tests/shell/shell_fixture.h"

namespace online_test {

using namespace shell_test;

// Two users: the first not signed in, signing in silently (its gamertag has
// a "#"), the second (for a second process) signed in.
inline constexpr const char* kConfig =
    R"({"users": [{"id": "2533274790395904", "gamertag": "Player#One"},
                  {"id": "2533274790395905", "gamertag": "Player Two", "signedIn": true}]})";
inline constexpr uint64_t kFirstId = 2533274790395904u;

// How the console shows a user value.
inline std::string UserText(uint64_t id)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    return text;
}

// A game whose one instance runs `create` at its creation, shows each System
// event's type and user and each Dialog event, and runs `keys[k]` when key
// 'A' + k is pressed.
inline std::string OnlineGame(const std::string& create, const std::vector<std::string>& keys = {})
{
    std::string text = "object o\nevent 0 0 o_create\nevent 7 75 o_system\nevent 7 63 o_dialog\n";
    for (size_t k = 0; k < keys.size(); ++k)
        text += "event 9 " + std::to_string(65 + k) + " o_key" + std::to_string(k) + "\n";
    text += "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
    text += Code("o_create", create);
    const std::string hasUser = Str("user") + "push.b.v self.async_load\ncall.i ds_map_exists, 2\n";
    text += Code("o_system", Say("system") + Show(Found("event_type")) + Show(hasUser) + Show(Found("user")));
    text += Code("o_dialog", Say("dialog") + Show(Found("type")) + Show(Found("id")) + Show(Found("pad_index")) +
                                 Show(Found("user")));
    for (size_t k = 0; k < keys.size(); ++k) text += Code("o_key" + std::to_string(k), keys[k]);
    return text;
}

// What a game showed, without the lines the service's threads logged
// between its values (log lines have spaces; the values shown have none).
inline std::string ShownValues(const std::string& shown)
{
    std::string kept;
    size_t at = 0;
    while (at < shown.size()) {
        size_t end = shown.find('\n', at);
        if (end == std::string::npos) end = shown.size();
        const std::string line = shown.substr(at, end - at);
        at = end + 1;
        if (line.find(' ') == std::string::npos) kept += line + "\n";
    }
    return kept;
}

class OnlineGameTest : public HostPageTest {
protected:
    void SetUp() override
    {
        HostPageTest::SetUp();
        OnlineSim::HoldNewCompletions(true);
    }
    void TearDown() override
    {
        OnlineSim::HoldNewCompletions(false);
        HostPageTest::TearDown();
    }

    // The options file asks for the services with `xboxLive` ("" leaves the
    // key out); with `package` the two package files lie beside the game.
    void Package(const std::string& xboxLive, bool package, const std::string& config = kConfig)
    {
        const std::string bundle = sandbox.Root() + "/bundle/";
        StorageSandbox::Write(bundle + "options.ini",
                              "[RovURI]\n" + (xboxLive.empty() ? "" : "XboxLive=" + xboxLive + "\n"));
        if (package) {
            StorageSandbox::Write(bundle + "xboxservices.config", config);
            StorageSandbox::Write(bundle + "Microsoft.Xbox.Services.dll", "");
        }
    }
    // Starts the game on the host's page and runs its first frames.
    std::string Play(const std::string& description, int ticks = 3)
    {
        StartGame(description);
        OpenHostPage();
        Tick(ticks);
        return Shown();
    }
    // Presses key 'A' + k and runs a frame: what the game showed.
    std::string Press(int k)
    {
        window.InjectKeyDown(65 + k);
        window.InjectKeyUp(65 + k);
        return Frame();
    }
    OnlineSim& Sim() { return static_cast<OnlineSim&>(*g_XboxLiveServices.service); }
    // Releases the oldest held completion and runs a frame: what the
    // completion logged and the game showed.
    std::string Release()
    {
        Sync();
        Shown();
        EXPECT_TRUE(Sim().ReleaseCompletion());
        Tick();
        return Shown();
    }
    // A fresh page and a fresh save area (where the simulation remembers its
    // users) for the next case of a table.
    void Again()
    {
        ClosePage();
        std::filesystem::remove_all(Storage_AreaPath(StorageArea::Save));
        SetUp();
    }
    // Frames until the console shows the text (the service's threads and the
    // waits run on their own): what was shown meanwhile.
    std::string Until(const std::string& text)
    {
        std::string shown;
        for (int i = 0; i < 3000 && shown.find(text) == std::string::npos; ++i) {
            Tick();
            shown += Shown();
            if (shown.find(text) == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_NE(shown.find(text), std::string::npos) << shown;
        return shown;
    }
    // A few more frames: what they showed.
    std::string Settle(int frames = 30)
    {
        std::string shown;
        for (int i = 0; i < frames; ++i) {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            shown += Shown();
        }
        return shown;
    }
    // The first user record, read under the lock.
    std::shared_ptr<XUMuser> First()
    {
        XUM_UserListGuard guard;
        const XUMuserList& list = *g_XboxLiveUsers.users;
        return list.empty() ? nullptr : list[0];
    }
};

} // namespace online_test
