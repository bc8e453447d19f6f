#pragma once
// The program's own options, answered before any host starts: --help,
// --version and --print-host end the program; every other token goes to the
// runner's command line, and those the runner does not know are named on
// standard error (the game still plays).

// The exit code when one of the program's own options ended the program,
// else -1.
int Orvane_ProgramOptions(int argc, char** argv);
