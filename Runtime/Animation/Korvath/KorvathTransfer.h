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
template<class T>
struct BlobArrayRef
{
    uint32_t& count;
    OffsetPtr<T>& data;

    BlobArrayRef(uint32_t& c, OffsetPtr<T>& d) : count(c), data(d) {}

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        int32_t size = int32_t(count);
        transfer.Transfer(size, "size");
        if (transfer.IsReading())
        {
            // A previous element array stays with the allocator; a new one is always made.
            count = 0;
            data.Reset();
            if (!detail::CheckStoredCount(transfer, size, detail::MinStreamBytes<T>()))
                return;
            if (size > 0)
            {
                memory::Allocator* alloc = detail::TransferAllocator(transfer);
                T* elements = alloc ? alloc->template ConstructArray<T>(size_t(size)) : nullptr;
                if (!elements)
                {
                    detail::ReportAllocationFailure(uint64_t(size) * sizeof(T));
                    detail::MarkFailed(transfer);
                    return;
                }
                data.Set(elements);
                count = uint32_t(size);
            }
        }
        T* elements = data.Get();
        if (elements)
            for (uint32_t i = 0; i < count; ++i)
                transfer.Transfer(elements[i], "data");
        if constexpr (std::is_same_v<T, bool> || sizeof(T) < 4)
            transfer.Align();
    }
};

// A fixed-capacity array stored in place ("staticvector"): writers write all N elements; readers
// keep min(stored, N) and read past the rest.
template<class T, uint32_t N>
struct StaticArrayRef
{
    T* values;
    explicit StaticArrayRef(T* v) : values(v) {}

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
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

#define KORVATH_TRANSFER_BLOB_ARRAY(transfer, countField, ptrField, name)                 \
    do                                                                                    \
    {                                                                                     \
        ::korvath::BlobArrayRef<typename decltype(ptrField)::value_type> ref_(countField, ptrField); \
        (transfer).Transfer(ref_, name);                                                  \
    } while (0)

#define KORVATH_TRANSFER_STATIC_ARRAY(transfer, arrayField, name)                                        \
    do                                                                                                   \
    {                                                                                                    \
        ::korvath::StaticArrayRef<std::remove_extent_t<decltype(arrayField)>, std::extent_v<decltype(arrayField)>> ref_(arrayField); \
        (transfer).Transfer(ref_, name);                                                                 \
    } while (0)
