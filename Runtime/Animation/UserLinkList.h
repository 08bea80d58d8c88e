// Two-way links between an object and the objects that use it: each side keeps a list of the
// other sides' lists, so either side can clear the links and the other forgets them too.
// Main thread only.
#pragma once

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/NativeMessages.h"

class Object;

class UserLinkList
{
public:
    explicit UserLinkList(Object* owner) : m_Owner(owner), m_Links(kMemDynamicArray) {}
    ~UserLinkList() { Clear(); }
    UserLinkList(const UserLinkList&) = delete;
    UserLinkList& operator=(const UserLinkList&) = delete;

    // Links both ways; linking twice keeps one link.
    void AddLink(UserLinkList& other);
    // Removes every link and the peers' back-links, and frees the link array.
    void Clear();
    void Reserve(size_t count) { m_Links.reserve(count); }
    // Sends the message (empty data) to the owner of every linked list, last link first.
    void SendMessageToLinks(const NativeMessage& message);

    Object* GetOwner() const { return m_Owner; }
    size_t GetLinkCount() const { return m_Links.size(); }

private:
    void RemoveBackLink(UserLinkList* peer);

    Object* m_Owner;
    dynamic_array<UserLinkList*> m_Links;
};

// Sends a native message to one object's own handler, when its class has one.
void SendMessageToObject(Object& receiver, const NativeMessage& message);
