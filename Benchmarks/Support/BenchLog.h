// Where a benchmark program's engine log goes: its table is its output, so the engine's console
// lines go to a file through the console hook an application installs (the player's sends them
// to the system log).
#pragma once

#include <cstdio>
#include <string>

// Every engine console line goes to "<program>.log" beside the program (or in the temporary
// folder when that cannot be written); errors, asserts and warnings reach standard error as well,
// so a run that goes wrong still says so there. Without a file every line stays on the console.
// Opens the file once; every call installs the hook again (a test fixture's set-up clears it).
void SendBenchLogToFile();

// The open log file (appended to, so a child program's output can go there too) and its path;
// null and empty before SendBenchLogToFile or when no file could be opened.
FILE* BenchLogFile();
const std::string& BenchLogPath();
// A shell redirection of a child program's stream (">" or "2>") that appends it to the log
// (to /dev/null without a file): a child's lines are not the table, and its faults stay readable.
// Opens the log first.
std::string BenchLogRedirect(const char* stream);
