// The builder's guide ("Your first game" in tools/gamedata/README.md) as a
// developer new to the project follows it: its game, each change it makes to
// the game, its commands and what it says they show are read from the guide
// itself, so that the two cannot drift apart. Each is built with the
// gamedata tool and played through Orvane with the console tool by the
// guide's own command lines (with this build's programs in place of
// build/release's, and room speed 1000 in place of 60 so that no frame
// waits).
//
// The guide's fenced blocks say what they are by their info string:
// "hello.txt" is the game; "hello.txt changed" lines that change it (a code
// of a name the game has replaces that code where it stands, other lines
// are added at its end); "sh" the commands that build and play it;
// "console" lines the console shows, in this order, when the game as the
// block before left it is played; "stderr" what gamedata writes on
// standard error as it builds it.

#include "e2e_support.h"

#include <algorithm>
#include <regex>
#include <set>

namespace first_game_guide_e2e_test {

namespace {

using namespace e2e;

struct Block {
    std::string info;
    std::string text;
};

// The section's prose (outside its blocks) and its blocks, in order.
struct Guide {
    std::string prose;
    std::vector<Block> blocks;
};

Guide ReadGuide()
{
    std::ifstream in(RUNNER_GAMEDATA_GUIDE);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const size_t start = text.find("## Your first game");
    const size_t end = text.find("\n## ", start + 1);
    Guide guide;
    if (start == std::string::npos) return guide;
    std::istringstream lines(text.substr(start, end - start));
    bool inBlock = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("```", 0) == 0) {
            if (!inBlock) guide.blocks.push_back({line.substr(3), ""});
            inBlock = !inBlock;
        } else if (inBlock) {
            guide.blocks.back().text += line + "\n";
        } else {
            guide.prose += line + "\n";
        }
    }
    return guide;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The code a line starts ("code NAME js {"), or "".
std::string CodeNamed(const std::string& line)
{
    std::istringstream in(line);
    std::string directive, name;
    in >> directive >> name;
    return directive == "code" ? name : "";
}

// The game with the change made: a code the game has is replaced where it
// stands, anything else is added at the end. A code's lines end at the "}"
// that starts a line, as the guide writes them.
std::string Changed(const std::string& game, const std::string& change)
{
    std::vector<std::string> lines = Lines(game), added;
    const std::vector<std::string> changes = Lines(change);
    for (size_t i = 0; i < changes.size(); ++i) {
        const std::string name = CodeNamed(changes[i]);
        if (name.empty()) {
            added.push_back(changes[i]);
            continue;
        }
        const auto from = changes.begin() + static_cast<std::ptrdiff_t>(i);
        const auto brace = std::find(from, changes.end(), "}");
        const std::vector<std::string> code(from, brace == changes.end() ? brace : brace + 1);
        i += code.size() - 1;
        auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return CodeNamed(l) == name; });
        if (at == lines.end()) {
            added.insert(added.end(), code.begin(), code.end());
            continue;
        }
        const auto close = std::find(at, lines.end(), "}");
        at = lines.erase(at, close == lines.end() ? close : close + 1);
        lines.insert(at, code.begin(), code.end());
    }
    lines.insert(lines.end(), added.begin(), added.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

class FirstGameGuide : public Orvane {
protected:
    void SetUp() override
    {
        Orvane::SetUp();
        guide = ReadGuide();
        folder = root / "guide";
        fs::create_directories(folder);
    }

    // The guide's command lines with this build's programs.
    std::vector<std::string> Commands() const
    {
        const std::pair<std::string, std::string> programs[] = {
            {"build/release/tools/gamedata/gamedata", GAMEDATA_TOOL_PATH},
            {"build/release/tools/console/orvane-console", ORVANE_CONSOLE_PATH},
            {"build/release/orvane/Orvane", ORVANE_PATH}};
        std::vector<std::string> commands;
        for (const Block& b : guide.blocks)
            if (b.info == "sh")
                for (std::string line : Lines(b.text)) {
                    if (line.empty()) continue;
                    for (const auto& [from, to] : programs)
                        if (const size_t at = line.find(from); at != std::string::npos)
                            line.replace(at, from.size(), to);
                    commands.push_back(line);
                }
        return commands;
    }

    // Writes hello.txt and runs the commands in the guide's folder, the
    // first `count` of them: each one's result.
    std::vector<Shell> Follow(const std::string& game, size_t count = SIZE_MAX)
    {
        std::ofstream(folder / "hello.txt") << game;
        std::vector<Shell> results;
        for (const std::string& command : Commands()) {
            if (results.size() == count) break;
            const fs::path script = root / "command.sh";
            std::ofstream(script) << "cd '" << folder.string() << "' && " << command << "\n";
            results.push_back(RunShell(root, "", "'" + script.string() + "'", "/bin/sh"));
        }
        return results;
    }

    // The index of the command that builds the game.
    size_t BuildCommand() const
    {
        const std::vector<std::string> commands = Commands();
        for (size_t i = 0; i < commands.size(); ++i)
            if (commands[i].find(GAMEDATA_TOOL_PATH) != std::string::npos) return i;
        return commands.size();
    }

    Guide guide;
    fs::path folder;
};

// The console holds the lines, in this order.
void ExpectLinesInOrder(const std::string& console, const std::string& lines)
{
    size_t at = 0;
    for (const std::string& line : Lines(lines)) {
        const size_t found = console.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing: " << line << "\n" << console;
        at = found + line.size();
    }
}

TEST_F(FirstGameGuide, TheGameAndEveryChangeBuildAndPlayAsTheGuideSays)
{
    ASSERT_FALSE(guide.blocks.empty()) << RUNNER_GAMEDATA_GUIDE;
    std::string game;
    for (const Block& b : guide.blocks)
        if (b.info == "hello.txt") game = b.text;
    ASSERT_NE(game.find("speed 60"), std::string::npos) << game;
    game.replace(game.find("speed 60"), 8, "speed 1000");
    ASSERT_EQ(Commands().size(), 3u);
    const size_t build = BuildCommand();
    ASSERT_LT(build, Commands().size());

    std::string current = game;
    int consoles = 0, builds = 0, changes = 0;
    for (const Block& b : guide.blocks) {
        SCOPED_TRACE(b.info + "\n" + b.text);
        if (b.info == "hello.txt") {
            current = game;
        } else if (b.info == "hello.txt changed") {
            current = Changed(game, b.text);
            ++changes;
        } else if (b.info == "console") {
            SCOPED_TRACE(current);
            const std::vector<Shell> results = Follow(current);
            ASSERT_EQ(results.size(), Commands().size());
            for (size_t i = 0; i + 1 < results.size(); ++i) {
                EXPECT_EQ(results[i].code, 0) << results[i].err;
                EXPECT_EQ(results[i].err, "");
            }
            // A fatal error ends the game with exit code 1, as the guide says.
            const bool fatal = b.text.find("FATAL ERROR") != std::string::npos;
            EXPECT_EQ(results.back().code, fatal ? 1 : 0) << results.back().out << results.back().err;
            ExpectLinesInOrder(results.back().out, b.text);
            ++consoles;
        } else if (b.info == "stderr") {
            SCOPED_TRACE(current);
            const std::vector<Shell> results = Follow(current, build + 1);
            ASSERT_EQ(results.size(), build + 1);
            EXPECT_EQ(results.back().err, b.text);
            // Warnings leave a game, which the runner refuses as it loads.
            const bool warned = b.text.find(": warning: ") != std::string::npos;
            EXPECT_EQ(results.back().code, warned ? 0 : 1);
            if (warned) {
                const std::vector<Shell> played = Follow(current);
                EXPECT_EQ(played.back().code, 1);
                EXPECT_NE(played.back().out.find("Unable to find function "), std::string::npos) << played.back().out;
            }
            ++builds;
        }
    }
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(consoles, 5);
    EXPECT_EQ(builds, 2);
}

// Every builtin whose call the guide's text shows (`name(...)`) is one that
// a game of its header calls: a game that calls each builds without a
// warning and loads and plays.
TEST_F(FirstGameGuide, EveryBuiltinTheGuideNamesIsOneAGameCalls)
{
    const std::regex call("`([a-z_][a-z0-9_]*)\\([^`]*\\)`");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(guide.prose.begin(), guide.prose.end(), call); it != std::sregex_iterator();
         ++it)
        names.insert((*it)[1]);
    for (const char* shown : {"show_debug_message", "instance_create_depth", "draw_text", "randomize", "draw_self"})
        EXPECT_EQ(names.count(shown), 1u) << shown;
    std::string calls;
    for (const std::string& name : names) calls += "        " + name + "();\n";
    const std::string description = "header flags 32768\nobject o\nevent 0 0 create\nroom r speed 1000\n"
                                    "instance 0 0 0\nroomorder 0\ncode create js {\n    if (global.never) {\n" +
                                    calls + "    }\n    show_debug_message(\"loaded\");\n    game_end();\n}\n";
    std::ofstream(folder / "hello.txt") << description;
    const Shell built = RunShell(
        root, "", "'" + (folder / "hello.txt").string() + "' '" + (folder / "game.win").string() + "'",
        GAMEDATA_TOOL_PATH);
    EXPECT_EQ(built.code, 0) << built.err;
    EXPECT_EQ(built.err, "");
    std::ofstream(folder / "options.ini") << options;
    const RunResult played = Run({"-game", (folder / "game.win").string()});
    EXPECT_EQ(played.exitCode, 0) << played.console;
    EXPECT_NE(played.console.find("loaded\n"), std::string::npos) << played.console;
}

} // namespace

} // namespace first_game_guide_e2e_test
