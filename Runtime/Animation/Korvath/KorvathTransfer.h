// Transfer support for data blocks: offset pointers, counted (blob) arrays and fixed-capacity
// arrays, for every transfer pass. Read passes build the block through the allocator stored in
// the transfer's user data and check every stored count against the bytes left in the stream
// before anything is allocated.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Runtime/Animation/Korvath/KorvathMemory.h"

namespace korvath
{
namespace detail
{
// Without a bound from the stream, no stored count may exceed this many elements.
constexpr uint64_t kMaxUncheckedCount = 1u << 24;

template<class T> constexpr uint64_t MinStreamBytes()
{
    if constexpr (std::is_arithmetic_v<T>)
        return sizeof(T);
    else
        return 4; // every record stores at least one 32-bit value
}

template<class TF> memory::Allocator* TransferAllocator(TF& transfer)
{
    return static_cast<memory::Allocator*>(transfer.GetUserData());
}

template<class TF> constexpr bool IsWriting(TF& transfer)
{
    if constexpr (requires { transfer.IsWriting(); })
        return transfer.IsWriting();
    else
        return false;
}

void ReportBadCount(int64_t count, uint64_t remaining);
void ReportAllocationFailure(uint64_t bytes);

template<class TF> void MarkFailed(TF& transfer)
{
    if constexpr (requires { transfer.SetFailed(); })
        transfer.SetFailed();
    else if constexpr (requires { transfer.GetCache().ReportCorruption(); })
        transfer.GetCache().ReportCorruption();
}

// True when count elements of at least minBytes each can still be in the stream.
template<class TF> bool CheckStoredCount(TF& transfer, int64_t count, uint64_t minBytes)
{
    uint64_t remaining = kMaxUncheckedCount * minBytes;
    if constexpr (requires { transfer.RemainingBytes(); })
        remaining = transfer.RemainingBytes();
    else if constexpr (requires { transfer.GetCache().GetRemaining(); })
        remaining = transfer.GetCache().GetRemaining();
    if (count < 0 || uint64_t(count) > kMaxUncheckedCount || uint64_t(count) * minBytes > remaining)
    {
        ReportBadCount(count, remaining);
        MarkFailed(transfer);
        return false;
    }
    return true;
}
}

template<class T>
template<class TransferFunction>
void OffsetPtr<T>::Transfer(TransferFunction& transfer)
{
    T* target = Get();
    if (!target && (transfer.IsReading() || detail::IsWriting(transfer)))
    {
        // Writers fill a null target with a default record, so a written block is complete.
        if (memory::Allocator* alloc = detail::TransferAllocator(transfer))
        {
            target = alloc->template Construct<T>();
            Set(target);
        }
        if (!target && transfer.IsReading())
        {
            detail::ReportAllocationFailure(sizeof(T));
            detail::MarkFailed(transfer);
            return;
        }
    }
    if (target)
        transfer.Transfer(*target, "data");
    else
    {
        T temp;
        transfer.Transfer(temp, "data");
    }
}

// A counted array: uint32 count and an offset pointer to the elements, serialized as a "vector".
// It behaves as a resizable container, so the engine's passes transfer it like any array (count,
// then the elements named "data"); resizing always makes a new element array from the block's
// allocator (a previous one stays with the allocator), bounded by what the stream can hold.
template<class T>
struct BlobArrayRef
{
    typedef T value_type;
    uint32_t& count;
    OffsetPtr<T>& ptr;
    memory::Allocator* alloc;
    uint64_t maxCount;

    BlobArrayRef(uint32_t& c, OffsetPtr<T>& d, memory::Allocator* a = nullptr, uint64_t limit = detail::kMaxUncheckedCount)
        : count(c), ptr(d), alloc(a), maxCount(limit)
    {
    }
    static const char* GetTypeString() { return "vector"; }

    size_t size() const { return count; }
    // Never null, so byte copies of an empty array get a valid (unused) address.
    T* data() const { return ptr.Get() ? ptr.Get() : EmptyStorage(); }
    T* begin() const { return data(); }
    T* end() const { return data() + (ptr.Get() ? count : 0u); }
    T& operator[](size_t i) const { return ptr.Get()[i]; }
    void resize(size_t n)
    {
        count = 0;
        ptr.Reset();
        if (n == 0)
            return;
        if (n > maxCount)
        {
            detail::ReportBadCount(int64_t(n), maxCount);
            return;
        }
        T* elements = alloc ? alloc->template ConstructArray<T>(n) : nullptr;
        if (!elements)
        {
            detail::ReportAllocationFailure(uint64_t(n) * sizeof(T));
            return;
        }
        ptr.Set(elements);
        count = uint32_t(n);
    }

