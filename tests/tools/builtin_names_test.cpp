// The builder's list of the runner's builtin names
// (tools/gamedata/builtin_names.inc, which tells a call of a name the
// runner will not find at build time) is the runner's own table: each name
// with the games it is registered for, found by loading games of major
// versions 1 and 2, with and without header flag 4096 (external functions
// off) and the script object flag, through the loader's first pass (which
// registers every family) under Orvane's online host (the whole online
// family), with the online services off and on (these register more). A
// name of any of these start-ups is listed. RUNNER_UPDATE_BUILTIN_NAMES=1
// rewrites the list from the table. The script compiler's built-in arrays
// are checked against the runner's variable table likewise.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/online/online_host.h"
#include "runner/builtins/online/xbox_live.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/objects/builtin_variables.h"
#include "runner/run/loader.h"
#include "runner/run/runner_reset.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/builder.h"
#include "tools/gamedata/builtin_names.h"
#include "tools/gamedata/js_compiler.h"

namespace builtin_names_test {

namespace {

using gamedata::BuiltinCondition;

struct Config {
    int32_t major;
    uint32_t flags;
};
constexpr Config kConfigs[] = {{1, 0}, {1, 0x1000}, {1, 0x8000}, {1, 0x9000},
                               {2, 0}, {2, 0x1000}, {2, 0x8000}, {2, 0x9000}};

const char* ConditionName(BuiltinCondition c)
{
    switch (c) {
    case BuiltinCondition::Always: return "Always";
    case BuiltinCondition::MajorBefore2: return "MajorBefore2";
    case BuiltinCondition::Major2On: return "Major2On";
    case BuiltinCondition::ExternalFunctions: return "ExternalFunctions";
    }
    return "?";
}

// An online service that has nothing (no user, no context): enough for the
// host's start of the services, which registers the family's names as a
// game with the services on sees them.
class EmptyService final : public OnlineService {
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

// Orvane's host: the whole online family; its backend starts when a game's
// options ask for the services.
struct OrvaneHost final : OnlineHost {
    OnlineNames Names() override { return OnlineNames::Family; }
    OnlineBackend StartBackend() override
    {
        OnlineBackend backend;
        backend.service = std::make_unique<EmptyService>();
        return backend;
    }
};

// The names the runner registers for the game of each configuration, with
// the online services off or on.
std::vector<std::set<std::string>> RegisteredNames()
{
    OrvaneHost host;
    std::vector<std::set<std::string>> tables;
    for (const Config& c : kConfigs) {
        std::set<std::string>& names = tables.emplace_back();
        for (const bool online : {false, true}) {
            // The reset puts the default host back: the host is installed
            // after it, as Orvane's start-up has it before the game loads.
            Runner_ResetAll();
            OnlineHost_InstallService(&host);
            if (online) {
                XboxLive_Start();
                EXPECT_TRUE(XboxLiveEnabled);
            }
            gamedata::GameDataBuilder b;
            b.Header().major = c.major;
            b.Header().infoFlags = c.flags;
            b.AddRoom("r");
            b.Header().roomOrder = {0};
            SetGameImage(b.Build());
            LoadGameData_FirstPass();
            for (int32_t i = 0; i < Builtin_Count; ++i) names.insert(Builtin_Table[i].Name());
        }
    }
    Runner_ResetAll();
    return tables;
}

// The condition that says for which configurations a name is registered;
// false when none does.
bool ConditionOf(const std::vector<std::set<std::string>>& tables, const std::string& name, BuiltinCondition* out)
{
    for (BuiltinCondition c : {BuiltinCondition::Always, BuiltinCondition::MajorBefore2, BuiltinCondition::Major2On,
                               BuiltinCondition::ExternalFunctions}) {
        bool fits = true;
        for (size_t i = 0; i < std::size(kConfigs) && fits; ++i) {
            const bool registered = tables[i].count(name) != 0;
            const bool said = c == BuiltinCondition::Always         ? true
                              : c == BuiltinCondition::MajorBefore2 ? kConfigs[i].major < 2
                              : c == BuiltinCondition::Major2On     ? kConfigs[i].major >= 2
                                                                    : (kConfigs[i].flags & 0x1000) == 0;
            fits = registered == said;
        }
        if (fits) {
            *out = c;
            return true;
        }
    }
    return false;
}

TEST(BuiltinNames, TheBuildersListIsTheRunnersTable)
{
    const std::vector<std::set<std::string>> tables = RegisteredNames();
    std::set<std::string> all;
    for (const auto& t : tables) all.insert(t.begin(), t.end());
    ASSERT_GT(all.size(), 2000u);
    std::map<std::string, BuiltinCondition> expected;
    for (const std::string& name : all) {
        BuiltinCondition c;
        ASSERT_TRUE(ConditionOf(tables, name, &c))
            << name << " is registered for games the list cannot tell apart: give BuiltinCondition another case";
        expected[name] = c;
    }

    const char* update = std::getenv("RUNNER_UPDATE_BUILTIN_NAMES");
    if (update != nullptr && *update != 0 && *update != '0') {
        std::ofstream out(GAMEDATA_BUILTIN_NAMES_FILE);
        out << "// The runner's builtin names and the games each is registered for, made by\n"
               "// tests/tools/builtin_names_test.cpp (RUNNER_UPDATE_BUILTIN_NAMES=1): do not edit.\n";
        for (const auto& [name, c] : expected) {
            std::string quoted;
            for (char ch : name) {
                if (ch == '"' || ch == '\\') quoted += '\\';
                quoted += ch;
            }
            out << "{\"" << quoted << "\", " << ConditionName(c) << "},\n";
        }
        ASSERT_TRUE(out.good()) << GAMEDATA_BUILTIN_NAMES_FILE;
        GTEST_SKIP() << "rewrote " << GAMEDATA_BUILTIN_NAMES_FILE << ": rebuild and run again";
    }

    std::map<std::string, BuiltinCondition> listed;
    std::string previous;
    for (const gamedata::BuiltinName& n : gamedata::BuiltinNames()) {
        EXPECT_LT(previous, n.name) << "the list is kept in byte order for its search";
        previous = n.name;
        listed[n.name] = n.condition;
    }
    std::string differences;
    for (const auto& [name, c] : expected) {
        const auto it = listed.find(name);
        if (it == listed.end()) differences += "not listed: " + name + "\n";
        else if (it->second != c)
            differences += name + " listed as " + ConditionName(it->second) + ", registered as " + ConditionName(c) + "\n";
    }
    for (const auto& [name, c] : listed)
        if (expected.count(name) == 0) differences += "listed, not registered: " + name + "\n";
    EXPECT_EQ(differences, "") << "run this test with RUNNER_UPDATE_BUILTIN_NAMES=1 to rewrite the list";

    // What the builder answers for each game follows.
    for (size_t i = 0; i < std::size(kConfigs); ++i)
        for (const std::string& name :
             {std::string("instance_create"), std::string("gpu_set_blendmode"), std::string("external_call"),
              std::string("show_debug_message"), std::string("xboxone_get_user"), std::string("video_open")})
            EXPECT_EQ(gamedata::IsBuiltinName(name, kConfigs[i].major, kConfigs[i].flags), tables[i].count(name) != 0)
                << name << " major " << kConfigs[i].major << " flags " << kConfigs[i].flags;
    EXPECT_FALSE(gamedata::IsBuiltinName("no_such_builtin", 2, 0));
}

// The script compiler's built-in arrays (read and written by id, element by
// element) are variables of the runner's table, an instance's or the
// game's as the compiler has them.
TEST(BuiltinNames, TheCompilersBuiltinArraysAreTheRunnersVariables)
{
    Runner_ResetAll();
    Variable_InitBuiltIns();
    ASSERT_FALSE(gamedata::BuiltinArrayVariables().empty());
    for (const gamedata::BuiltinArrayVariable& v : gamedata::BuiltinArrayVariables()) {
        const int32_t id = Variable_BuiltinFind(v.name);
        EXPECT_GE(id, 0) << v.name;
        EXPECT_EQ(id >= g_FirstGlobalBuiltin, v.gameWide) << v.name;
    }
    Runner_ResetAll();
}

} // namespace

} // namespace builtin_names_test
