// Byte-stream transfer passes for tests: write (native or big-endian) and a bounded read with a
// sticky failure flag, both carrying the block allocator in their user data as the engine's
// passes do.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/Animation/Korvath/KorvathMemory.h"

namespace animtest
{
// Engine memory with a count of live blocks, so a refused read can be checked for leftovers.
class CountingAllocator final : public korvath::memory::Allocator
{
public:
    // A failed allocation leaves the count alone, so live is the number of blocks handed out and
    // not yet returned.
    void* Allocate(size_t size, size_t align) override
    {
        void* p = m_Inner.Allocate(size, align);
        live += p ? 1 : 0;
        return p;
    }
    void Deallocate(void* p) override
    {
        // Same null test as in Allocate: giving back a null pointer must not push the count below
        // the real number of blocks.
        live -= p ? 1 : 0;
        m_Inner.Deallocate(p);
    }
    int live = 0;

private:
    korvath::memory::KorvathAllocator m_Inner{kMemAnimation};
};

template<class T> T SwapBytes(T v)
{
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    // Exchanges bytes from both ends towards the middle: four bytes swap 0 with 3 and 1 with 2. A
    // one-byte type runs the loop zero times and comes back unchanged.
    for (size_t i = 0; i < sizeof(T) / 2; ++i)
        std::swap(b[i], b[sizeof(T) - 1 - i]);
    std::memcpy(&v, b, sizeof(T));
    return v;
}

struct StreamWriter
{
    std::vector<uint8_t> bytes;
    bool swap = false;
    void* userData = nullptr;

    bool IsReading() const { return false; }
    bool IsWriting() const { return true; }
    void* GetUserData() const { return userData; }
    void SetVersion(int) {}
    // Pads with zeros up to a multiple of four: 5 bytes grow to 8, while 8 stay 8.
    // StreamReader::Align has to skip the same distance, or every later field is read from the
    // wrong place.
    void Align()
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    template<class T> void Transfer(T& field, const char*)
    {
        // Numbers and bool are written as raw bytes; any other type must have a Transfer member
        // that accepts this pass. An enum is not arithmetic, so it has to be handed over as its
        // integer.
        if constexpr (std::is_arithmetic_v<T>)
        {
            // The swap works on a copy, so writing a big-endian stream leaves the record's own
            // numbers as they were.
            T v = swap ? SwapBytes(field) : field;
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
            bytes.insert(bytes.end(), p, p + sizeof(T));
        }
        else
            field.Transfer(*this);
    }
};

// Keeps a pointer into the caller's vector, not a copy, so the vector must outlive the reader and
// must not be resized while reading.
struct StreamReader
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool swap = false;
    bool failed = false;
    void* userData = nullptr;

    StreamReader(const std::vector<uint8_t>& b, void* alloc, bool swapped = false)
        : data(b.data()), size(b.size()), swap(swapped), userData(alloc)
    {
    }
    bool IsReading() const { return true; }
    bool IsWriting() const { return false; }
    void* GetUserData() const { return userData; }
    void SetVersion(int) {}
    void SetFailed() { failed = true; }
    bool HasFailed() const { return failed; }
    uint64_t RemainingBytes() const { return size - pos; }
    // Rounds up but stops at the end: pos 5 becomes 8, or 6 in a 6-byte stream, without setting
    // failed. An unclamped pos beyond size would make size - pos wrap to a huge number and defeat
    // the bounds test in Transfer.
    void Align() { pos = std::min(size, (pos + 3) & ~size_t(3)); }
    template<class T> void Transfer(T& field, const char*)
    {
        if constexpr (std::is_arithmetic_v<T>)
        {
            if (size - pos < sizeof(T))
            {
                failed = true;
                // Using up the rest makes each later read of a number fail as well, instead of
                // picking up bytes that belong to another field. The field being read keeps its
                // former value.
                pos = size;
                return;
            }
            T v;
            // Copied rather than read through a cast pointer, because data + pos need not be
            // aligned for T.
            std::memcpy(&v, data + pos, sizeof(T));
            pos += sizeof(T);
            field = swap ? SwapBytes(v) : v;
        }
        else
            field.Transfer(*this);
    }
};

// Records the field path of every transfer step.
struct PathRecorder
{
    std::vector<std::string> steps;
    std::string prefix;
    bool IsReading() const { return false; }
    bool IsWriting() const { return false; }
    void* GetUserData() const { return nullptr; }
    void SetVersion(int v) { steps.push_back(prefix + "version " + std::to_string(v)); }
    void Align() { steps.push_back(prefix + "align"); }
    template<class T> void Transfer(T& field, const char* name)
    {
        // The step is recorded before descending, so a record's own name comes ahead of its
        // fields: "s" first, then "s.m_Speed" and the like.
        steps.push_back(prefix + name);
        if constexpr (!std::is_arithmetic_v<T>)
        {
            const std::string saved = prefix;
            prefix += std::string(name) + ".";
            field.Transfer(*this);
            // Siblings that follow must not inherit this field's path.
            prefix = saved;
        }
    }
};

template<class T> std::vector<uint8_t> WriteRecord(T& record, void* alloc, bool swap = false)
{
    StreamWriter w;
    w.swap = swap;
    w.userData = alloc;
    w.Transfer(record, "root");
    return w.bytes;
}
}
