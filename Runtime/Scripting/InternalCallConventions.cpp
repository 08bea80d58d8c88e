#include "Runtime/Scripting/InternalCallConventions.h"

#include <cstring>

#include "Platform/Vantix/VantixApi.h"

namespace Scripting
{
static_assert(kWrapperInstanceIDOffset == offsetof(Vantix::EngineObjectWrapper, m_InstanceID));
static_assert(kWrapperCachedPtrOffset == offsetof(Vantix::EngineObjectWrapper, m_CachedPtr));

namespace
{
// List<T> as the runtime lays it out: items at 16, size at 24, version at 28.
constexpr size_t kListItemsOffset = 16;
constexpr size_t kListSizeOffset = 24;
constexpr size_t kListVersionOffset = 28;

template<class T> T& At(RtObject* o, size_t offset) { return *reinterpret_cast<T*>(reinterpret_cast<char*>(o) + offset); }
} // namespace

void RaiseNullReference(const char* message)
{
    rt_raise_exception(rt_exception_from_name_msg(rt_get_corlib(), "System", "NullReferenceException", message != nullptr ? message : ""));
}

void* HandleToNative(RtObject* self, const char* message)
{
    void* handle = self != nullptr ? At<void*>(self, kHandleOffset) : nullptr;
    if (handle == nullptr)
        RaiseNullReference(message);
    return handle;
}

void SetHandle(RtObject* self, void* handle)
{
    if (self != nullptr)
        At<void*>(self, kHandleOffset) = handle;
}

bool FillCallerArray(RtArray* array, RtObject* const* results, size_t count)
{
    if (array == nullptr)
        return false;
    const uintptr_t length = rt_array_length(array);
    if (length < count)
        return false;
    for (uintptr_t i = 0; i < length; ++i)
        *reinterpret_cast<RtObject**>(rt_array_addr_with_size(array, sizeof(void*), i)) = i < count ? results[i] : nullptr;
    return true;
}

void FillCallerList(RtObject* list, Vantix::RtClass* elementClass, RtObject* const* results, size_t count)
{
    if (list == nullptr)
        return;
    RtArray* items = At<RtArray*>(list, kListItemsOffset);
    if (items == nullptr || rt_array_length(items) < count)
    {
        items = rt_array_new_of_element_class(elementClass, static_cast<intptr_t>(count));
        At<RtArray*>(list, kListItemsOffset) = items;
    }
    const uintptr_t length = rt_array_length(items);
    for (uintptr_t i = 0; i < length; ++i)
        *reinterpret_cast<RtObject**>(rt_array_addr_with_size(items, sizeof(void*), i)) = i < count ? results[i] : nullptr;
    At<int32_t>(list, kListSizeOffset) = static_cast<int32_t>(count);
    At<int32_t>(list, kListVersionOffset) += 1;
}
} // namespace Scripting
