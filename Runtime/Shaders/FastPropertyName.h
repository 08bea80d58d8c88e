// Shader property names as 32-bit ids. Plain names get counter ids in order of first
// registration; names of the engine's built-in vectors, matrices and textures get ids that encode
// their list (bits 31-30) and index. Files store names, never ids.
#pragma once

#include <cstdint>

struct FastPropertyName
{
    enum : uint32_t
    {
        kKindMask = 0xC0000000u,
        kIndexMask = 0x3FFFFFFFu,
        kBuiltinVector = 0x40000000u,
        kBuiltinMatrix = 0x80000000u,
        kBuiltinTexture = 0xC0000000u,
    };
    // Requests queued before the registry exists; later ones spill into a heap overflow list.
    static const int kPendingCapacity = 500;

    int32_t index = -1;

    bool IsValid() const { return index != -1; }
    bool IsBuiltin() const { return index != -1 && (uint32_t(index) & kKindMask) != 0; }
    uint32_t Kind() const { return uint32_t(index) & kKindMask; }
    bool operator==(const FastPropertyName& o) const { return index == o.index; }
    bool operator!=(const FastPropertyName& o) const { return index != o.index; }
    bool operator<(const FastPropertyName& o) const { return index < o.index; }

    // Gives target the id of name. Before InitRegistry the request is queued (name must outlive
    // the registry start, e.g. a literal) and target keeps its value. Thread-safe.
    static void Init(FastPropertyName& target, const char* name);
    // Never null; "<noninit>" for -1 and for plain ids not issued. Valid until CleanupRegistry.
    static const char* LookupName(FastPropertyName name);
    static uint32_t NameHash(const char* name);
    // The id of a registered name with this 28-bit hash (last in name order), or -1.
    static void FindByNameHash(FastPropertyName& out, uint32_t hash);

    static void InitRegistry();
    static void CleanupRegistry();
    static bool RegistryExists();
    // Changes whenever the registry is made or taken down, so ids cached by name go stale.
    static uint32_t RegistryGeneration();
    static int PendingCountForTests();
};

// Convenience: the id of name, registering it now (making the registry first if it does not exist).
FastPropertyName ShaderPropertyID(const char* name);
