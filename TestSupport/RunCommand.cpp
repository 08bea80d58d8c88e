/*
 * Collects a shell command's output through a pipe until it ends, then takes the exit code from
 * pclose.
 */
#include "TestSupport/RunCommand.h"

#include <stdio.h>
#include <sys/wait.h>

CommandResult RunCommand(const std::string& command)
{
    CommandResult r;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
        r.output.append(buffer, n);
    const int raw = pclose(p);
    // A shell ended by a signal has no exit code and gives -1.
    r.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}
