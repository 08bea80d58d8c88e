// The 8-bit string copies that records exchanged with native code hold: made with malloc and
// freed with free by whoever releases the native form.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
// A newly allocated zero-terminated UTF-8 copy; none for a null string.
inline char* NewNativeString(Vantix::StringRef text)
{
    if (text.Get() == nullptr)
        return nullptr;
    const std::string utf8 = text->ToUTF8();
    char* copy = static_cast<char*>(std::malloc(utf8.size() + 1));
    std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
    return copy;
}

// A managed string of a native copy; null for none.
inline Vantix::StringRef StringFromNative(const char* text) { return text != nullptr ? Vantix::Str(text) : Vantix::StringRef(); }

inline void FreeNativeString(char*& text)
{
    std::free(text);
    text = nullptr;
}
} // namespace ZavelEngine
