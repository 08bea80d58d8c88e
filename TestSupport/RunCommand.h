// Runs a program through the shell and keeps what it printed, for tests of whole programs.
#pragma once

#include <string>

struct CommandResult
{
    int status = -1;    // the exit code; -1 when the command could not start or did not exit
    std::string output; // its standard output (add "2>&1" to the command for standard error)
};

CommandResult RunCommand(const std::string& command);
