// The cloud event block reader on untrusted "e" files: whatever it reads, written back in the
// writer's line format, reads back to the same events.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Runtime/Network/Cloud/EventBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto events = Cloud::EventBlock::ParseEvents(reinterpret_cast<const char*>(data), size);
    std::string written;
    for (const auto& e : events)
    {
        if (e->data.find('\n') != std::string::npos)
            abort();
        written += Cloud::EventBlock::EventLine(*e);
    }
    const auto back = Cloud::EventBlock::ParseEvents(written.data(), written.size());
    if (back.size() != events.size())
        abort();
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i]->data != events[i]->data || back[i]->flags != events[i]->flags)
            abort();
    return 0;
}
