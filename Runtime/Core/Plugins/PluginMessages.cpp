/*
 * Carries messages from plugin code to scripts. ZavelSendMessage copies its strings into a message
 * and pushes it on one process-wide queue, which a lock protects; Deliver takes the whole queue,
 * converts each value through the installed target and sends it to the named object. Messages
 * pushed by the delivering thread during that pass join the running batch instead of the queue.
 * Install a target before calling Deliver: without one, each message is reported as not found and
 * dropped.
 */
#include "Runtime/Core/Plugins/PluginMessages.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Mutex.h"

// [SECTION] Strings and values
PluginMessageString::PluginMessageString(const char* text, int64_t length) { Assign(text, length); }
PluginMessageString::PluginMessageString(const PluginMessageString& o) { Assign(o.m_Data, o.m_Length); }
PluginMessageString::~PluginMessageString() { Free(); }

PluginMessageString& PluginMessageString::operator=(const PluginMessageString& o)
{
    // Without this test, assigning a string to itself would free the text before copying it.
    if (this != &o)
    {
        Free();
        Assign(o.m_Data, o.m_Length);
    }
    return *this;
}

// Overwrites m_Data without freeing it, so it may run only on a new string or after Free.
void PluginMessageString::Assign(const char* text, int64_t length)
{
    m_Length = 0;
    m_Data = nullptr;
    if (!text)
        return;
    // A negative length means that the text ends at its first zero byte; otherwise exactly that
    // many bytes are copied, zeros included.
    size_t n = length < 0 ? strlen(text) : static_cast<size_t>(length);
    // The length is kept in 32 bits. Text too long for that leaves the string empty rather than
    // cut short.
    if (n == 0 || n > UINT32_MAX - 1)
        return;
    m_Data = static_cast<char*>(MemAlloc(n + 1, 16, kMemString, 0, "", __LINE__));
    memcpy(m_Data, text, n);
    // The terminator is not counted: "abc" takes four bytes and has length 3.
    m_Data[n] = 0;
    m_Length = static_cast<uint32_t>(n);
}

void PluginMessageString::Free()
{
    if (m_Data)
        MemFree(m_Data, kMemString);
    m_Data = nullptr;
    m_Length = 0;
}

// The assignment releases the old children through SetArray(0), so count must be 0 and children
// null before it runs.
PluginMessageValue::PluginMessageValue(const PluginMessageValue& o) { *this = o; }

PluginMessageValue::PluginMessageValue(PluginMessageValue&& o) noexcept
    : kind(o.kind), intValue(o.intValue), floatValue(o.floatValue), text(static_cast<PluginMessageString&&>(o.text)),
      count(o.count), children(o.children)
{
    // The children now belong to the new value; if the source kept them, both destructors would
    // free the same block.
    o.count = 0;
    o.children = nullptr;
}

PluginMessageValue::~PluginMessageValue() { SetArray(0); }

void PluginMessageValue::SetArray(int32_t n)
{
    // The children were built by placement new in MemAlloc memory, so their destructors are called
    // by hand. Each one releases its own children the same way, which frees the whole tree.
    for (int32_t i = 0; i < count; ++i)
        children[i].~PluginMessageValue();
    if (children)
        MemFree(children, kMemString);
    // Reset before the early return, so that a value emptied with SetArray(0) does not keep a
    // pointer to freed memory.
    children = nullptr;
    count = 0;
    if (n <= 0)
        return;
    children = static_cast<PluginMessageValue*>(MemAlloc(sizeof(PluginMessageValue) * static_cast<size_t>(n), 16, kMemString, 0, "", __LINE__));
    for (int32_t i = 0; i < n; ++i)
        new (&children[i]) PluginMessageValue();
    count = n;
}

PluginMessageValue& PluginMessageValue::operator=(const PluginMessageValue& o)
{
    if (this == &o)
        return *this;
    // o may sit inside this tree (v = v.children[0]): copy everything from it before the old
    // children are freed.
    kind = o.kind;
    intValue = o.intValue;
    floatValue = o.floatValue;
    text = o.text;
    const int32_t n = o.count > 0 && o.children ? o.count : 0;
    PluginMessageValue* copied = nullptr;
    if (n > 0)
    {
        copied = static_cast<PluginMessageValue*>(MemAlloc(sizeof(PluginMessageValue) * static_cast<size_t>(n), 16, kMemString, 0, "", __LINE__));
        // The copy constructor copies each child's own children in turn, so the two trees share
        // nothing.
        for (int32_t i = 0; i < n; ++i)
            new (&copied[i]) PluginMessageValue(o.children[i]);
    }
    // From here on o may already be destroyed, which is why its count was saved in n.
    SetArray(0);
    children = copied;
    count = n;
    return *this;
}