    static T* EmptyStorage()
    {
        alignas(alignof(T)) static unsigned char storage[sizeof(T)];
        return reinterpret_cast<T*>(storage);
    }

    // The body used by passes that do not treat this as a container.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        int32_t size = int32_t(count);
        transfer.Transfer(size, "size");
        if (transfer.IsReading())
        {
            if (!detail::CheckStoredCount(transfer, size, detail::MinStreamBytes<T>()))
            {
                count = 0;
                ptr.Reset();
                return;
            }
            resize(size_t(size));
            if (size > 0 && count == 0)
            {
                detail::MarkFailed(transfer);
                return;
            }
        }
        for (T& e : *this)
            transfer.Transfer(e, "data");
    }
};

namespace detail
{
// How many elements the stream a reader works on can still hold.
template<class T, class TF> uint64_t StreamElementLimit(TF& transfer)
{
    if constexpr (requires { transfer.RemainingBytes(); })
        return uint64_t(transfer.RemainingBytes()) / MinStreamBytes<T>();
    else if constexpr (requires { transfer.GetCache().GetRemaining(); })
        return uint64_t(transfer.GetCache().GetRemaining()) / MinStreamBytes<T>();
    else
        return kMaxUncheckedCount;
}
}

// A fixed-capacity array stored in place ("staticvector"): writers write all N elements; readers
// keep min(stored, N) and read past the rest. Its stored type tree is that of an array: an
// "Array" node with "size" and one "data" element node.
template<class T, uint32_t N>
struct StaticArrayRef
{
    T* values;
    explicit StaticArrayRef(T* v) : values(v) {}
    static const char* GetTypeString() { return "staticvector"; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires(int32_t& n) { transfer.BeginArray("", "", n); })
        {
            // Converting read: elements are found by index in the stored array; an absent array
            // keeps the defaults.
            int32_t stored = int32_t(N);
            if (!transfer.BeginArray("Array", "Array", stored))
                return;
            transfer.GetCurrentArray()->index = 0;
            for (int32_t i = 0; i < stored && uint32_t(i) < N; ++i)
                transfer.Transfer(values[i], "data");
            transfer.EndArray();
            return;
        }
        else if constexpr (requires { transfer.BeginArray("", "", nullptr, 0u); })
        {
            transfer.BeginArray("Array", "Array", nullptr, 0);
            T prototype{};
            transfer.Transfer(prototype, "data");
            transfer.EndArray();
            return;
        }
        int32_t size = int32_t(N);
        transfer.Transfer(size, "size");
        if (transfer.IsReading() && !detail::CheckStoredCount(transfer, size, detail::MinStreamBytes<T>()))
            return;
        const uint32_t stored = transfer.IsReading() ? uint32_t(size) : N;
        for (uint32_t i = 0; i < stored; ++i)
        {
            if (i < N)
                transfer.Transfer(values[i], "data");
            else
            {
                T dropped{};
                transfer.Transfer(dropped, "data");
            }
        }
    }
};
}

// Arrays of elements smaller than 4 bytes (bools) are followed by alignment.
#define KORVATH_TRANSFER_BLOB_ARRAY(transfer, countField, ptrField, name)                                        \
    do                                                                                                           \
    {                                                                                                            \
        typedef typename decltype(ptrField)::value_type Element_;                                                \
        ::korvath::BlobArrayRef<Element_> ref_(countField, ptrField, ::korvath::detail::TransferAllocator(transfer), \
                                               ::korvath::detail::StreamElementLimit<Element_>(transfer));       \
        (transfer).Transfer(ref_, name);                                                                         \
        if constexpr (sizeof(Element_) < 4)                                                                      \
            (transfer).Align();                                                                                  \
    } while (0)

#define KORVATH_TRANSFER_STATIC_ARRAY(transfer, arrayField, name)                                        \
    do                                                                                                   \
    {                                                                                                    \
        ::korvath::StaticArrayRef<std::remove_extent_t<decltype(arrayField)>, std::extent_v<decltype(arrayField)>> ref_(arrayField); \
        (transfer).Transfer(ref_, name);                                                                 \
    } while (0)

// The engine's serialization passes see counted arrays as containers.
#if __has_include("Runtime/Serialization/SerializeTraits.h")
#include "Runtime/Serialization/SerializeTraits.h"
namespace SerializeTraitsDetail
{
template<class T> struct IsArrayLike<::korvath::BlobArrayRef<T>> : std::true_type
{
    typedef T Element;
};
}
#endif
