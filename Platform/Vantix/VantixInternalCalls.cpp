// Internal-call table. Registration happens at start-up on the main thread; lookups may come
// from any attached thread, so both take the table's mutex (lookups are once per call site).
#include "Platform/Vantix/VantixInternalCalls.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Platform/Vantix/VantixException.h"

namespace Vantix
{
namespace
{
struct Table
{
    std::mutex mutex;
    std::unordered_map<std::string, const void*> map;
    ICallSlot* slots = nullptr; // every call site that was constructed, for the reset hook
};
Table& T()
{
    static Table* t = new Table(); // outlives static call sites destroyed at exit
    return *t;
}
} // namespace

void AddInternalCall(const char* name, const void* fn)
{
    if (name == nullptr)
        return;
    std::lock_guard<std::mutex> lock(T().mutex);
    T().map[name] = fn;
}

const void* LookupInternalCall(const char* name)
{
    if (name == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(T().mutex);
    auto it = T().map.find(name);
    if (it != T().map.end())
        return it->second;
    const char* paren = std::strchr(name, '(');
    if (paren == nullptr)
        return nullptr;
    it = T().map.find(std::string(name, static_cast<size_t>(paren - name)));
    return it == T().map.end() ? nullptr : it->second;
}

size_t InternalCallCount()
{
    std::lock_guard<std::mutex> lock(T().mutex);
    return T().map.size();
}

void ResetInternalCalls()
{
    std::lock_guard<std::mutex> lock(T().mutex);
    T().map.clear();
    for (ICallSlot* s = T().slots; s != nullptr; s = s->m_NextSlot)
        s->Clear();
}

ICallSlot::ICallSlot(const char* name) : m_NextSlot(nullptr), m_Name(name), m_Fn(nullptr)
{
    std::lock_guard<std::mutex> lock(T().mutex);
    m_NextSlot = T().slots;
    T().slots = this;
}

const void* ICallSlot::Resolve()
{
    const void* f = LookupInternalCall(m_Name);
    if (f == nullptr)
        ThrowFormat(ClassOf<System::MissingMethodException>(), "No internal call is registered for %s", m_Name);
    m_Fn.store(f, std::memory_order_relaxed);
    return f;
}
} // namespace Vantix
