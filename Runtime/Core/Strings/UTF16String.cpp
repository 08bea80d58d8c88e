#include "Runtime/Core/Strings/UTF16String.h"

#include <climits>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Strings/UTF8.h"

UTF16String::UTF16String(const char* utf8)
{
    const size_t byteCount = utf8 != nullptr ? std::strlen(utf8) : 0;
    if (byteCount == 0)
        return;
    if (byteCount > static_cast<size_t>(INT32_MAX))
    {
        ErrorString("UTF16String: text too long");
        return;
    }
    uint16_t* buffer = static_cast<uint16_t*>(MemAlloc(byteCount * 2, 16, kMemUTF16String, 0, __FILE__, __LINE__));
    size_t units = 0;
    ConvertUTF8toUTF16(utf8, byteCount, buffer, &units);
    text = buffer;
    length = static_cast<int32_t>(units);
    owns = true;
}

UTF16String::UTF16String(const UTF16String& other)
{
    CopyFrom(other.text, other.length);
}

UTF16String& UTF16String::operator=(const UTF16String& other)
{
    if (this != &other)
        CopyFrom(other.text, other.length);
    return *this;
}

void UTF16String::CopyFrom(const uint16_t* chars, int32_t count)
{
    Free();
    if (chars == nullptr || count <= 0)
        return;
    const size_t bytes = static_cast<size_t>(count) * 2;
    text = static_cast<uint16_t*>(MemAlloc(bytes, 16, kMemUTF16String, 0, __FILE__, __LINE__));
    std::memcpy(text, chars, bytes);
    length = count;
    owns = true;
}

void UTF16String::BorrowManagedChars(const uint16_t* chars, int32_t count)
{
    Free();
    if (chars == nullptr || count <= 0)
        return;
    text = const_cast<uint16_t*>(chars);
    length = count;
    owns = false;
}

void UTF16String::Free()
{
    if (owns && text != nullptr)
        MemFree(text, kMemUTF16String);
    text = nullptr;
    length = 0;
    owns = false;
}
