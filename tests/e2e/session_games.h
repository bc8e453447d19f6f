// Games of the session suites: several Orvane runs of one game file on one
// machine share the simulated service through the save area. Each run takes
// the next role its game has (a marker file in the save area says which are
// taken), signs in as a user of its own, starts matchmaking, makes its
// role's request, writes one line per Social event on its console, and ends
// some frames after the events its role waits for, or at a frame limit.

#pragma once

#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "tests/support/network_game.h"

namespace session_games {

using namespace e2e;
using namespace netgame;

inline std::string User() { return Fn("xboxone_get_user", {Number(0)}); }

// Runs `body` when the value is the text; `label` is unique in its code.
inline std::string IfText(const std::string& value, const std::string& text, const std::string& body,
                          const std::string& label)
{
    return value + Text(text) + "set.v.v eq\nbf " + label + "\n" + body + label + ":\n";
}

// One line per Social event:
// "event STATUS user=U owner=O newowner=N num=K error=E req=R stat=S"
// (S: a statistic manager's event).
inline std::string EventLine()
{
    return Show(Join({Text("event "), Field("status"), Text(" user="), Field("userid"), Text(" owner="),
                      Field("sessionOwner0"), Text(" newowner="), Field("sessionOwner"), Text(" num="),
                      Field("num_results"), Text(" error="), Field("error"), Text(" req="), Field("requestid"),
                      Text(" stat="), Field("event")}));
}

// The requests a role makes at its start.
inline std::string Create()
{
    return Named("create",
                 Fn("xboxone_matchmaking_create", {User(), Number(1), Text("tmpl"), Text("hopper"), Text("assoc")}));
}
inline std::string Find()
{
    return Named("find", Fn("xboxone_matchmaking_find", {User(), Text("tmpl"), Text("hopper"), Text("assoc")}));
}
// Writes a text into a file of the save area.
inline std::string WriteFile(const std::string& name, const std::string& value)
{
    return Set("file", Fn("file_text_open_write", {Text(name)})) + Do(Fn("file_text_write_string", {Var("file"), value})) +
           Do(Fn("file_text_close", {Var("file")}));
}
// Joins the session whose handle the file "handle" holds.
inline std::string JoinByHandle()
{
    return Set("file", Fn("file_text_open_read", {Text("handle")})) +
           Set("handle", Fn("file_text_read_string", {Var("file")})) + Do(Fn("file_text_close", {Var("file")})) +
           Named("join", Fn("xboxone_matchmaking_join_session", {User(), Var("handle"), Text("assoc")}));
}

struct Role {
    // What the run asks for at its start.
    std::string request;
    // The game ends some frames after it heard, of each status (or
    // statistic manager's event) listed, its k-th Social event.
    std::vector<std::pair<std::string, int>> endOn;
    // Run on every Social event after its line.
    std::string onSocial;
    // Run every 10 frames.
    std::string poll;
    // The frames between the last awaited event and the end (-1: the
    // game's).
    int delay = -1;
};

// A game of the roles: run r takes role r. `delay`: the frames between the
// last awaited event and the end, so that what would follow it shows too.
inline std::string SessionGame(const std::vector<Role>& roles, int delay = 60, int frameLimit = 30000)
{
    std::string create = Named("me", User()) + Named("start", Fn("xboxone_matchmaking_start", {User()}));
    for (size_t r = 0; r < roles.size(); ++r) {
        const std::string marker = "role" + std::to_string(r);
        const std::string next = "after_role" + std::to_string(r);
        if (r + 1 < roles.size()) create += Fn("file_exists", {Text(marker)}) + "conv.v.b\nbt " + next + "\n";
        create += WriteFile(marker, Text("taken")) + Set("role", Number(static_cast<double>(r))) + roles[r].request +
                  "b chosen\n" + next + ":\n";
    }
    create += "chosen:\n" + Do(Fn("action_set_alarm", {Number(frameLimit), Number(0)})) +
              Do(Fn("action_set_alarm", {Number(10), Number(2)}));
    std::string social = EventLine();
    std::string poll;
    for (size_t r = 0; r < roles.size(); ++r) {
        const std::string tag = std::to_string(r);
        std::string mine = roles[r].onSocial;
        for (size_t e = 0; e < roles[r].endOn.size(); ++e) {
            const auto& [status, k] = roles[r].endOn[e];
            const std::string counter = "heard" + tag + "_" + std::to_string(e);
            for (const char* key : {"status", "event"}) {
                const std::string label = "end" + tag + "_" + std::to_string(e) + key;
                const std::string met =
                    Set("met", Var("met") + Number(1) + "add.v.v\n") +
                    IfEquals(Var("met"), static_cast<int>(roles[r].endOn.size()),
                             Do(Fn("action_set_alarm",
                                   {Number(roles[r].delay >= 0 ? roles[r].delay : delay), Number(1)})),
                             label + "_all");
                mine += IfText(Field(key), status,
                               Set(counter, Var(counter) + Number(1) + "add.v.v\n") +
                                   IfEquals(Var(counter), k, met, label + "_k"),
                               label);
            }
        }
        social += IfEquals(Var("role"), static_cast<int>(r), mine, "social_role" + tag);
        poll += IfEquals(Var("role"), static_cast<int>(r), roles[r].poll, "poll_role" + tag);
    }
    std::string counters = Set("met", Number(0));
    for (size_t r = 0; r < roles.size(); ++r)
        for (size_t e = 0; e < roles[r].endOn.size(); ++e)
            counters += Set("heard" + std::to_string(r) + "_" + std::to_string(e), Number(0));
    return "object o\nevent 0 0 create\nevent 2 0 limit\nevent 2 1 done\nevent 2 2 poll\nevent 7 70 social\n"
           "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
           netgame::Code("create", counters + create) +
           netgame::Code("limit", Show(Text("frame limit")) + Do(Fn("game_end"))) +
           netgame::Code("done", Do(Fn("game_end"))) +
           netgame::Code("poll", poll + Do(Fn("action_set_alarm", {Number(10), Number(2)}))) +
           netgame::Code("social", social);
}

// Starts a run of the game that creates (its first role) and waits until
// its session is made: the run's index.
inline int StartHost(Runs& runs, const std::string& gamePath)
{
    const int host = runs.Start(gamePath);
    EXPECT_TRUE(runs.WaitFor(host, "event session_created "));
    return host;
}

inline std::string Capture(const std::string& console, const std::string& pattern)
{
    std::smatch match;
    return std::regex_search(console, match, std::regex(pattern)) ? match[1].str() : std::string();
}

// The lines of the events of a status, in order.
inline std::vector<std::string> Events(const std::string& console, const std::string& status)
{
    std::vector<std::string> lines;
    const std::string head = "event " + status + " ";
    for (size_t at = console.find(head); at != std::string::npos; at = console.find(head, at + 1)) {
        if (at != 0 && console[at - 1] != '\n') continue;
        lines.push_back(console.substr(at, console.find('\n', at) - at));
    }
    return lines;
}

// Runs with the services on: three users, each run taking the next; the
// service's devices look at each other every 0.2 s and a QOS wait gives up
// after 2 s, so that departures show at once.
class Sessions : public Orvane {
protected:
    void SetUp() override
    {
        Orvane::SetUp();
        options = "[RovURI]\nDebugOutputFile=1\nXboxLive=1\n";
        Configure("");
        std::ofstream(root / "bundle" / "Microsoft.Xbox.Services.dll") << "";
    }
    // The service's configuration, with more settings (JSON members).
    void Configure(const std::string& more)
    {
        std::ofstream(root / "bundle" / "xboxservices.config")
            << R"({"users": [{"id": "2533274790395904", "gamertag": "Alpha", "signedIn": true},
                             {"id": "2533274790395905", "gamertag": "Bravo", "signedIn": true},
                             {"id": "2533274790395906", "gamertag": "Charlie", "signedIn": true}],
                  "deviceCheckSeconds": 0.2, "qosTimeoutSeconds": 2)" +
                   more + "}";
    }
    // The game's save area: a run of a game under the name shows it.
    fs::path SaveArea(const std::string& name)
    {
        const std::string probe = "object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                                  netgame::Code("create", Named("save", "push.b.v self.game_save_id\n") +
                                                              Do(Fn("game_end")));
        const RunResult run = Run({"-game", WriteDescription(name, probe)});
        const std::string folder = Capture(run.console, "save=([^\n]*)\\\\\n");
        EXPECT_FALSE(folder.empty()) << run.console;
        fs::create_directories(folder);
        return folder;
    }
};

} // namespace session_games
