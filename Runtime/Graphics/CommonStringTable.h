// Turns any C string into the common-strings buffer's own copy of the same text, so type trees
// can store a name as a buffer offset and shared constant strings can point into the buffer.
// Built once at start-up from the buffer, read-only afterwards (lookups take no lock).
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class CommonStringTable
{
public:
    static const int kBucketCount = 19;

    struct Entry
    {
        uint32_t hash;
        const char* text;  // inside the common-strings buffer, never a copy
    };

    // The buffer's copy of text, or null when text is not a common string. A pointer that already
    // lies in the buffer (even mid-name) is returned unchanged.
    const char* FindCanonical(const char* text) const;
    // Fills the buckets from the buffer (start-up only).
    void Build();

    const dynamic_array<Entry>& GetBucket(int index) const { return m_Buckets[index]; }

    // ELF symbol hash, each byte sign-extended first.
    static uint32_t Hash(const char* text);

private:
    dynamic_array<Entry> m_Buckets[kBucketCount] = {
        dynamic_array<Entry>(kMemString), dynamic_array<Entry>(kMemString), dynamic_array<Entry>(kMemString),
        dynamic_array<Entry>(kMemString), dynamic_array<Entry>(kMemString), dynamic_array<Entry>(kMemString),
        dynamic_array<Entry>(kMemString), dynamic_array<Entry>(kMemString), dynamic_array<Entry>(kMemString),
        dynamic_array<Entry>(kMemString), dynamic_array<Entry>(kMemString), dynamic_array<Entry>(kMemString),
        dynamic_array<Entry>(kMemString), dynamic_array<Entry>(kMemString), dynamic_array<Entry>(kMemString),
        dynamic_array<Entry>(kMemString), dynamic_array<Entry>(kMemString), dynamic_array<Entry>(kMemString),
        dynamic_array<Entry>(kMemString)};
};

// The global table; null before start-up and after shutdown.
CommonStringTable* GetCommonStringTable();
// Start-up and shutdown; also registered with the static-init registry. Both are idempotent.
void InitCommonStringTable(void* userData = nullptr);
void CleanupCommonStringTable(void* userData = nullptr);
