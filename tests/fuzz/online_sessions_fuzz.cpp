// Feeds arbitrary bytes to the simulated multiplayer service as its store
// in the save area ("onlinesim-sessions.json"), then does on it what two
// devices of a game do: each looks at the store (and at the devices it
// saw), reads the sessions the seeds name, writes itself into a session and
// makes itself its host, files match tickets that match, looks a session up
// by its handle, sets its activity, and the first ends. Nothing may crash,
// and a store the service cannot read must be kept beside.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/online/online_service.h"
#include "platform/online/sim/online_sim_sessions.h"
#include "tests/fuzz/online_fuzz_folder.h"

namespace {

OnlineSession View(const OnlineSessionReference& reference, const std::string& host, bool joined)
{
    OnlineSession session;
    session.reference = reference;
    if (joined) {
        session.members.push_back({"", "", "", ""});
        session.currentUser = 0;
    }
    session.hostDeviceToken = host;
    return session;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OnlineFuzzWrite("onlinesim-sessions.json", data, size);
    const auto now = [](std::function<void()> work, bool) { work(); };
    OnlineSimSettings settings;
    settings.templateMaxMembers["duo"] = 2;
    OnlineSimSessions a(OnlineFuzzFolder(), "fuzz-a", now, settings, [](const std::string&) {});
    OnlineSimSessions b(OnlineFuzzFolder(), "fuzz-b", now, settings, [](const std::string&) {});
    const OnlineSimPlayer alpha{"11", "Alpha"};
    const OnlineSimPlayer bravo{"12", "Bravo"};
    OnlineSessionPtr result;
    // Sessions the seeds hold, read before any look takes what ended
    // devices left out.
    for (const OnlineSessionReference& reference :
         {OnlineSessionReference{"scid", "template", "game"}, OnlineSessionReference{"hello", "tmpl", "match-1"},
          OnlineSessionReference{"hello", "tmpl", "gone-0"}}) {
        if (b.Read(bravo, reference, &result) == 0 && result != nullptr && result->CurrentUser() != nullptr &&
            result->CurrentUser()->xboxUserId != bravo.xboxUserId)
            abort();
    }
    a.Poll();
    const OnlineSessionReference game{"scid", "template", "game"};
    a.Write(alpha, View(game, "", true), OnlineSessionWriteMode::CreateOrUpdate, &result);
    b.Write(bravo, View(game, "", true), OnlineSessionWriteMode::CreateOrUpdate, &result);
    if (result != nullptr) {
        OnlineSession nominated = *result;
        nominated.hostDeviceToken = b.DeviceToken();
        b.Write(bravo, nominated, OnlineSessionWriteMode::Synchronized, &result);
    }
    const OnlineSessionReference duo{"hello", "duo", "pair"};
    a.Write(alpha, View(duo, a.DeviceToken(), true), OnlineSessionWriteMode::CreateNew, &result);
    const auto aTickets = a.AttachMatchmaking(alpha);
    const auto bTickets = b.AttachMatchmaking(bravo);
    auto filed = [](int32_t, std::shared_ptr<const OnlineMatchTicketResponse>) {};
    aTickets->CreateMatchTicketAsync(duo, "hello", "hopper", 300'000'000, 1, "", filed);
    const OnlineSessionReference ticket{"hello", "tmpl", "ticket"};
    b.Write(bravo, View(ticket, "", true), OnlineSessionWriteMode::CreateOrUpdate, &result);
    bTickets->CreateMatchTicketAsync(ticket, "hello", "hopper", 600'000'000, 2, "", filed);
    b.Read(bravo, ticket, &result);
    if (result != nullptr && !result->matchmakingTarget.sessionName.empty()) {
        const OnlineSessionReference target = result->matchmakingTarget;
        b.Read(bravo, target, &result);
        if (result != nullptr) b.Write(bravo, View(result->reference, "", true), OnlineSessionWriteMode::UpdateExisting, &result);
    }
    bTickets->DeleteMatchTicketAsync("hello", "hopper", "fuzz-b-ticket-1");
    OnlineSessionReference named;
    std::string host;
    a.ReferenceOfHandle("fuzz-a-1", &named, &host);
    b.SetActivity(bravo, &game);
    b.Activity(bravo.xboxUserId, &named);
    b.ExpireTickets();
    a.End();
    b.Poll();
    b.Read(bravo, game, &result);
    return 0;
}
