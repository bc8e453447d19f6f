#pragma once
// The game-creation tool's side of the file console: runs the Orvane program
// as a child process and takes each text the game writes into its console
// file in its temporary folder, so that a terminal or a test sees the game's
// debug console. Each run has a console file of its own
// ("gamedebug-<process>-<run>.txt", named to the game in its environment),
// so that two runs of one game, each under its own tool, never write one
// file; a game played without a tool writes "gamedebug.txt".

#include <functional>
#include <string>
#include <vector>

namespace console_tool {

// The game file that a command line names with "-game" (the last one wins),
// else "game.win", as the runner's command line reads it.
std::string GameFileOf(const std::vector<std::string>& args);

// The folder where the runner's file console writes for that game file,
// under the environment of this process.
std::string ConsoleFolderOf(const std::string& gameFile);

// Takes a finished "NAME.txt" from the folder (none while the game holds
// "NAME.lock"): appends its text without the closing NUL to *text and
// removes the file so that the game writes the next one. True when a text
// was taken.
bool TakeText(const std::string& folder, std::string* text, const std::string& name = "gamedebug");

// Runs program with args (the environment of this process, with
// extraEnvironment entries added or replacing, and ORVANE_CONSOLE_READER
// naming the run's own console file, so that the game writes there and
// waits for this reader at its exit), hands every arriving
// text to onText while it runs and once more after it ended, and returns its
// exit code (128 + signal for a child ended by a signal; 127 when it could
// not be started). onStart, when given, receives the child's process id once
// it runs. The child runs in a process group of its own and gets SIGHUP when
// the thread that started it ends (this process dying included). Texts are
// read only from a temporary folder that is private to the user (see
// Storage_CreateArea).
int RunWithConsole(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnvironment,
                   const std::function<void(const std::string&)>& onText,
                   const std::function<void(int)>& onStart = {});

} // namespace console_tool
