// Immutable, reference-counted string shared between copies (names of game objects and named
// assets). The empty string is one shared static and allocates nothing.
// Private to the object model until the core strings provide one.
#pragma once

#include <cstddef>
#include <cstring>

#include "Runtime/Objects/ObjectDefines.h"

class SharedConstString
{
public:
    SharedConstString() : m_Data(nullptr) {}
    SharedConstString(const char* text, size_t length, MemLabelId label) : m_Data(nullptr) { Assign(text, length, label); }
    SharedConstString(const SharedConstString& o) : m_Data(o.m_Data) { Retain(); }
    SharedConstString& operator=(const SharedConstString& o)
    {
        if (m_Data != o.m_Data)
        {
            Release();
            m_Data = o.m_Data;
            Retain();
        }
        return *this;
    }
    ~SharedConstString() { Release(); }

    void Assign(const char* text, size_t length, MemLabelId label);
    void Assign(const char* text, MemLabelId label) { Assign(text, text ? strlen(text) : 0, label); }
    const char* c_str() const;
    size_t length() const;
    bool empty() const { return length() == 0; }
    bool Equals(const char* text, size_t length) const;
    MemLabelId GetLabel() const;
    bool SharesStorageWith(const SharedConstString& o) const { return m_Data == o.m_Data; }

private:
    struct Block;
    void Retain();
    void Release();
    Block* m_Data;
};
