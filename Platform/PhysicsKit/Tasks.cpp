/*
 * Counts the references that hold a task back and submits it when the last one goes, either to a
 * dispatcher or by running it inline on the calling thread.
 */
#include "Platform/PhysicsKit/PhysicsKit.h"

namespace PhysicsKit
{
void LightCpuTask::SetContinuation(TaskManager* manager, BaseTask* continuation)
{
    (void)continuation;
    m_TaskManager = manager;
    // Overwrites the count, so references added before this call are lost.
    m_RefCount.store(1);
}

void LightCpuTask::AddReference() { m_RefCount.fetch_add(1); }

void LightCpuTask::RemoveReference()
{
    // fetch_sub returns the old value, so just the call that takes 1 to 0 submits.
    if (m_RefCount.fetch_sub(1) == 1 && m_TaskManager)
        m_TaskManager->Submit(*this);
}

int LightCpuTask::GetReference() const { return m_RefCount.load(); }

void LightCpuTask::Release() {}

void TaskManager::Submit(BaseTask& task)
{
    if (m_Dispatcher)
        m_Dispatcher->SubmitTask(task);
    else
    {
        task.Run();
        task.Release();
    }
}

void TaskManager::DecrementReference(LightCpuTask& task) { task.RemoveReference(); }
void TaskManager::IncrementReference(LightCpuTask& task) { task.AddReference(); }
int TaskManager::Reference(const LightCpuTask& task) const { return task.GetReference(); }

size_t ContactPair::ExtractContacts(ContactPoint* out, size_t capacity) const
{
    size_t n = points.size() < capacity ? points.size() : capacity;
    for (size_t i = 0; i < n; ++i)
        out[i] = points[i];
    return n;
}
}
