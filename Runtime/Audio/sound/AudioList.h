// Intrusive doubly-linked lists: each member carries its own node, so linking and unlinking
// allocate nothing and a member is in one list of a node at most once.
#pragma once

#include <cstddef>

template<class T>
class AudioListNode
{
public:
    AudioListNode() = default;
    explicit AudioListNode(T* owner) : m_Owner(owner) {}
    ~AudioListNode() { RemoveFromList(); }
    AudioListNode(const AudioListNode&) = delete;
    AudioListNode& operator=(const AudioListNode&) = delete;

    void SetOwner(T* owner) { m_Owner = owner; }
    T* GetOwner() const { return m_Owner; }
    bool IsInList() const { return m_Prev != nullptr; }
    void RemoveFromList()
    {
        if (m_Prev == nullptr)
            return;
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = m_Next = nullptr;
    }
    AudioListNode* GetNext() const { return m_Next; }
    AudioListNode* GetPrev() const { return m_Prev; }

private:
    template<class> friend class AudioList;
    AudioListNode* m_Prev = nullptr;
    AudioListNode* m_Next = nullptr;
    T* m_Owner = nullptr;
};

template<class T>
class AudioList
{
public:
    typedef AudioListNode<T> Node;
    AudioList() { m_Root.m_Prev = m_Root.m_Next = &m_Root; }
    ~AudioList() { Clear(); }
    AudioList(const AudioList&) = delete;
    AudioList& operator=(const AudioList&) = delete;

    bool empty() const { return m_Root.m_Next == &m_Root; }
    size_t size() const
    {
        size_t n = 0;
        for (const Node* i = m_Root.m_Next; i != &m_Root; i = i->m_Next)
            ++n;
        return n;
    }
    // Unlinks the node first, so a member moves between lists in one call.
    void push_back(Node& node)
    {
        node.RemoveFromList();
        node.m_Prev = m_Root.m_Prev;
        node.m_Next = &m_Root;
        m_Root.m_Prev->m_Next = &node;
        m_Root.m_Prev = &node;
    }
    Node* first() const { return empty() ? nullptr : m_Root.m_Next; }
    // The member after node, or null at the end.
    Node* next(const Node* node) const { return node->m_Next == &m_Root ? nullptr : node->m_Next; }
    void Clear()
    {
        while (!empty())
            m_Root.m_Next->RemoveFromList();
    }
    // Walks members; the next member is read before fn runs, so fn may unlink the current one.
    template<class F> void ForEach(F fn)
    {
        for (Node* i = first(); i != nullptr;)
        {
            Node* n = next(i);
            fn(i->GetOwner());
            i = n;
        }
    }

private:
    Node m_Root;
};
