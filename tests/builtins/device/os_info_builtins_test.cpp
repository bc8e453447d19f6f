// The operating-system information builtins in a running game: the
// language and region worked out from the user's locale (the POSIX locale
// variables of the headless shell), the information map, the configuration
// name, the timer and the analytics events' argument check.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/builtins/device/device_game.h"
#include "tests/builtins/general/general_fixture.h"

namespace os_info_builtins_test {

namespace {

using general::Call;
using general::Local;
using general::Num;
using general::SetLocal;
using general::Str;

// The locale variables as a test sets them, put back when it ends.
class LocaleEnvironment {
public:
    LocaleEnvironment()
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~LocaleEnvironment()
    {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (m_saved[i])
                setenv(kNames[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    // LANG only (null: none of the three).
    static void Set(const char* lang)
    {
        for (const char* name : kNames) unsetenv(name);
        if (lang != nullptr) setenv("LANG", lang, 1);
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> m_saved;
};

class OsInfoBuiltins : public DeviceGameTest {
protected:
    // Runs `code`, whose console lines are no results, then shows the
    // values; what they showed.
    std::vector<std::string> Quietly(const std::string& code, std::vector<std::string> values)
    {
        values.insert(values.begin(), code + Num(0));
        std::vector<std::string> shown = Results(values);
        if (!shown.empty()) shown.erase(shown.begin());
        return shown;
    }

    LocaleEnvironment environment;
};

// One game after another, each asking for both: the caches carry what
// earlier locales gave. A locale found is logged at each query; the failure
// to find one only the first time in the process (the answers are then the
// caches, query after query).
TEST_F(OsInfoBuiltins, LanguageAndRegionFollowTheLocaleAndKeepTheirLastValues)
{
    struct Case {
        const char* lang;  // null: no locale variable
        const char* language;
        const char* region;
        const char* logged;
        size_t times;  // how many more times it is in the log after both queries
    };
    const char* failed = "GetUserDefaultLocaleName() failed with error code: 0x0\n";
    const Case cases[] = {
        {nullptr, "en", "us", failed, 1},
        {"fil_PH.UTF-8", "en", "PH", "The Locale Name from GetUserDefaultLocaleName: fil-PH\n", 2},
        {"de_DE.UTF-8", "de", "DE", "The Locale Name from GetUserDefaultLocaleName: de-DE\n", 2},
        {"zh-Hans-CN", "zh", "Hans-CN", "The Locale Name from GetUserDefaultLocaleName: zh-Hans-CN\n", 2},
        {"sv", "zh", "Hans-CN", "The Locale Name from GetUserDefaultLocaleName: sv\n", 2},
        {"C.UTF-8", "zh", "Hans-CN", failed, 0},
        {"POSIX", "zh", "Hans-CN", failed, 0},
        {"pt_BR@latin", "pt", "BR", "The Locale Name from GetUserDefaultLocaleName: pt-BR\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang != nullptr ? c.lang : "(none)");
        LocaleEnvironment::Set(c.lang);
        const size_t before = Occurrences(c.logged);
        const std::vector<std::string> shown = Quietly(Call("os_get_language") + SetLocal("l") + Call("os_get_region") +
                                                       SetLocal("r"),
                                                   {Local("l"), Local("r")});
        EXPECT_EQ(shown, (std::vector<std::string>{c.language, c.region}));
        EXPECT_EQ(Occurrences(c.logged), before + c.times);
        EndGame();
    }
}

TEST_F(OsInfoBuiltins, EachInformationMapIsNewWithTheSameFacts)
{
    const char* keys[] = {"video_adapter_vendorid",
                          "video_adapter_deviceid",
                          "video_adapter_subsysid",
                          "video_adapter_revision",
                          "video_adapter_dedicatedvideomemory",
                          "video_adapter_dedicatedsystemmemory",
                          "video_adapter_sharedsystemmemory",
                          "device_family",
                          "udid"};
    std::vector<std::string> values = {Call("os_get_info") + SetLocal("a") + Call("os_get_info") + SetLocal("b") +
                                           Call("ds_map_size", {Local("a")}),
                                       Call("ds_map_size", {Local("b")}),
                                       // Two maps, not one.
                                       Local("b") + Local("a") + "set.v.v eq\nconv.b.v\n",
                                       Call("ds_map_exists", {Local("a"), Str("video_adapter_description")}),
                                       Call("typeof", {Call("ds_map_find_value", {Local("a"), Str("video_d3d11_device")})})};
    for (const char* key : keys) {
        values.push_back(Call("ds_map_find_value", {Local("a"), Str(key)}));
        values.push_back(Call("ds_map_find_value", {Local("b"), Str(key)}));
    }
    const std::vector<std::string> shown = Results(values);
    ASSERT_EQ(shown.size(), values.size());
    EXPECT_EQ(shown[0], "12");
    EXPECT_EQ(shown[1], "12");
    EXPECT_EQ(shown[2], "0");
    EXPECT_EQ(shown[3], "1");
    EXPECT_EQ(shown[4], "ptr");
    for (size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(shown[5 + 2 * i], shown[6 + 2 * i]) << keys[i];
    EXPECT_EQ(shown[5 + 2 * 7], "Linux.Desktop");
    EXPECT_EQ(shown[5 + 2 * 8], "0");
}

TEST_F(OsInfoBuiltins, ConfigurationNameAndTimer)
{
    const std::string game = "header config Release\n" +
                             CreationGame(machine_game::Show(Call("os_get_config")) +
                                          machine_game::Show(Call("Zorv_GetConfig")) + Call("get_timer") +
                                          SetLocal("t") + Call("get_timer") + Local("t") + "set.v.v ge\nconv.b.v\n" +
                                          "call.i show_debug_message, 1\npopz.v\n");
    EXPECT_EQ(Start(game), "Release\nRelease\n1\n");
}

// A key that is not a text refuses the event with one report; a trailing
// unpaired argument is not a pair.
TEST_F(OsInfoBuiltins, AnalyticsEventsCheckTheirPairs)
{
    constexpr const char* kMalformed = "malformed analytics parameter must be string, number pair";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        size_t reports;
    };
    const Case cases[] = {
        {"pairs", {Str("level"), Str("score"), Num(10), Str("time"), Num(2.5)}, 0},
        {"no pairs", {Str("level")}, 0},
        {"a trailing key", {Str("level"), Str("score"), Num(10), Num(7)}, 0},
        {"a number as key", {Str("level"), Num(1), Num(10)}, 1},
        {"a text as value", {Str("level"), Str("score"), Str("ten"), Str("time"), Num(2)}, 1},
        {"no name", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = Reports(kMalformed);
        EXPECT_EQ(Quietly(Call("analytics_event_ext", c.args) + SetLocal("a") +
                              Call("analytics_event", {Str("plain")}) + SetLocal("b"),
                          {Local("a"), Local("b")}),
                  (std::vector<std::string>{"0", "0"}));
        EXPECT_EQ(Reports(kMalformed), before + c.reports);
        EndGame();
    }
}

} // namespace

} // namespace os_info_builtins_test
