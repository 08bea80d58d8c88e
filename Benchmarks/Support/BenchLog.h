// Where a benchmark program's engine log goes: its table is its output, so the engine's console
// lines go to a file through the console hook an application installs (the player's sends them
// to the system log).
#pragma once

// Every engine console line goes to "<program>.log" beside the program (or in the temporary
// folder when that cannot be written); errors, asserts and warnings reach the console as well,
// so a run that goes wrong still says so there. Without a file every line stays on the console.
// Opens the file once; every call installs the hook again (a test fixture's set-up clears it).
void SendBenchLogToFile();