// Orvane end to end: the program runs as a child process on games made by the
// builder; the test plays the tool's side of the file console (the console
// tool's reader) to take the game's debug output, and checks exit codes.

#include "e2e_support.h"

namespace orvane_e2e_test {

namespace {

using namespace e2e;

TEST_F(Orvane, MissingGameShowsTheMessageAndExitsWithOne)
{
    const std::string missing = (root / "bundle" / "nothing.win").string();
    const std::string err = (root / "stderr.txt").string();
    const std::string command = std::string("TMPDIR=") + (root / "tmp").string() + " '" + ORVANE_PATH + "' -game '" +
                                missing + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(err);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("Unable to find game!!: " + missing), std::string::npos) << s.str();
}

// A run with no desktop session (over SSH, say: no display, no runtime
// folder, no video driver named) chooses the headless host without a word on
// standard error, and the game's console says which device draws.
TEST_F(Orvane, ARunWithoutADesktopSessionWritesNothingOnStandardError)
{
    const std::string path = WriteDescription("game", "room r0 speed 1000 code rc\nroomorder 0\n" +
                                                          Code("rc", Say("played") + Call("game_end")));
    const std::string err = (root / "stderr.txt").string();
    const std::string command =
        std::string("env -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET ") +
        "TMPDIR=" + (root / "tmp").string() + " XDG_DATA_HOME=" + (root / "data").string() + " '" + ORVANE_PATH +
        "' -game '" + path + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(err);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "");
}

