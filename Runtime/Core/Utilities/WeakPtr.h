// Weak references to objects whose lifetime another system controls. Holders share a small
// reference-counted block with the target; the target clears the block's pointer when it dies,
// so holders read null instead of a dangling pointer. The count is atomic, so holders on several
// threads may copy and drop references; reading the target while it is being destroyed still
// needs the owning system to serialise the two.
#pragma once

#include <atomic>
#include <new>

#include "Runtime/Core/Memory/MemoryManager.h"

class ThreadSharedObject
{
public:
    ThreadSharedObject() : m_RefCount(1) {}
    virtual ~ThreadSharedObject() {}
    ThreadSharedObject(const ThreadSharedObject&) = delete;
    ThreadSharedObject& operator=(const ThreadSharedObject&) = delete;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_seq_cst); }
    // The last release destroys the object and frees it under label.
    void Release(MemLabelId label)
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
        {
            this->~ThreadSharedObject();
            MemFree(this, label);
        }
    }
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

private:
    std::atomic<int> m_RefCount;
};

class WeakPtrSharedData : public ThreadSharedObject
{
public:
    explicit WeakPtrSharedData(MemLabelId label) : m_Label(label) {}
    MemLabelId GetMemoryLabel() const { return m_Label; }
    void Release() { ThreadSharedObject::Release(m_Label); }

private:
    MemLabelId m_Label;
};

template<class T>
class WeakPtr
{
public:
    class SharedData : public WeakPtrSharedData
    {
    public:
        SharedData(MemLabelId label, T* target) : WeakPtrSharedData(label), m_Target(target) {}

        // The target's own block: count 1 is the target's reference.
        static SharedData* Create(T* target, MemLabelId label)
        {
            void* memory = MemAlloc(sizeof(SharedData), alignof(SharedData), label, 0, __FILE__, __LINE__);
            return memory != nullptr ? new (memory) SharedData(label, target) : nullptr;
        }
        T* GetTarget() const { return m_Target.load(std::memory_order_acquire); }
        // The target calls this when it dies, then releases its reference.
        void ClearTarget() { m_Target.store(nullptr, std::memory_order_release); }

    private:
        std::atomic<T*> m_Target;
    };

    WeakPtr() : m_Data(nullptr) {}
    explicit WeakPtr(SharedData* data) : m_Data(data)
    {
        if (m_Data != nullptr)
            m_Data->AddRef();
    }
    WeakPtr(const WeakPtr& o) : WeakPtr(o.m_Data) {}
    WeakPtr(WeakPtr&& o) noexcept : m_Data(o.m_Data) { o.m_Data = nullptr; }
    ~WeakPtr() { Reset(); }
    WeakPtr& operator=(const WeakPtr& o)
    {
        if (o.m_Data != nullptr)
            o.m_Data->AddRef();
        Reset();
        m_Data = o.m_Data;
        return *this;
    }
    WeakPtr& operator=(WeakPtr&& o) noexcept
    {
        if (this != &o)
        {
            Reset();
            m_Data = o.m_Data;
            o.m_Data = nullptr;
        }
        return *this;
    }

    T* Get() const { return m_Data != nullptr ? m_Data->GetTarget() : nullptr; }
    void Reset()
    {
        if (m_Data != nullptr)
            m_Data->Release();
        m_Data = nullptr;
    }
    SharedData* GetSharedData() const { return m_Data; }

private:
    SharedData* m_Data;
};
