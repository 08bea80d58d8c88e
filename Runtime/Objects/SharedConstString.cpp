#include "Runtime/Objects/SharedConstString.h"

#include <atomic>

#include "Runtime/Core/Memory/MemoryManager.h"

struct SharedConstString::Block
{
    std::atomic<int> refCount;
    MemLabelId label;
    size_t length;
    char* Chars() { return reinterpret_cast<char*>(this + 1); }
};

void SharedConstString::Assign(const char* text, size_t length, MemLabelId label)
{
    Release();
    if (length == 0 || text == nullptr)
        return;
    void* p = MemAlloc(sizeof(Block) + length + 1, 16, label, 0, __FILE__, __LINE__);
    Block* b = new (p) Block();
    b->refCount.store(1);
    b->label = label;
    b->length = length;
    memcpy(b->Chars(), text, length);
    b->Chars()[length] = 0;
    m_Data = b;
}

const char* SharedConstString::c_str() const { return m_Data ? m_Data->Chars() : ""; }
size_t SharedConstString::length() const { return m_Data ? m_Data->length : 0; }
MemLabelId SharedConstString::GetLabel() const { return m_Data ? m_Data->label : kMemString; }

bool SharedConstString::Equals(const char* text, size_t length) const
{
    return this->length() == length && (length == 0 || memcmp(c_str(), text, length) == 0);
}

void SharedConstString::Retain()
{
    if (m_Data)
        m_Data->refCount.fetch_add(1, std::memory_order_relaxed);
}

void SharedConstString::Release()
{
    if (m_Data && m_Data->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        MemLabelId label = m_Data->label;
        m_Data->~Block();
        MemFree(m_Data, label);
    }
    m_Data = nullptr;
}