// --help lists the options and ends with 0 before any game starts; any
// other option the runner does not know is named on standard error, and the
// game plays as before (a word after an unknown option is named too: no one
// knows that it was the option's value).
TEST_F(Orvane, HelpListsTheOptionsAndUnknownOptionsAreNamedAndPassedOver)
{
    const Shell help = RunShell(root, "", "-game nothing.win --help");
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_EQ(help.err, "");
    for (const char* option : {"-game FILE", "-headless", "-noaudio", "-debug", "-record FILE", "-playback FILE",
                               "-debugoutput FILE", "-profiledump FILE N", "-networkdebug", "-debugfiles IN OUT",
                               "-httptimeout SECONDS", "zozovodo:TEXT", "--print-host", "--help", "--version"})
        EXPECT_TRUE(help.out.find("  " + std::string(option) + " ") != std::string::npos ||
                    help.out.find("  " + std::string(option) + "\n") != std::string::npos)
            << option << "\n" << help.out;
    // Options that work are not among those that change nothing.
    const size_t inert = help.out.find("  -dir DIR");
    const size_t inertEnd = help.out.find("change nothing");
    ASSERT_LT(inert, inertEnd) << help.out;
    for (const char* option : {"-profiledump", "-networkdebug"})
        EXPECT_EQ(help.out.substr(inert, inertEnd - inert).find(option), std::string::npos) << option << "\n" << help.out;
    // Where a game's files go, and the console line that names the folder.
    EXPECT_NE(help.out.find("$XDG_DATA_HOME/orvane/NAME-DIGEST"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("(\"Storage directory = ...\")"), std::string::npos) << help.out;

    const std::string path = WriteDescription("game", "room r0 speed 1000 code rc\nroomorder 0\n" +
                                                          Code("rc", Say("played") + Call("game_end")));
    // Through the console tool, which passes Orvane's standard error on.
    const Shell played = RunShell(root, "", std::string(ORVANE_PATH) + " --helpme -game '" + path +
                                                "' -gmae other.win -httptimeout 5 -noaudio zozovodo:x",
                                  ORVANE_CONSOLE_PATH);
    EXPECT_EQ(played.code, 0) << played.err;
    EXPECT_NE(played.out.find("played\n"), std::string::npos) << played.out;
    EXPECT_EQ(played.err, "Orvane: unknown option --helpme (ignored; Orvane --help lists the options)\n"
                          "Orvane: unknown option -gmae (ignored; Orvane --help lists the options)\n"
                          "Orvane: unexpected argument other.win (ignored; Orvane --help lists the options)\n");
}

// A value left out or mistyped is named on standard error, as an unknown
// option is; the runner then reads the line as it always has.
TEST_F(Orvane, MistakenOptionValuesAreNamedOnStandardError)
{
    const std::string path = WriteDescription("game", "room r0 speed 1000 code rc\nroomorder 0\n" +
                                                          Code("rc", Say("played") + Call("game_end")));
    const std::string game = "-game '" + path + "' ";
    struct Case {
        std::string arguments;
        const char* said;
        int code;
    };
    const Case cases[] = {
        {game + "-debugport abc", "-debugport: PORT \"abc\" is no port number from 0 to 65535", 0},
        {"-game", "-game: FILE is missing", 1},
        {"-game ''", "-game: FILE is empty", 1},
        {"-game -noaudio", "-game: FILE is missing: -noaudio is an option", 1},
        {game + "-profiledump prof.txt", "-profiledump: N is missing", 0},
        {game + "-profiledump prof.txt 5s", "-profiledump: N \"5s\" is no whole number", 0},
        {game + "-httptimeout 0", "-httptimeout: SECONDS \"0\" is no time above 0 and at most a day", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Shell run = RunShell(root, "", c.arguments);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
                  std::string("Orvane: ") + c.said + " (Orvane --help lists the options)\n");
    }
    // Values as they should be say nothing.
    const Shell fine = RunShell(root, "", game + "-debugport 0 -profiledump prof.txt 1 -httptimeout 2.5 -sleepmargin -3");
    EXPECT_EQ(fine.code, 0) << fine.err;
    EXPECT_EQ(fine.err, "");
}

// A profile dump's console line names the file it wrote whole: a bare name
// in the save area, a name with a folder from the working folder.
TEST_F(Orvane, TheProfileDumpNamesTheFileItWrote)
{
    const std::string path = WriteDescription("game", "room r0 speed 1000 code rc\nroomorder 0\n" +
                                                          Code("rc", Say("played") + Call("game_end")));
    fs::create_directories(root / "work" / "out");
    for (const char* name : {"prof.txt", "out/prof.txt"}) {
        SCOPED_TRACE(name);
        const Shell run = RunShell(root, "", std::string(ORVANE_PATH) + " -game '" + path + "' -profiledump " + name + " 1",
                                   ORVANE_CONSOLE_PATH, root / "work");
        EXPECT_EQ(run.code, 0) << run.err;
        const std::string said = "Dumping profile data to ";
        const size_t at = run.out.find(said);
        ASSERT_NE(at, std::string::npos) << run.out;
        const fs::path written = run.out.substr(at + said.size(), run.out.find('\n', at) - at - said.size());
        EXPECT_TRUE(written.is_absolute()) << written;
        EXPECT_TRUE(fs::is_regular_file(written)) << written;
        const fs::path expected = std::string(name) == "prof.txt" ? root / "data" / "orvane" : root / "work" / "out";
        EXPECT_EQ(written.string().rfind(expected.string(), 0), 0u) << written;
    }
}

// The console tool shows a game whose folder holds nothing but its data
// file: it tells the runner that it reads, and writes nothing into the
// folder. The console names the port a debugger takes and, once, the save
// area.
TEST_F(Orvane, TheConsoleToolShowsAGameWithoutAnOptionsFile)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription("room r0 speed 1000 code rc\nroomorder 0\n" +
                                                   Code("rc", Say("played") + Call("game_end")),
                                               &bytes, &error))
        << error;
    const fs::path game = root / "bundle" / "game.win";
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const Shell run = RunShell(root, "", std::string(ORVANE_PATH) + " -game '" + game.string() + "' -debugport 0",
                               ORVANE_CONSOLE_PATH);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(HasLine(run.out, "played")) << run.out;
    EXPECT_NE(run.out.find("Debugger listening on 127.0.0.1 port "), std::string::npos) << run.out;
    const std::string storage = "Storage directory = " + (root / "data" / "orvane" / "game-").string();
    EXPECT_EQ(Count(run.out, "Storage directory = "), 1u) << run.out;
    const size_t at = run.out.find(storage);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\n', at) - at - storage.size(), 12u) << "12 hex digits\n" << run.out;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(root / "bundle")) files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"game.win"});
}

