// UTF-16 text for the text renderer: owned (allocated under the UTF16String label) or borrowed
// from a managed string's characters.
#pragma once

#include <cstdint>

struct UTF16String
{
    uint16_t* text = nullptr;
    int32_t length = 0;
    bool owns = false; // false whenever text is null or borrowed

    UTF16String() = default;
    explicit UTF16String(const char* utf8);
    UTF16String(const UTF16String& other);
    ~UTF16String() { Free(); }
    UTF16String& operator=(const UTF16String& other);

    // Points at characters owned elsewhere (a managed string); nothing is copied or freed.
    // Null or empty text gives the empty holder.
    void BorrowManagedChars(const uint16_t* chars, int32_t count);
    void CopyFrom(const uint16_t* chars, int32_t count);

private:
    void Free();
};
