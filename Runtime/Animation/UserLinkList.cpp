/*
 * Keeps mutual links between lists and passes messages across them to the lists' owners. AddLink
 * writes both sides, Clear uses RemoveBackLink to undo both, and SendMessageToLinks hands each
 * owner to SendMessageToObject.
 */
#include "Runtime/Animation/UserLinkList.h"

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/MessageHandler.h"

void UserLinkList::AddLink(UserLinkList& other)
{
    for (UserLinkList* l : m_Links)
        if (l == &other)
            return;
    m_Links.push_back(&other);
    other.m_Links.push_back(this);
}

void UserLinkList::RemoveBackLink(UserLinkList* peer)
{
    for (size_t i = 0; i < m_Links.size(); ++i)
        if (m_Links[i] == peer)
        {
            // The last link fills the gap, so a removal doesn't keep the order of the links.
            m_Links[i] = m_Links.back();
            m_Links.resize_uninitialized(m_Links.size() - 1);
            return;
        }
}

void UserLinkList::Clear()
{
    for (UserLinkList* peer : m_Links)
        peer->RemoveBackLink(this);
    m_Links.clear_dealloc();
}

void UserLinkList::SendMessageToLinks(const NativeMessage& message)
{
    // A receiver may unlink itself while handling the message: walk by index from the end.
    for (size_t i = m_Links.size(); i > 0; --i)
    {
        // Handlers can shrink the list: if three links drop to one while i is 3, i = 2 is skipped
        // and i = 1 is still sent.
        if (i > m_Links.size())
            continue;
        if (Object* owner = m_Links[i - 1]->GetOwner())
            SendMessageToObject(*owner, message);
    }
}

void SendMessageToObject(Object& receiver, const NativeMessage& message)
{
    MessageHandler& h = GetMessageHandler();
    if (!h.IsFinalized())
        return;
    const int classID = receiver.GetDynamicClassID();
    if (h.HasHandler(classID, message.id))
    {
        MessageData data;
        h.HandleMessage(classID, &receiver, message.id, data);
    }
}
