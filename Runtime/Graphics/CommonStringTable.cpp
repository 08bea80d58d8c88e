/*
 * Indexes the zero-terminated strings of the common-strings buffer by hash, so that equal text can
 * be mapped to the buffer's own pointer. InitCommonStringTable allocates and fills the table,
 * FindCanonical then only reads it, and CleanupCommonStringTable frees it.
 */
#include "Runtime/Graphics/CommonStringTable.h"

#include <cstring>
#include <functional>
#include <new>

#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Serialization/TypeTree.h"

namespace
{
CommonStringTable* s_Table = nullptr;
} // namespace

uint32_t CommonStringTable::Hash(const char* text)
{
    uint32_t h = 0;
    for (const char* p = text; *p; ++p)
    {
        // The top four bits are folded into lower bits and then cleared, so h stays below 2^28.
        // For "ab", 97 becomes 97 * 16 + 98 = 1650.
        const uint32_t t = (h << 4) + uint32_t(int32_t(static_cast<signed char>(*p)));
        const uint32_t g = t & 0xF0000000u;
        h = t ^ g ^ (g >> 24);
    }
    return h;
}

void CommonStringTable::Build()
{
    const char* begin = GetCommonStringsBuffer();
    const char* end = begin + GetCommonStringsBufferSize();
    for (const char* p = begin; p < end;)
    {
        const size_t length = strlen(p);
        const uint32_t h = Hash(p);
        m_Buckets[h % kBucketCount].push_back(Entry{h, p});
        // Steps over the terminator to the next string.
        p += length + 1;
    }
    for (dynamic_array<Entry>& bucket : m_Buckets)
        bucket.shrink_to_fit();
}

const char* CommonStringTable::FindCanonical(const char* text) const
{
    if (text == nullptr)
        return nullptr;
    const char* begin = GetCommonStringsBuffer();
    const char* end = begin + GetCommonStringsBufferSize();
    // std::less orders unrelated pointers reliably, which the built-in operators do not promise.
    if (std::less_equal<const char*>()(begin, text) && std::less<const char*>()(text, end))
        return text;
    const uint32_t h = Hash(text);
    for (const Entry& e : m_Buckets[h % kBucketCount])
        if (e.hash == h && strcmp(e.text, text) == 0)
            return e.text;
    return nullptr;
}

CommonStringTable* GetCommonStringTable() { return s_Table; }

void InitCommonStringTable(void*)
{
    if (s_Table != nullptr)
        return;
    void* block = MemAlloc(sizeof(CommonStringTable), 16, kMemString, 0, __FILE__, __LINE__);
    CommonStringTable* table = new (block) CommonStringTable();
    try
    {
        table->Build();
    }
    catch (...)
    {
        table->~CommonStringTable();
        MemFree(block, kMemString);
        throw;
    }
    // Published only after Build succeeds; a throw frees the block and leaves the pointer null.
    s_Table = table;
}

void CleanupCommonStringTable(void*)
{
    if (s_Table == nullptr)
        return;
    s_Table->~CommonStringTable();
    MemFree(s_Table, kMemString);
    s_Table = nullptr;
}

static StaticInitRegistrar s_CommonStringTableRegistrar(&InitCommonStringTable, &CleanupCommonStringTable, 0, nullptr);
