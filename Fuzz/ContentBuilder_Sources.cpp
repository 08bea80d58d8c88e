// The content's readable sources from untrusted bytes: the input up to its first NUL is the
// project, the rest is the text of every scene file the project names. Reading must refuse or
// accept without crashing, and an accepted project is whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/ContentBuilder/ContentSources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string project = input.substr(0, split);
    const std::string scene = split == std::string::npos ? std::string() : input.substr(split + 1);
    auto read = [&](const std::string&, std::string* text) {
        *text = scene;
        return true;
    };
    ProjectSource p;
    const std::string error = ParseProjectSources(project, read, &p);
    if (error.empty() && p.scenes.empty())
        abort();
    return 0;
}
