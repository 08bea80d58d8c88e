// State every transfer pass shares: the option word and the user data.
#pragma once

#include <cstdint>

#include "Runtime/Serialization/SerializeTraits.h"

class TransferBase
{
public:
    int32_t GetFlags() const { return m_Flags; }
    // Replaces the whole option word, while AddFlags only turns bits on; to clear one bit, pass
    // the remaining bits here.
    void SetFlags(int32_t flags) { m_Flags = flags; }
    void AddFlags(int32_t flags) { m_Flags |= flags; }
    void* GetUserData() const { return m_UserData; }
    void SetUserData(void* data) { m_UserData = data; }
    bool NeedsInstanceIDRemapping() const { return (m_Flags & kReadWriteFromSerializedFile) != 0; }
    bool IsCloning() const { return (m_Flags & kIsCloningObject) != 0; }

protected:
    int32_t m_Flags = 0;
    // Kept as a bare pointer: this class never reads through it or frees it.
    void* m_UserData = nullptr;
};
