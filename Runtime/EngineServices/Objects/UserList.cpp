/*
 * Keeps two-way links between asset user lists and sends messages along them. A link is stored at
 * both ends, each end knowing the other's entry index, so RemoveEntry can move the last entry into
 * a gap and correct the one back index that changed. RemoveEntry repairs only the moved entry's
 * partner; Unlink and Clear deal with the other end of the removed link themselves.
 * SendMessageToUsers walks the same entries to reach the owner behind each link.
 */
#include "Runtime/EngineServices/Objects/UserList.h"

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"

void UserList::Append(const Entry& e)
{
    if (m_Entries.size() == m_Entries.capacity())
        m_Entries.reserve(m_Entries.empty() ? 1 : m_Entries.capacity() * 2);
    m_Entries.push_back(e);
}

void UserList::Reserve(size_t n) { m_Entries.reserve(n); }

void UserList::AddUser(UserList& other)
{
    // Both sizes are read before the appends, because they are the indices the new entries will
    // get: lists of 2 and 5 entries store index 5 here and index 2 there.
    int32_t mine = (int32_t)m_Entries.size();
    int32_t theirs = (int32_t)other.m_Entries.size();
    if (&other == this)
    {
        // A list that uses itself: both entries point at each other.
        Append(Entry{this, mine + 1});
        Append(Entry{this, mine});
        return;
    }
    Append(Entry{&other, theirs});
    other.Append(Entry{this, mine});
}

void UserList::LinkNode(UserNode& node)
{
    node.Unlink();
    node.m_List = this;
    node.m_Index = (int32_t)m_Entries.size();
    Append(Entry{&node, -1});
}

void UserNode::Unlink()
{
    if (m_List == nullptr)
        return;
    UserList* list = m_List;
    int index = m_Index;
    // The node forgets its list first; RemoveEntry needs only the index and does not touch the
    // removed entry's partner.
    m_List = nullptr;
    m_Index = -1;
    list->RemoveEntry(index);
}

void UserList::RemoveEntry(int i)
{
    if (i < 0 || (size_t)i >= m_Entries.size())
        return;
    int last = (int)m_Entries.size() - 1;
    if (i != last)
    {
        Entry moved = m_Entries[(size_t)last];
        m_Entries[(size_t)i] = moved;
        if (moved.index == -1)
            static_cast<UserNode*>(moved.partner)->m_Index = i;
        else
            static_cast<UserList*>(moved.partner)->m_Entries[(size_t)moved.index].index = i;
    }
    m_Entries.pop_back();
}

void UserList::Clear()
{
    while (!m_Entries.empty())
    {
        Entry e = m_Entries.back();
        int i = (int)m_Entries.size() - 1;
        if (e.index == -1)
        {
            UserNode* node = static_cast<UserNode*>(e.partner);
            node->m_List = nullptr;
            node->m_Index = -1;
            m_Entries.pop_back();
        }
        else
        {
            UserList* partner = static_cast<UserList*>(e.partner);
            // The partner's back entry goes first; it may be in this list (a self link).
            partner->RemoveEntry(e.index);
            // For a self link at entries 3 and 4, the call above moves entry 4 into 3, which
            // leaves one entry pointing at itself; i is then past the end, and the next pass drops
            // that last one.
            if ((size_t)i < m_Entries.size())
                RemoveEntry(i);
        }
    }
    std::vector<Entry>().swap(m_Entries);
}

Object* UserList::GetUserOwner(int index) const
{
    const Entry& e = m_Entries[(size_t)index];
    return e.index == -1 ? static_cast<UserNode*>(e.partner)->GetOwner() : static_cast<UserList*>(e.partner)->GetOwner();
}

void UserList::SendMessageToUsers(const NativeMessage& message)
{
    MessageHandler& h = GetMessageHandler();
    for (int i = (int)m_Entries.size() - 1; i >= 0; --i)
    {
        if ((size_t)i >= m_Entries.size())
        {
            i = (int)m_Entries.size(); // users unlinked meanwhile: go on from the current end
            continue;
        }
        Object* receiver = GetUserOwner(i);
        if (receiver == nullptr || !h.IsFinalized())
            continue;
        int classID = receiver->GetDynamicClassID();
        if (h.HasHandler(classID, message.id))
        {
            MessageData data;
            h.HandleMessage(classID, receiver, message.id, data);
        }
    }
}
