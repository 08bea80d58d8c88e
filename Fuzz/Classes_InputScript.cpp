// The input-script reader on untrusted text: it either refuses with a message and leaves the
// script empty, or every event it keeps is within the format's bounds and in frame order.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Classes/Zavel/InputScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    InputScript script;
    std::string error;
    if (!ParseInputScript(text, script, error))
    {
        if (error.empty() || !script.events.empty())
            abort();
        return 0;
    }
    int64_t frame = 0;
    for (const InputScriptEvent& e : script.events)
    {
        if (e.frame < frame || e.frame > 1000000000 || e.finger < 0 || e.finger > 99 || e.text.size() > 1024)
            abort();
        frame = e.frame;
    }
    return 0;
}
