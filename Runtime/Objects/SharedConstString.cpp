/*
 * Stores each text either as a pointer into the common strings block or as a counted heap
 * allocation, and tells the two apart by address alone. Assign picks the storage, AssignShared
 * adds a handle to existing storage, and Release drops one and frees the heap text with the last.
 * Code must rule out null and common texts before it touches a header, because neither has one.
 */
#include "Runtime/Objects/SharedConstString.h"

#include <atomic>
#include <cstdint>
#include <string>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Serialization/TypeTree.h"

namespace
{
std::atomic<uint32_t>& Header(const char* text)
{
    return *reinterpret_cast<std::atomic<uint32_t>*>(const_cast<char*>(text) - sizeof(uint32_t));
}

bool InCommonBlock(const char* p)
{
    const char* block = GetCommonStringsBuffer();
    return p >= block && p < block + GetCommonStringsBufferSize();
}

const char* AllocateHeapText(const char* text, size_t length, MemLabelId label)
{
    // Five extra bytes hold the 4-byte header and the final NUL, so a 5-character text takes 10
    // bytes.
    char* block = static_cast<char*>(MemAlloc(length + 5, 16, label, 0, __FILE__, __LINE__));
    // The count starts at 1 for the handle being assigned; label 3 gives 0x00030001.
    new (block) std::atomic<uint32_t>(1u | ((uint32_t)(label & 0xFFFF) << 16));
    char* chars = block + sizeof(uint32_t);
    memcpy(chars, text, length);
    chars[length] = 0;
    return chars;
}
}

bool SharedConstString::IsCommonString() const { return m_Text == nullptr || InCommonBlock(m_Text); }

void SharedConstString::Assign(const char* text, size_t length, MemLabelId label)
{
    // The new text is found or copied before the old one is released: the text may be part of it.
    const char* block = GetCommonStringsBuffer();
    size_t size = GetCommonStringsBufferSize();
    const char* next = nullptr;
    if (text == nullptr || length == 0)
        next = block + size - 1; // the block's final NUL
    else if (memchr(text, 0, length) == nullptr)
    {
        // Only texts without an embedded NUL get here, since a common string ends at its first
        // NUL.
        int32_t offset = FindCommonStringOffset(std::string_view(text, length));
        if (offset >= 0 && (size_t)offset < size)
            next = block + offset;
    }
    if (next == nullptr)
        next = AllocateHeapText(text, length, label);
    Release();
    m_Text = next;
}

void SharedConstString::AssignShared(const SharedConstString& other)
{
    const char* text = other.m_Text;
    // Handles that already share storage stop here, so the count stays as it is and the text is
    // not released.
    if (text == m_Text)
        return;
    Release();
    if (text == nullptr || InCommonBlock(text))
    {
        m_Text = text;
        return;
    }
    std::atomic<uint32_t>& header = Header(text);
    uint32_t v = header.load(std::memory_order_relaxed);
    for (;;)
    {
        if ((v & 0xFFFFu) >= kMaxReferences)
        {
            // Saturated: a count of 65536 would carry into the label and free the text early.
            m_Text = AllocateHeapText(text, strlen(text), (MemLabelId)(v >> 16));
            return;
        }
        // A failed exchange reloads v, so the saturation test above runs again on the current
        // count before the next try.
        if (header.compare_exchange_weak(v, v + 1, std::memory_order_relaxed))
            break;
    }
    m_Text = text;
}

void SharedConstString::Release()
{
    const char* text = m_Text;
    m_Text = nullptr;
    if (text == nullptr || InCommonBlock(text))
        return;
    std::atomic<uint32_t>& header = Header(text);
    // Release ordering publishes this thread's earlier accesses and acquire lets the last owner
    // see them before it frees. The subtraction leaves the label bits intact because the count is
    // at least 1.
    uint32_t after = header.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if ((after & 0xFFFFu) == 0)
    {
        MemLabelId label = (MemLabelId)(after >> 16);
        header.~atomic();
        MemFree(const_cast<char*>(text) - sizeof(uint32_t), label);
    }
}

bool SharedConstString::Equals(const char* text, size_t len) const
{
    return length() == len && (len == 0 || memcmp(c_str(), text, len) == 0);
}

MemLabelId SharedConstString::GetLabel() const
{
    if (IsCommonString())
        return kMemString;
    return (MemLabelId)(Header(m_Text).load(std::memory_order_relaxed) >> 16);
}

unsigned SharedConstString::GetReferenceCount() const
{
    return IsCommonString() ? 0u : (Header(m_Text).load(std::memory_order_relaxed) & 0xFFFFu);
}