// The console tool finds Orvane as a shell finds a program, on PATH, and
// else beside itself, else in the build tree it was built in (the tool in
// tools/console, Orvane in orvane/); left out before the first option, the
// program is Orvane.
TEST_F(Orvane, TheConsoleToolFindsOrvaneOnPathOrBesideItself)
{
    const std::string path = WriteDescription("game", "room r0 speed 1000 code rc\nroomorder 0\n" +
                                                          Code("rc", Say("played") + Call("game_end")));
    // A copy of the tool with Orvane beside it, one alone, and a PATH
    // without Orvane.
    fs::create_directories(root / "bin");
    fs::copy_file(ORVANE_CONSOLE_PATH, root / "bin" / "orvane-console");
    fs::create_symlink(ORVANE_PATH, root / "bin" / "Orvane");
    const std::string besideTool = (root / "bin" / "orvane-console").string();
    fs::create_directories(root / "lone");
    fs::copy_file(ORVANE_CONSOLE_PATH, root / "lone" / "orvane-console");
    const std::string lone = (root / "lone" / "orvane-console").string();
    const std::string onPath = "PATH=" + fs::path(ORVANE_PATH).parent_path().string() + ":/usr/bin:/bin";
    struct Case {
        const char* what;
        std::string environment, tool, program;
        int code;
    };
    const Case cases[] = {
        {"named, on PATH", onPath, ORVANE_CONSOLE_PATH, "Orvane ", 0},
        {"left out, on PATH", onPath, ORVANE_CONSOLE_PATH, "", 0},
        {"left out, beside the tool", "PATH=/usr/bin:/bin", besideTool, "", 0},
        {"left out, in the tool's build tree", "PATH=/usr/bin:/bin", ORVANE_CONSOLE_PATH, "", 0},
        {"named, in the tool's build tree", "PATH=/usr/bin:/bin", ORVANE_CONSOLE_PATH, "Orvane ", 0},
        {"nowhere", "PATH=/usr/bin:/bin", lone, "", 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Shell run = RunShell(root, c.environment, c.program + "-game '" + path + "'", c.tool);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_EQ(HasLine(run.out, "played"), c.code == 0) << run.out;
        EXPECT_EQ(run.err.find("cannot find Orvane on PATH or beside") != std::string::npos, c.code != 0) << run.err;
    }
}

// Through the console tool a message for the player, and an error, reach
// the terminal once: on the console, and not on standard error as well. The
// game's console has an error twice, its box as the shell's line and then
// its own "ERROR!!! :: " line: the tool prints the box alone. An error whose
// text has tabs and blank lines, one cut at the console's line length, and
// a fatal one are printed once too; a game's own line that looks like an
// error's is printed.
TEST_F(Orvane, TheConsoleToolPrintsEachMessageAndErrorOnce)
{
    gamedata::GameDataBuilder broken;
    broken.AddRoom("r0");
    broken.Header().roomOrder = {5};
    const auto showError = [&](const std::string& name, const std::string& text) {
        return WriteDescription(name, "room r0 speed 1000 code rc\nroomorder 0\n" +
                                          Code("rc", "push.i 0\nconv.i.v\npush.s \"" + text +
                                                         "\"\nconv.s.v\ncall.i show_error, 2\npopz.v\n" +
                                                         Call("game_end")));
    };
    struct Case {
        const char* what;
        std::string game;
        std::string text;
        int code;
    };
    const Case cases[] = {
        {"a missing game", (root / "bundle" / "missing.win").string(), "Unable to find game!!: ", 1},
        {"a game that fails to load", WriteGame("broken", broken), "Game data damaged: GEN8 chunk, room order", 1},
        {"an error", WriteDescription("error", "room r0 speed 1000 code rc\nroomorder 0\n" +
                                                   Code("rc", "push.i 0\nconv.i.v\npush.s \"Something broke\"\n"
                                                              "conv.s.v\ncall.i show_error, 2\npopz.v\n" +
                                                                  Call("game_end"))),
         "Something broke", 0},
        {"a message", WriteDescription("message", "room r0 speed 1000 code rc\nroomorder 0\n" +
                                                      Code("rc", "push.s \"Read this\"\nconv.s.v\n"
                                                                 "call.i show_message, 1\npopz.v\n" +
                                                                     Call("game_end"))),
         "Read this", 0},
        {"an error of tabs and blank lines", showError("lines", "Tab\\tbed\\r\\n\\r\\n\\nafter blank lines\\n"),
         "after blank lines", 0},
        {"an error longer than a console line", showError("long", "Long start " + std::string(3000, 'x')),
         "Long start", 0},
        {"a fatal error", WriteDescription("fatal", "room r0 speed 1000 code rc\nroomorder 0\n" +
                                                        Code("rc", "push.i 1\nconv.i.v\ncall.i array_equals, 1\n"
                                                                   "popz.v\n" +
                                                                       Call("game_end"))),
         "array_equals", 1},
        {"a line of the game's like an error's",
         WriteDescription("like", "room r0 speed 1000 code rc\nroomorder 0\n" +
                                      Code("rc", Say("ERROR!!! :: not an error") + Call("game_end"))),
         "not an error", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Shell run = RunShell(root, "", std::string(ORVANE_PATH) + " -game '" + c.game + "'", ORVANE_CONSOLE_PATH);
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        EXPECT_EQ(Count(run.out + run.err, c.text), 1u) << run.out << "\n--- standard error:\n" << run.err;
    }
}

// Two runs of one game, each under its own console tool at once, each show
// their own lines, all of them: each tool's runner writes a console file of
// its own. Each run waits for the other before it says its lines, and again
// before it ends, so that both write while both are running.
TEST_F(Orvane, TwoConsoleToolsOnOneGameEachShowTheirOwnRunsLines)
{
    const std::string path = WriteDescription(
        "game", "header flags 32768\nobject o\nevent 0 0 create\nevent 3 0 step\nroom r0 speed 1000\n"
                "instance 0 0 0\nroomorder 0\n"
                "code create js {\n"
                "    global.who = zvk_player_launch_args();\n"
                "    global.other = global.who == \"A\" ? \"B\" : \"A\";\n"
                "    global.n = 0;\n"
                "    file_text_close(file_text_open_write(\"started_\" + global.who));\n"
                "}\n"
                "code step js {\n"
                "    if (global.n < 15 && file_exists(\"started_\" + global.other)) {\n"
                "        global.n += 1;\n"
                "        show_debug_message(\"run \" + global.who + \" line \" + global.n);\n"
                "        if (global.n == 15) file_text_close(file_text_open_write(\"said_\" + global.who));\n"
                "    }\n"
                "    if (global.n == 15 && file_exists(\"said_\" + global.other)) game_end();\n"
                "}\n");
    const auto run = [&](const char* who) {
        return "'" + std::string(ORVANE_CONSOLE_PATH) + "' '" + ORVANE_PATH + "' -game '" + path + "' zozovodo:" +
               who + " >'" + (root / who).string() + ".out' 2>&1";
    };
    const std::string command = "env TMPDIR='" + (root / "tmp").string() + "' XDG_DATA_HOME='" +
                                (root / "data").string() + "' sh -c \"" + run("A") + " & " + run("B") + "; wait\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* who : {"A", "B"}) {
        SCOPED_TRACE(who);
        std::ifstream in(root / (std::string(who) + ".out"));
        std::stringstream text;
        text << in.rdbuf();
        const std::string out = text.str();
        const std::string own = std::string("run ") + who + " line ";
        EXPECT_EQ(Count(out, "run A line ") + Count(out, "run B line "), 15u) << out;
        for (int line = 1; line <= 15; ++line) EXPECT_TRUE(HasLine(out, own + std::to_string(line))) << out;
    }
}

// Played without the console tool and without an options file that asks
// for the file console, the game's lines go nowhere: Orvane says so once on
// standard error. With the options file, or through the tool, it says
// nothing.
TEST_F(Orvane, PlayedWithoutTheToolOrAnOptionsFileOrvaneSaysWhereTheConsoleIs)
{
    const std::string path = WriteDescription("game", "object o\nevent 3 0 s\nroom r0 speed 1000\ninstance 0 0 0\n"
                                                       "roomorder 0\n" +
                                                           Code("s", Say("stepped") + Call("game_end")));
    const std::string note = "Orvane: the game's debug console (show_debug_message) writes nowhere: orvane-console "
                             "shows it, or DebugOutputFile=1 in [RovURI] of an options.ini beside the game keeps it "
                             "in gamedebug.txt of the game's temporary folder\n";
    const Shell withOptions = RunShell(root, "ORVANE_CONSOLE_READER=", "-game '" + path + "'");
    EXPECT_EQ(withOptions.code, 0) << withOptions.err;
    EXPECT_EQ(withOptions.err, "");
    fs::remove(root / "bundle" / "options.ini");
    const Shell direct = RunShell(root, "ORVANE_CONSOLE_READER=", "-game '" + path + "'");
    EXPECT_EQ(direct.code, 0) << direct.err;
    EXPECT_EQ(direct.err, note);
    const Shell tool = RunShell(root, "", std::string(ORVANE_PATH) + " -game '" + path + "'", ORVANE_CONSOLE_PATH);
    EXPECT_EQ(tool.code, 0) << tool.err;
    EXPECT_EQ(tool.err, "");
    EXPECT_TRUE(HasLine(tool.out, "stepped")) << tool.out;
}

// Every program of the project answers --help with its usage on standard
// output and --version with its name and version, and ends with 0.
TEST_F(Orvane, EveryProgramAnswersHelpAndVersion)
{
    struct Program {
        const char* path;
        const char* name;
        const char* usage;
    };
    const Program programs[] = {
        {ORVANE_PATH, "Orvane", "Usage: Orvane [-game FILE] [OPTION...]\n"},
        {GAMEDATA_TOOL_PATH, "gamedata", "Usage: gamedata DESCRIPTION OUTPUT\n"},
        {ORVANE_CONSOLE_PATH, "orvane-console", "Usage: orvane-console [ORVANE] [ARGUMENTS...]\n"},
        {ORVANE_DEBUGGER_PATH, "orvane-debugger", "Usage: orvane-debugger PORT [DEBUGINFO]\n"},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const Shell help = RunShell(root, "", "--help", p.path);
        EXPECT_EQ(help.code, 0) << help.err;
        EXPECT_EQ(help.out.rfind(p.usage, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("  --version "), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        const Shell version = RunShell(root, "", "--version", p.path);
        EXPECT_EQ(version.code, 0) << version.err;
        EXPECT_EQ(version.out, std::string(p.name) + " " + RUNNER_VERSION + "\n");
        EXPECT_EQ(version.err, "");
    }
}

// The builder refuses a description whose references are wrong, naming the
// line on standard error, and writes nothing.
TEST_F(Orvane, TheBuilderToolRefusesABadReferenceAndWritesNothing)
{
    const fs::path description = root / "bad.txt";
    std::ofstream(description) << "object o sprite 2\nroom r\ninstance 0 0 0\nroomorder 0\n";
    const fs::path output = root / "bad.win";
    const Shell built = RunShell(root, "", "'" + description.string() + "' '" + output.string() + "'", GAMEDATA_TOOL_PATH);
    EXPECT_EQ(built.code, 1);
    EXPECT_EQ(built.err, description.string() +
                             ": line 1: object o sprite: no sprite 2 (the game has 0, numbered from 0)\n");
    EXPECT_FALSE(fs::exists(output));
}

// --print-host answers by the test the program chooses its host by: a
// DISPLAY that names no running X server gives the headless host, as it
// gives the program, which then plays headless and ends (scripts/run.sh
// chooses its demo by this answer).
TEST_F(Orvane, PrintHostAnswersAsTheProgramChoosesItsHost)
{
    const std::string deadDisplay =
        "-u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR -u WAYLAND_DISPLAY -u WAYLAND_SOCKET DISPLAY=:86421";
    struct Case {
        const char* what;
        std::string environment;
    };
    const Case cases[] = {
        {"no display", "-u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET"},
        {"a display that names no server", deadDisplay},
        {"the off-screen driver named", "SDL_VIDEODRIVER=offscreen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Shell host = RunShell(root, c.environment, "--print-host");
        EXPECT_EQ(host.code, 0) << host.err;
        EXPECT_EQ(host.out, "headless\n");
    }
    const std::string path = WriteDescription("game", "room r0 speed 1000 code rc\nroomorder 0\n" +
                                                          Code("rc", Say("played") + Call("game_end")));
    const Shell played = RunShell(root, deadDisplay, "-game '" + path + "'");
    EXPECT_EQ(played.code, 0) << played.err;
    // Played with no tool reading, the console stays in its file.
    std::string console;
    for (const auto& e : fs::recursive_directory_iterator(root / "tmp"))
        if (e.path().filename() == "gamedebug.txt") {
            std::ifstream in(e.path());
            std::stringstream text;
            text << in.rdbuf();
            console = text.str();
        }
    EXPECT_NE(console.find("Headless host"), std::string::npos) << console;
}

// Every game opens the audio output. On a machine without a sound card,
// SDL's ALSA driver fails to open it and ALSA complains, and the runner
// falls back to its silent device: nothing of that reaches standard error.
TEST_F(Orvane, AnAudioOutputThatFallsBackWritesNothingOnStandardError)
{
    const std::string path = WriteDescription("game", "room r0 speed 1000 code rc\nroomorder 0\n" +
                                                          Code("rc", Say("played") + Call("game_end")));
    const Shell played = RunShell(root, "SDL_AUDIODRIVER=alsa", "-game '" + path + "'");
    EXPECT_EQ(played.code, 0) << played.err;
    EXPECT_EQ(played.err, "");
}

// Where no sound device opens, the console says so in one line, with the
// runner's fallback to its silent device; the sound library's own
// complaints (ALSA's configuration lines) are withheld.
TEST_F(Orvane, AMachineWithoutASoundDeviceSaysSoInOneLine)
{
    const std::string path = WriteDescription("game", "room r0 speed 1000 code rc\nroomorder 0\n" +
                                                          Code("rc", Say("played") + Call("game_end")));
    RunResult r;
    r.exitCode = console_tool::RunWithConsole(
        ORVANE_PATH, {"-game", path},
        {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string(), "SDL_AUDIODRIVER=alsa"},
        [&](const std::string& text) { r.console += text; });
    ASSERT_EQ(r.exitCode, 0) << r.console;
    if (Count(r.console, "Falling back to use dummy output") == 0) GTEST_SKIP() << "a sound device opened";
    EXPECT_EQ(Count(r.console, "No sound device was found"), 1u) << r.console;
    EXPECT_NE(r.console.find(": the sound falls back to silence\n"), std::string::npos) << r.console;
    EXPECT_EQ(Count(r.console, "\nALSA: "), 0u) << r.console;
    EXPECT_EQ(Count(r.console, "conf.c"), 0u) << r.console;
}

// The device's line comes once the game's console is on, before the host's
// own line.
TEST_F(Orvane, TheGamesConsoleSaysWhichDeviceDraws)
{
    const RunResult r = Play("room r0 speed 1000 code rc\nroomorder 0\n" + Code("rc", Call("game_end")));
    EXPECT_EQ(r.exitCode, 0);
    const size_t device = r.console.find("DirectX11: Using warp device\n");
    ASSERT_NE(device, std::string::npos) << r.console;
    EXPECT_EQ(Count(r.console, "DirectX11: Using"), 1u) << r.console;
    EXPECT_NE(r.console.find("Headless host: off-screen device on ", device), std::string::npos) << r.console;
}

TEST_F(Orvane, HeadlessExitsWithZeroAfterTheFirstRoomsCreationCode)
{
    const RunResult r = Play("room r0 speed 1000 code rc\nroomorder 0\n" + Code("rc", Say("room code")),
                             {"-debugoutput", "log.txt", "-headless"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.console.find("Run_Start\nroom code\n"), std::string::npos) << r.console;
    // The exit came inside the first room's start, before play began.
    EXPECT_EQ(r.console.find("Total memory used = "), std::string::npos) << r.console;
}

TEST_F(Orvane, DebugOutputShowsTheStartUpLinesInOrder)
{
    const RunResult r = Play("room r0 code rc\nroomorder 0\n" + Code("rc", ""), {"-debugoutput", "log.txt", "-headless"});
    EXPECT_EQ(r.exitCode, 0);
    // The file console opens when the options are read: what comes after.
    size_t at = 0;
    for (const char* line : {"Reading File ", "IFF wad found\n", "HighScore..", "Game..", "Action..", "Misc..",
                             "Fini\n", "Do The Work\n", "Run_Start\n"}) {
        const size_t next = r.console.find(line, at);
        EXPECT_NE(next, std::string::npos) << line << "\n" << r.console;
        if (next != std::string::npos) at = next;
    }
}

// A message shown as the game ends: the headless host writes it to standard
// error, where nobody answers, and ends with the game's own code.
TEST_F(Orvane, ABlockingMessageAsTheGameEndsDoesNotHoldTheHeadlessHost)
{
    const RunResult r = Play("object o\nevent 3 0 s\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                             Code("s", "push.s \"read this\"\nconv.s.v\ncall.i action_message, 1\npopz.v\n" +
                                           Say("after the message") + "call.i game_end, 0\npopz.v\n"));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("Quillmoor: read this"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("after the message"), std::string::npos) << r.console;
}

// A damaged room order names no room: the start is aborted with exit code 1.
TEST_F(Orvane, GameThatCannotStartExitsWithOne)
{
    gamedata::GameDataBuilder b;
    b.AddRoom("r0");
    b.Header().roomOrder = {5};
    const RunResult r = Run({"-game", WriteGame("broken", b), "-headless"});
    EXPECT_EQ(r.exitCode, 1);
}

// Without options.ini the debug console writes nowhere; the reason a game
// did not load still reaches the player, as the blocking message that a host
// without a window writes to standard error.
TEST_F(Orvane, GameThatFailsToLoadSaysWhyOnStandardErrorWithoutAnOptionsFile)
{
    gamedata::GameDataBuilder b;
    b.AddRoom("r0");
    b.Header().roomOrder = {5};
    const std::string path = WriteGame("broken", b);
    fs::remove(root / "bundle" / "options.ini");
    const std::string err = (root / "stderr.txt").string();
    const std::string command = std::string("TMPDIR=") + (root / "tmp").string() + " XDG_DATA_HOME=" +
                                (root / "data").string() + " '" + ORVANE_PATH + "' -game '" + path + "' 2>'" + err +
                                "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(err);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("Failed to load the game\nGame data damaged: GEN8 chunk, room order\n"), std::string::npos)
        << s.str();
}

TEST_F(Orvane, ArithmeticStringsAndArraysArePrinted)
{
    const std::string body =
        // 2 + 3 * 4
        "push.i.e 2\npush.i.e 3\npush.i.e 4\nmul.i.i\nadd.i.i\nconv.i.v\ncall.i show_debug_message, 1\npopz.v\n"
        // 7 / 2
        "push.d 7\npush.d 2\ndiv.d.d\nconv.d.v\ncall.i show_debug_message, 1\npopz.v\n"
        // "ab" + "cd"
        "push.s \"ab\"\nconv.s.v\npush.s \"cd\"\nconv.s.v\nadd.v.v\ncall.i show_debug_message, 1\npopz.v\n"
        // a[2] = "third"; show a[2]
        "push.s \"third\"\nconv.s.v\npush.i.e 2\npop.v.v self.a[]\npush.i.e 2\npush.v self.a[]\n"
        "call.i show_debug_message, 1\npopz.v\n" +
        Call("game_end");
    const RunResult r = Play("object o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" + Code("c", body));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.console.find("14\n3.50\nabcd\nthird\n"), std::string::npos) << r.console;
}

TEST_F(Orvane, ScriptsAndWithRunOnTheirInstances)
{
    // The script says its text; `with (o_b)` runs a block on every o_b.
    const std::string withBlock = "push.i.e 1\npushenv done\nbody:\n" + Say("in with") +
                                  "call.i hello, 0\npopz.v\npopenv body\ndone:\n";
    const RunResult r = Play(
        "object o_a\nevent 0 0 a_create\nobject o_b\n"
        "room r0 speed 1000\ninstance 0 0 0\ninstance 1 0 0\ninstance 1 0 0\nroomorder 0\n"
        "script hello hello_code\n" +
        Code("hello_code", Say("hello from the script")) +
        Code("a_create", "call.i hello, 0\npopz.v\n" + withBlock + Call("game_end")));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.console.find("hello from the script\nin with\nhello from the script\nin with\nhello from the script\n"),
              std::string::npos)
        << r.console;
}

TEST_F(Orvane, CreationOrderAndRoomCreationCode)
{
    const RunResult r = Play(
        "object o_a\nevent 0 0 a_create\nevent 7 2 a_game_start\nevent 7 4 a_room_start\n"
        "object o_b\nevent 0 0 b_create\n"
        "room r0 speed 1000 code room_code\ninstance 0 0 0 code a_code\ninstance 1 0 0 code b_code\nroomorder 0\n" +
        Code("a_create", Say("a create")) + Code("a_code", Say("a instance code")) + Code("b_create", Say("b create")) +
        Code("b_code", Say("b instance code")) + Code("a_game_start", Say("game start")) +
        Code("a_room_start", Say("room start") + Call("game_end")) + Code("room_code", Say("room code")));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.console.find("a create\na instance code\nb create\nb instance code\ngame start\nroom code\nroom start\n"),
              std::string::npos)
        << r.console;
}

TEST_F(Orvane, TwoFramesRunTheirStepPassesInOrder)
{
    // The end step ends the game in the second frame.
    const std::string endStep = Say("end step") +
                                "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n"
                                "push.v self.n\npush.i.e 2\nset.i.v eq\nbf out\n" +
                                Call("game_end") + "out:\n";
    const RunResult r = Play("object o\nevent 0 0 c\nevent 3 1 b\nevent 3 0 s\nevent 3 2 e\nevent 7 3 g\n"
                             "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                             Code("c", "push.i.e 0\npop.v.i self.n\n") + Code("b", Say("begin step")) +
                             Code("s", Say("step")) + Code("e", endStep) + Code("g", Say("game end")));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(From(r.console, "begin step"),
              std::string("begin step\nstep\nend step\nbegin step\nstep\nend step\ngame end\nAttempting to set gamepadcount to 0\nSoundHardware::Quit :: \n") +
                  kShortGameFrameRates)
        << r.console;
}

TEST_F(Orvane, AlarmRingsBeforeTheStepOfItsFrame)
{
    const RunResult r = Play("object o\nevent 0 0 c\nevent 3 0 s\nevent 2 0 a\n"
                             "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                             Code("c", Call("alarm_set", {0, 2})) + Code("s", Say("step")) +
                             Code("a", Say("alarm") + Call("game_end")));
    EXPECT_EQ(r.exitCode, 0);
    // Frame 1 steps; in frame 2 the alarm ends the game before the step.
    EXPECT_NE(r.console.find("step\nalarm\n"), std::string::npos) << r.console;
    EXPECT_EQ(Count(r.console, "step\n"), 1u) << r.console;
}

TEST_F(Orvane, InstancesAreCreatedAndDestroyed)
{
    // The room code creates an o_b; o_b destroys itself in its first step;
    // o_a's end step counts the o_b instances.
    const std::string count = "push.i.e 1\nconv.i.v\ncall.i instance_number, 1\ncall.i show_debug_message, 1\npopz.v\n";
    const RunResult r = Play(
        "object o_a\nevent 3 2 a_end\nobject o_b\nevent 0 0 b_create\nevent 3 0 b_step\nevent 1 0 b_destroy\n"
        "room r0 speed 1000 code rc\ninstance 0 0 0\nroomorder 0\n" +
        Code("rc", Call("instance_create_depth", {5, 5, 0, 1}) + count) + Code("b_create", Say("b create")) +
        Code("b_step", Call("instance_destroy")) + Code("b_destroy", Say("b destroy")) +
        Code("a_end", count + Call("game_end")));
    EXPECT_EQ(r.exitCode, 0);
    // Play starts between the room code's count and the first step.
    EXPECT_NE(r.console.find("b create\n1\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("b destroy\n0\n"), std::string::npos) << r.console;
}

TEST_F(Orvane, RoomChangesRunRoomEndAndTheNextRoomsStart)
{
    // o_go's step leaves r0; o_end's step ends the game in r1.
    const RunResult r = Play("object o\nevent 7 4 rs\nevent 7 5 re\nobject o_go\nevent 3 0 go\n"
                             "object o_end\nevent 3 0 end\n"
                             "room r0 speed 1000 code c0\ninstance 0 0 0\ninstance 1 0 0\n"
                             "room r1 speed 1000 code c1\ninstance 0 0 0\ninstance 2 0 0\nroomorder 0 1\n" +
                             Code("c0", Say("r0 code")) + Code("rs", Say("room start")) + Code("re", Say("room end")) +
                             Code("go", Call("room_goto_next")) + Code("c1", Say("r1 code")) +
                             Code("end", Call("game_end")));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.console.find("r0 code\nroom start\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("SwitchRoom to r1\nroom end\nr1 code\nroom start\n"), std::string::npos) << r.console;
    // The game end leaves r1 with its Room End too.
    EXPECT_EQ(Count(r.console, "room end\n"), 2u) << r.console;
}

TEST_F(Orvane, PersistentRoomKeepsItsInstancesWhenEnteredAgain)
{
    // r0 is persistent: its instance is created once, keeps its visit count
    // and meets Room Start twice; r1's creation code sends the game back.
    const std::string roomStart = "push.v self.visits\npush.i.e 1\nadd.i.v\npop.v.v self.visits\n"
                                  "push.v self.visits\ncall.i show_debug_message, 1\npopz.v\n"
                                  "push.v self.visits\npush.i.e 2\nset.i.v eq\nbt last\n" +
                                  Call("room_goto", {1}) + "b out\nlast:\n" + Call("game_end") + "out:\n";
    const RunResult r = Play("object o\nevent 0 0 c\nevent 7 4 rs\n"
                             "room r0 speed 1000 persistent\ninstance 0 0 0\nroom r1 speed 1000 code c1\n"
                             "roomorder 0 1\n" +
                             Code("c", Say("create") + "push.i.e 0\npop.v.i self.visits\n") + Code("rs", roomStart) +
                             Code("c1", Say("r1") + Call("room_goto", {0})));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Count(r.console, "create\n"), 1u) << r.console;
    EXPECT_NE(r.console.find("create\n1\nSwitchRoom to r1\nr1\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("SwitchRoom to r0\n2\n"), std::string::npos) << r.console;
}

TEST_F(Orvane, RuntimeErrorUnderHeadlessIsReportedAndTheGameGoesOn)
{
    // Creating an instance of an object that does not exist reports
    // without ending the game; the room code still runs.
    const RunResult r = Play("object o\nevent 0 0 c\nroom r0 speed 1000 code rc\ninstance 0 0 0\nroomorder 0\n" +
                                 Code("c", Call("instance_create_depth", {0, 0, 0, 99}) + Say("after the error")) +
                                 Code("rc", Say("room code")),
                             {"-headless"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.console.find("Creating instance for non-existing object: 99"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("after the error\nroom code\n"), std::string::npos) << r.console;
}

TEST_F(Orvane, FatalErrorEndsTheProcessWithOne)
{
    const RunResult r = Play("room r0 speed 1000 code rc\nroomorder 0\n" +
                             Code("rc", Say("going nowhere") + Call("room_goto", {99}) + Say("reported")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.console.find("Unexisting room number: 99"), std::string::npos) << r.console;
}


TEST_F(Orvane, RestartStartsTheGameAgainAndKeepsTheGlobals)
{
    // A restart stops play and starts it again in the same process: the
    // instance is created anew, while the global variables stay.
    const std::string create = "push.s \"restarted\"\nconv.s.v\ncall.i variable_global_exists, 1\n"
                               "conv.v.b\nbt again\n" +
                               Say("first start") + "push.i.e 1\npop.v.i global.restarted\n" +
                               Call("game_restart") + "b out\nagain:\n" + Say("second start") +
                               Call("game_end") + "out:\n";
    const RunResult r = Play("object o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                             Code("c", create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("first start\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("second start\n"), std::string::npos) << r.console;
    EXPECT_LT(r.console.find("first start\n"), r.console.find("second start\n")) << r.console;
    EXPECT_EQ(Count(r.console, "first start\n"), 1u) << r.console;
}


TEST_F(Orvane, SavedGameIsLoadedAgainByTheNextRun)
{
    // The first run keeps 42 in an instance variable, saves and ends; the
    // second run of a game of the same shape loads that save in its Create
    // event, and its Step then sees the saved instance.
    auto withFile = [](const std::string& name) {
        return "push.s \"save.dat\"\nconv.s.v\ncall.i " + name + ", 1\npopz.v\n";
    };
    const std::string shape = "object o\nevent 0 0 c\nevent 3 0 s\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
    const RunResult first = Play(shape + Code("c", "push.i.e 42\npop.v.i self.keep\n") +
                                 Code("s", withFile("game_save") + Say("saved") + Call("game_end")));
    EXPECT_EQ(first.exitCode, 0) << first.console;
    EXPECT_NE(first.console.find("saved\n"), std::string::npos) << first.console;

    const RunResult second =
        Play(shape + Code("c", withFile("game_load")) +
             Code("s", "push.v self.keep\ncall.i show_debug_message, 1\npopz.v\n" + Call("game_end")));
    EXPECT_EQ(second.exitCode, 0) << second.console;
    EXPECT_NE(second.console.find("42\n"), std::string::npos) << second.console;
}

} // namespace

} // namespace orvane_e2e_test
