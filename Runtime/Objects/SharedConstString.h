// Immutable string handle for names that are copied much more often than they are created (asset,
// field and game-object names). A handle is one pointer to NUL-terminated characters:
// - texts equal to one of the serialization system's common strings (the block of type and field
//   names that type trees share) point into that block and cost nothing;
// - other texts are allocated once, with a 4-byte header in front of the characters (bits 0-15
//   the reference count, bits 16-31 the memory label), and shared by atomic counting.
// The count saturates: a copy of a text that already has 65535 handles gets its own allocation,
// so the count can never run into the label bits. Handles may be copied and released on any
// thread; one handle is not safe for concurrent assignment.
#pragma once

#include <cstddef>
#include <cstring>

#include "Runtime/Objects/ObjectDefines.h"

class SharedConstString
{
public:
    static constexpr unsigned kMaxReferences = 0xFFFF;

    SharedConstString() : m_Text(nullptr) {}
    SharedConstString(const char* text, size_t length, MemLabelId label) : m_Text(nullptr) { Assign(text, length, label); }
    SharedConstString(const SharedConstString& o) : m_Text(nullptr) { AssignShared(o); }
    SharedConstString& operator=(const SharedConstString& o)
    {
        if (this != &o)
            AssignShared(o);
        return *this;
    }
    ~SharedConstString() { Release(); }

    void Assign(const char* text, size_t length, MemLabelId label);
    void Assign(const char* text, MemLabelId label) { Assign(text, text ? strlen(text) : 0, label); }
    void AssignShared(const SharedConstString& other);
    void CopyFrom(const SharedConstString& other) { AssignShared(other); }
    void Release();

    const char* c_str() const { return m_Text ? m_Text : ""; }
    size_t length() const { return m_Text ? strlen(m_Text) : 0; }
    bool empty() const { return m_Text == nullptr || m_Text[0] == 0; }
    bool Equals(const char* text, size_t length) const;
    // The label of a heap text; common strings report kMemString.
    MemLabelId GetLabel() const;
    bool SharesStorageWith(const SharedConstString& o) const { return c_str() == o.c_str(); }
    bool IsCommonString() const;
    // Handles sharing this heap text (0 for common strings).
    unsigned GetReferenceCount() const;

private:
    const char* m_Text;
};
