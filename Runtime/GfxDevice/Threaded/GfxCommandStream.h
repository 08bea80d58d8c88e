// The device command stream: the client writes commands on the main thread, the render-thread
// worker reads and performs them on the real device. One writer, one reader, no locks (the
// core's StreamRingBuffer underneath).
//
// A command is a small trivially copyable callable placed in the stream: {header, callable}.
// Payloads (texture pixels, buffer contents) travel in heap blocks that the command frees after
// use, so the stream stays small whatever the upload size.
#pragma once

#include "Runtime/Core/Threads/StreamRingBuffer.h"

#include <cstdint>
#include <new>
#include <type_traits>

class GfxDevice;

class GfxCommandStream
{
public:
    typedef void (*InvokeFunc)(void* callable, GfxDevice& device);

    struct Header
    {
        uint32_t size;      // bytes of the callable that follows (16-byte aligned)
        uint32_t kind;      // kCommandCall, or kCommandQuit
        InvokeFunc invoke;
    };
    enum { kCommandCall = 1, kCommandQuit = 2 };
    static const uint32_t kMaxCommandSize = 1024;

    // threaded: a ring buffer between two threads; otherwise a growable plain stream (the
    // recording of a display list).
    explicit GfxCommandStream(bool threaded, uint32_t size = 1u << 20);

    template<typename F> void Write(const F& f)
    {
        static_assert(std::is_trivially_copyable<F>::value, "device commands capture plain values only");
        static_assert(sizeof(F) <= kMaxCommandSize, "device command too large");
        Header h{(uint32_t)((sizeof(F) + 15) & ~15u), kCommandCall, &Invoke<F>};
        WriteHeader(h);
        void* p = m_Ring.WriteReserve(h.size, 16);
        if (p)
            new (p) F(f);
        m_Ring.WriteSubmitData();
    }
    void WriteQuit();

    // Reader side: performs one command; false after the quit command (or a broken stream).
    bool ExecuteOne(GfxDevice& device);

    StreamRingBuffer& GetRing() { return m_Ring; }

private:
    template<typename F> static void Invoke(void* p, GfxDevice& d) { (*static_cast<F*>(p))(d); }
    void WriteHeader(const Header& h);

    StreamRingBuffer m_Ring;
};
