// Read entry points for the top-level constants. The owning asset stores its block allocator in
// the pass's user data and calls these instead of transferring the root itself: the constant is
// read into a new root, checked for every index the evaluation follows, and refused whole (an
// error is reported, what was read is given back, null is returned) when the pass failed or a
// check does not hold.
#pragma once

#include <type_traits>

#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/Controller.h"
#include "Runtime/Animation/Korvath/KorvathTransfer.h"

namespace korvath
{
namespace detail
{
template<class TF> bool TransferHasFailed(TF& transfer)
{
    if constexpr (requires { transfer.HasFailed(); })
        return transfer.HasFailed();
    else if constexpr (requires { transfer.GetCache().HasError(); })
        return transfer.GetCache().HasError();
    else
        return false;
}

void ReportRefusedConstant(const char* typeName, const char* reason);

// Walks a block by its transfer bodies and gives back every target and element array after its
// own contents. Only for blocks built by a read pass, where every target has one owner.
class DestroyTransfer
{
public:
    explicit DestroyTransfer(memory::Allocator& alloc) : m_Alloc(alloc) {}
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    void* GetUserData() const { return nullptr; }
    void SetVersion(int) {}
    void Align() {}

    template<class T> void Transfer(OffsetPtr<T>& field, const char*)
    {
        if (T* target = field.Get())
        {
            Transfer(*target, "data");
            m_Alloc.Destroy(target);
        }
        field.Reset();
    }
    template<class T> void Transfer(BlobArrayRef<T>& array, const char*)
    {
        if (T* elements = array.ptr.Get())
        {
            for (uint32_t i = 0; i < array.count; ++i)
                Transfer(elements[i], "data");
            m_Alloc.Destroy(elements);
        }
        array.ptr.Reset();
        array.count = 0;
    }
    template<class T> void Transfer(T& field, const char*)
    {
        if constexpr (!std::is_arithmetic_v<T>)
            field.Transfer(*this);
    }

private:
    memory::Allocator& m_Alloc;
};
}

// Gives back a block built by a read pass, root last. Null does nothing.
template<class T> void DestroyReadBlock(T* root, memory::Allocator& alloc)
{
    if (!root)
        return;
    detail::DestroyTransfer destroy(alloc);
    destroy.Transfer(*root, "Base");
    alloc.Destroy(root);
}

// Reads a T named `name` through a read pass whose user data is the block allocator; null when
// the pass failed or `validate` refuses the result.
template<class T, class TransferFunction>
T* ReadValidatedConstant(TransferFunction& transfer, const char* name, bool (*validate)(const T*))
{
    memory::Allocator* alloc = detail::TransferAllocator(transfer);
    if (!alloc)
    {
        detail::ReportRefusedConstant(T::GetTypeString(), "the read pass carries no block allocator");
        return nullptr;
    }
    T* root = alloc->template Construct<T>();
    if (!root)
    {
        detail::ReportAllocationFailure(sizeof(T));
        detail::MarkFailed(transfer);
        return nullptr;
    }
    transfer.Transfer(*root, name);
    const char* reason = nullptr;
    if (detail::TransferHasFailed(transfer))
        reason = "the stored data is damaged or truncated";
    else if (!validate(root))
        reason = "an index inside it is out of range";
    if (!reason)
        return root;
    detail::ReportRefusedConstant(T::GetTypeString(), reason);
    DestroyReadBlock(root, *alloc);
    return nullptr;
}

template<class TransferFunction>
ControllerConstant* ReadControllerConstant(TransferFunction& transfer, const char* name = "m_Controller")
{
    return ReadValidatedConstant<ControllerConstant>(transfer, name, &ValidateControllerConstant);
}

template<class TransferFunction>
AvatarConstant* ReadAvatarConstant(TransferFunction& transfer, const char* name = "m_Avatar")
{
    return ReadValidatedConstant<AvatarConstant>(transfer, name, &ValidateAvatarConstant);
}
}
