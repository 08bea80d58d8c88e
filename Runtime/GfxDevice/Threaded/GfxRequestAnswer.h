// The answer of a blocking request between the device client and the render thread.
#pragma once

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The answer of a blocking request: shared by the waiting client and the command, so a
// command that runs after the client stopped waiting still writes into live memory. The
// render thread fills it; the client copies the result out only when it arrived, and a
// late result nobody takes is destroyed on the render thread.
struct GfxRequestAnswer
{
    std::atomic<int> refs{2}; // the client's and the command's
    std::mutex lock;
    bool done = false, abandoned = false;
    bool ok = false;
    void* result = nullptr;
    int ints[2] = {1, 1};
    std::vector<uint8_t> bytes;
    std::string text;
    std::unique_ptr<GpuProgramParameters> params;
    ImageReference image;
    void (*discard)(GfxDevice&, GfxRequestAnswer&) = nullptr;

    void Release()
    {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    // Render thread, after the request ran.
    void Complete(GfxDevice& device)
    {
        bool drop;
        {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
            drop = abandoned;
        }
        if (drop && discard)
            discard(device, *this);
        Release();
    }
    // Client thread, after its wait: true when the answer is there (the client then reads
    // it and releases); false marks it abandoned.
    bool Claim()
    {
        std::lock_guard<std::mutex> guard(lock);
        abandoned = !done;
        return done;
    }
};
