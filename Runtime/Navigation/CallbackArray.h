// Fixed-capacity list of plain function pointers through which modules hook engine-wide events.
// Never allocates. Filled and emptied on the main thread during start-up and shutdown.
#pragma once

#include "Runtime/Core/Log/LogReport.h"

#include <cstdint>

template<class Fn> class CallbackArray
{
public:
    enum { kMaxCallback = 64 };

    // Appends fn (duplicates allowed); a full list reports and stays unchanged.
    bool Register(Fn fn)
    {
        if (count >= kMaxCallback)
        {
            ReportLogMessage("Callback registration failed. Increase kMaxCallback.", 0, "", 0, kLogModeError, 0);
            return false;
        }
        items[count++] = fn;
        return true;
    }

    // Removes the first entry equal to fn, keeping the order of the rest; absent fn is ignored.
    void Unregister(Fn fn)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (items[i] != fn)
                continue;
            for (uint32_t k = i + 1; k < count; ++k)
                items[k - 1] = items[k];
            --count;
            return;
        }
    }

    template<class... Args> void Invoke(Args... args) const
    {
        for (uint32_t i = 0; i < count; ++i)
            items[i](args...);
    }

    uint32_t GetCount() const { return count; }
    Fn Get(uint32_t i) const { return items[i]; }
    void Clear() { count = 0; }

private:
    Fn items[kMaxCallback] = {};
    uint32_t count = 0;
};