// [SECTION] Conversion
static void* ConvertValue(PluginMessageTarget& target, const PluginMessageValue& value, int depth)
{
    // Deeper trees lose their deeper parts rather than recurse without bound.
    if (depth > 10)
        return nullptr;
    switch (value.kind)
    {
        case kPluginValueInt: return target.BoxInt32(value.intValue);
        case kPluginValueFloat: return target.BoxFloat(value.floatValue);
        case kPluginValueString: return target.CreateString(value.text.c_str(), value.text.length());
        case kPluginValueArray:
        {
            int32_t n = value.count > 0 && value.children ? value.count : 0;
            void* array = target.CreateObjectArray(n);
            // When the target returns no array the loop does not run and the result is null. An
            // empty array value still asks for an array of length 0.
            for (int32_t j = 0; j < n && array; ++j)
                target.SetArrayElement(array, j, ConvertValue(target, value.children[j], depth + 1));
            return array;
        }
        default: return nullptr;
    }
}

void* ConvertPluginMessageValue(PluginMessageTarget& target, const PluginMessageValue& value)
{
    // The top value counts as level 1, so ten levels are converted and an array element at level
    // 11 becomes null.
    return ConvertValue(target, value, 1);
}

// [SECTION] Queue
namespace
{
std::atomic<PluginMessageTarget*> s_Target{nullptr};
// The list being delivered by this thread: a message sent from a script during delivery on
// the delivering thread joins it and is delivered in the same pass.
thread_local dynamic_array<PluginMessage>* t_Delivering = nullptr;
}

struct PluginMessageQueue::Impl
{
    Mutex lock;
    dynamic_array<PluginMessage> messages{kMemString};
};

// The pointer is stored without taking ownership, so the target must stay alive while a Deliver
// call can still use it.
void SetPluginMessageTarget(PluginMessageTarget* target) { s_Target.store(target); }

PluginMessageQueue::PluginMessageQueue() : m_Impl(new Impl()) {}

PluginMessageQueue& GetPluginMessageQueue()
{
    // Thread-safe creation on first use by either side; lives until the process ends.
    static PluginMessageQueue* s_Queue = new PluginMessageQueue();
    return *s_Queue;
}

void PluginMessageQueue::Push(const PluginMessage& message)
{
    // t_Delivering is separate for each thread, so this path needs no lock, and other threads
    // still go through the queue.
    if (t_Delivering)
    {
        t_Delivering->push_back(message);
        return;
    }
    Mutex::AutoLock lock(m_Impl->lock);
    m_Impl->messages.push_back(message);
}

size_t PluginMessageQueue::GetPendingCount()
{
    // Messages already taken by a running Deliver are no longer counted here.
    Mutex::AutoLock lock(m_Impl->lock);
    return m_Impl->messages.size();
}

void PluginMessageQueue::Clear()
{
    Mutex::AutoLock lock(m_Impl->lock);
    m_Impl->messages.clear();
}

void PluginMessageQueue::Deliver()
{
    // Take the queue out first: scripts run without the lock held, so a plugin thread that
    // sends meanwhile is never blocked behind script code.
    dynamic_array<PluginMessage> batch(kMemString);
    {
        Mutex::AutoLock lock(m_Impl->lock);
        batch = static_cast<dynamic_array<PluginMessage>&&>(m_Impl->messages);
        // A new array puts the queue in a known empty state, whatever the move left behind.
        m_Impl->messages = dynamic_array<PluginMessage>(kMemString);
    }
    if (batch.empty())
        return;
    // A script may call Deliver again during delivery. The inner call then has its own batch, and
    // the outer one is put back when it ends.
    dynamic_array<PluginMessage>* outer = t_Delivering;
    t_Delivering = &batch;
    // Read once, so the whole batch goes to the same target even if another is installed
    // meanwhile.
    PluginMessageTarget* target = s_Target.load();
    // The batch may grow during a script call: read by index each time.
    for (size_t i = 0; i < batch.size(); ++i)
    {
        // Without a target the object is null too, so the code after the check can use target
        // freely.
        void* go = target ? target->FindGameObject(batch[i].objectName.c_str()) : nullptr;
        if (!go)
        {
            PrintfConsole("SendMessage: object %s not found!\n", batch[i].objectName.c_str());
            // The message is dropped, not kept for a later pass.
            continue;
        }
        void* argument = ConvertPluginMessageValue(*target, batch[i].value);
        if (!target->SendMessageToScripts(go, batch[i].methodName.c_str(), argument))
        {
            PrintfConsole("SendMessage: object %s does not have receiver for function %s!\n",
                          batch[i].objectName.c_str(), batch[i].methodName.c_str());
        }
    }
    // The batch is a local variable, so the pointer must leave it before the function returns.
    // After the outermost call it is null and Push uses the queue again.
    t_Delivering = outer;
    while (!batch.empty())
        batch.pop_back();
}

extern "C" void ZavelSendMessage(const char* objectName, const char* methodName, const char* message)
{
    // The strings are copied into the message, so the caller may reuse its buffers after the call.
    // Null strings become empty ones.
    PluginMessage m;
    m.objectName = PluginMessageString(objectName);
    m.methodName = PluginMessageString(methodName);
    m.value.kind = kPluginValueString;
    m.value.text = PluginMessageString(message);
    // For a string value ConvertValue reads only the text, so these two numbers do not reach the
    // script.
    m.value.intValue = -1;
    m.value.floatValue = -1.0f;
    GetPluginMessageQueue().Push(m);
}
