// The command line: the tokenizer, the options and the next game's command
// line at a game change.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runner/gamefile/game_options.h"
#include "runner/run/startup.h"
#include "runner/gamefile/startup_settings.h"

namespace command_line_test {

namespace {

class CommandLine : public ::testing::Test {
protected:

    void Parse(const char* text)
    {
        CommandLine_SetText(text);
        CommandLine_Parse();
    }
    std::vector<std::string> Tokens(const std::string& text)
    {
        std::vector<std::string> out;
        int32_t position = 0;
        for (;;) {
            position = CommandLine_NextToken(position, text.c_str());
            if (CommandLine_Token()[0] == '\0' && text.c_str()[position] == '\0') break;
            out.emplace_back(CommandLine_Token());
        }
        return out;
    }
};

TEST_F(CommandLine, DebugCountsOnlyBeforeTheGameFile)
{
    Parse("-debug -game a.win");
    EXPECT_EQ(g_Startup.debugOverlay, 2);
    EXPECT_STREQ(g_Startup.gameFile, "a.win");
    Startup_Reset();
    Parse("-game a.win -debug");
    EXPECT_EQ(g_Startup.debugOverlay, 0);
}

TEST_F(CommandLine, TokenizerSeparatorsAndQuotes)
{
    EXPECT_EQ(Tokens("-game \"my games/a b.win\"&-noaudio"),
              (std::vector<std::string>{"-game", "my games/a b.win", "-noaudio"}));
    // Bytes of 128 and above separate like blanks; an unclosed quote runs to
    // the end.
    EXPECT_EQ(Tokens("a\xC3" "b \"c d"), (std::vector<std::string>{"a", "b", "c d"}));
    EXPECT_EQ(Tokens("  \t "), std::vector<std::string>{});
}

TEST_F(CommandLine, LongTokenIsCutAtTheBuffer)
{
    const std::string longPath(5000, 'x');
    const auto tokens = Tokens("-game " + longPath + " -noaudio");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[1].size(), static_cast<size_t>(kCommandLineTokenMax - 1));
    EXPECT_EQ(tokens[2], "-noaudio");
}

TEST_F(CommandLine, ArgumentArrayHoldsAtMostItsSize)
{
    std::string text;
    for (int i = 0; i < 150; ++i) text += "t" + std::to_string(i) + " ";
    Parse(text.c_str());
    EXPECT_EQ(CommandLine_ArgCount(), kCommandLineArgMax);
    EXPECT_STREQ(CommandLine_Arg(0), "t0");
    EXPECT_EQ(CommandLine_Arg(kCommandLineArgMax), nullptr);
}

TEST_F(CommandLine, OptionsSetTheirSettings)
{
    Parse("-headless -noerrors -oldexec -exit b.win -sleepmargin 4 -audiodebug -profiledump p.txt 7 zozovodo://level/3/");
    EXPECT_TRUE(HeadlessFlag);
    EXPECT_TRUE(g_Startup.headlessExit);
    EXPECT_FALSE(ErrorDisplayFlag);
    EXPECT_FALSE(g_Startup.codeEnabled);
    EXPECT_STREQ(g_Startup.returnGame, "b.win");
    EXPECT_EQ(g_SleepMargin, 4);
    EXPECT_EQ(g_Startup.debugOverlay, 0x10);
    EXPECT_STREQ(g_Startup.profileDumpFile, "p.txt");
    EXPECT_EQ(g_Startup.profileDumpInterval, 7);
    EXPECT_STREQ(g_Startup.launchPayload, "level/3");
    Parse("zozovodo:abc");
    EXPECT_STREQ(g_Startup.launchPayload, "abc");
    g_SleepMargin = 10;
}

// The help a host prints lists every option the runner parses, each with as
// many value names as the values it takes; a token that is no option is
// passed over and the parse goes on after it.
TEST_F(CommandLine, TheHelpListsEveryOptionWithItsValuesAndUnknownTokensArePassedOver)
{
    std::istringstream help(CommandLine_OptionsHelp());
    std::vector<std::string> heads;
    for (std::string line; std::getline(help, line);) {
        if (line.rfind("  -", 0) != 0 && line.rfind("  zozovodo:", 0) != 0) continue;
        // The option and its values fill the first 22 columns, its text
        // begins in the 23rd; a longer option has its line to itself.
        std::string head = line.size() > 22 && line[21] == ' ' && line[22] != ' ' ? line.substr(2, 20) : line.substr(2);
        head.erase(head.find_last_not_of(' ') + 1);
        // The inert options share one line, separated by commas.
        std::istringstream entries(head);
        for (std::string entry; std::getline(entries, entry, ',');) heads.push_back(entry.substr(entry[0] == ' '));
    }
    ASSERT_GE(heads.size(), 30u) << CommandLine_OptionsHelp();
    for (const std::string& head : heads) {
        std::istringstream words(head);
        std::string name;
        words >> name;
        int32_t values = 0;
        for (std::string value; words >> value;) ++values;
        EXPECT_EQ(CommandLine_OptionValues(name.c_str()), values) << head;
    }
    for (const char* unknown : {"-gmae", "--help", "game.win", "-", ""})
        EXPECT_EQ(CommandLine_OptionValues(unknown), -1) << unknown;

    Startup_Reset();
    Parse("-gmae x.win -noaudio -debugfiles a b");
    EXPECT_EQ(g_Startup.gameFile, nullptr);
    EXPECT_TRUE(g_Startup.noAudio);
    EXPECT_STREQ(g_Startup.debugInFile, "a");
    EXPECT_STREQ(g_Startup.debugOutFile, "b");
    EXPECT_EQ(CommandLine_ArgCount(), 6);
}

// The HTTP idle time in seconds, decimals allowed; anything but a time
// above 0 and at most a day leaves the default.
TEST_F(CommandLine, HttpTimeoutTakesSecondsOrNothing)
{
    const struct {
        const char* value;
        int32_t ms;
    } cases[] = {{"2", 2000}, {"0.25", 250}, {"0.0001", 1}, {"86400", 86'400'000}, {"0", 0},
                 {"-3", 0},   {"5s", 0},     {"nan", 0},    {"86401", 0},         {"", 0}};
    for (const auto& c : cases) {
        Parse((std::string("-httptimeout \"") + c.value + "\"").c_str());
        EXPECT_EQ(g_Startup.httpTimeoutMs, c.ms) << c.value;
    }
}

TEST_F(CommandLine, GameChangeBuildsTheNextCommandLine)
{
    Startup_SetText(&g_Startup.changeTarget, "/games/next game.win");
    Startup_SetText(&g_Startup.changeReturn, "/games/first.win");
    ASSERT_TRUE(Runner_PrepareGameChange());
    EXPECT_STREQ(CommandLine_Text(), "-game \"/games/next game.win\" -exit \"/games/first.win\"");
    EXPECT_TRUE(GameChangedFlag);
    CommandLine_Parse();
    EXPECT_STREQ(g_Startup.gameFile, "/games/next game.win");
    EXPECT_STREQ(g_Startup.returnGame, "/games/first.win");
}

// A quote in a path chosen by the game would close the quoted token and let
// the rest become options; a path past the buffer would be cut. Both are
// refused and no game change happens.
TEST_F(CommandLine, GameChangeRefusesQuotesAndOverlongPaths)
{
    struct Case {
        std::string target, back;
    };
    const Case cases[] = {
        {"a.win\" -debug \"x", ""},
        {"a.win", "b.win\" -headless \""},
        {std::string(5000, 'p'), ""},
        {std::string(2040, 'p'), std::string(2040, 'q')},
        {"", ""},
    };
    for (const Case& c : cases) {
        CommandLine_SetText("-game original.win");
        Startup_SetText(&g_Startup.changeTarget, c.target.c_str());
        Startup_SetText(&g_Startup.changeReturn, c.back.empty() ? nullptr : c.back.c_str());
        EXPECT_FALSE(Runner_PrepareGameChange()) << c.target.substr(0, 40);
        EXPECT_STREQ(CommandLine_Text(), "-game original.win");
        EXPECT_FALSE(GameChangedFlag);
        EXPECT_EQ(g_Startup.changeTarget, nullptr);
    }
}

} // namespace

} // namespace command_line_test
