// Asset user lists: which objects use which assets, in both directions, so that an asset that
// changes or goes away can tell its users and either side can drop a link in constant time. A
// list links to other lists (both sides keep an entry pointing at the other's entry) or to nodes
// (a node sits in at most one list and knows its entry). Entries are unordered; every back index
// is right after every operation. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Object;
struct NativeMessage;
class UserList;

class UserNode
{
public:
    explicit UserNode(Object* owner) : m_Owner(owner) {}
    ~UserNode() { Unlink(); }
    UserNode(const UserNode&) = delete;
    UserNode& operator=(const UserNode&) = delete;

    void Unlink();
    bool IsLinked() const { return m_List != nullptr; }
    UserList* GetList() const { return m_List; }
    int GetIndex() const { return m_Index; }
    Object* GetOwner() const { return m_Owner; }

private:
    friend class UserList;
    Object* m_Owner;
    UserList* m_List = nullptr;
    int32_t m_Index = -1;
};

class UserList
{
public:
    explicit UserList(Object* owner) : m_Owner(owner) {}
    ~UserList() { Clear(); }
    UserList(const UserList&) = delete;
    UserList& operator=(const UserList&) = delete;

    // Links two lists to each other.
    void AddUser(UserList& other);
    // Moves the node here (unlinking it from its old list first).
    void LinkNode(UserNode& node);
    // Swaps the last entry into i and fixes that entry's partner.
    void RemoveEntry(int index);
    // Unlinks every node and every partner list's back entry.
    void Clear();
    // From the last entry to the first; users may unlink themselves or others meanwhile.
    void SendMessageToUsers(const NativeMessage& message);
    void Reserve(size_t n);

    size_t GetSize() const { return m_Entries.size(); }
    Object* GetOwner() const { return m_Owner; }
    // The partner's owner (list or node) of entry i.
    Object* GetUserOwner(int index) const;

private:
    struct Entry
    {
        void* partner;  // UserList* when index >= 0, UserNode* when index == -1
        int32_t index;  // the partner list's entry pointing back here, or -1 for a node
    };
    void Append(const Entry& e);

    Object* m_Owner;
    std::vector<Entry> m_Entries;
};
