// Messages from native plugins to game scripts: `ZavelSendMessage` queues a copy from any
// thread; the player loop delivers the queue on the main thread once per frame.
#pragma once

#include <cstdint>

#include <iterator> // dynamic_array.h uses std::distance
#include "Runtime/Core/Containers/dynamic_array.h"

extern "C" void ZavelSendMessage(const char* objectName, const char* methodName, const char* message);

// A private copy of a text; no data for an absent (or empty) text.
class PluginMessageString
{
public:
    PluginMessageString() = default;
    // length -1: up to the terminator.
    PluginMessageString(const char* text, int64_t length = -1);
    PluginMessageString(const PluginMessageString& o);
    PluginMessageString& operator=(const PluginMessageString& o);
    PluginMessageString(PluginMessageString&& o) noexcept : m_Length(o.m_Length), m_Data(o.m_Data)
    {
        o.m_Length = 0;
        o.m_Data = nullptr;
    }
    ~PluginMessageString();

    uint32_t length() const { return m_Length; }
    const char* data() const { return m_Data; }
    const char* c_str() const { return m_Data ? m_Data : ""; }

private:
    void Assign(const char* text, int64_t length);
    void Free();
    uint32_t m_Length = 0;
    char* m_Data = nullptr;
};

enum PluginMessageValueKind
{
    kPluginValueNone = 1,
    kPluginValueInt = 2,
    kPluginValueFloat = 3,
    kPluginValueString = 4,
    kPluginValueArray = 5,
};

// The argument: a small tree, copied deeply.
struct PluginMessageValue
{
    int32_t kind = kPluginValueNone;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    PluginMessageString text;
    int32_t count = 0;
    PluginMessageValue* children = nullptr; // count entries

    PluginMessageValue() = default;
    PluginMessageValue(const PluginMessageValue& o);
    PluginMessageValue& operator=(const PluginMessageValue& o);
    PluginMessageValue(PluginMessageValue&& o) noexcept;
    ~PluginMessageValue();
    // Replaces the children with count default values.
    void SetArray(int32_t count);
};

struct PluginMessage
{
    PluginMessageString objectName;
    PluginMessageString methodName;
    PluginMessageValue value;
};

// What delivery needs from the object model and the scripting bridge; filled in by them.
// Managed objects are opaque pointers here.
class PluginMessageTarget
{
public:
    virtual ~PluginMessageTarget() = default;
    // The active game object found by name or path ("/" at the start anchors at a root).
    virtual void* FindGameObject(const char* nameOrPath) = 0;
    // Calls the method on every enabled script; true when at least one has it.
    virtual bool SendMessageToScripts(void* gameObject, const char* method, void* argument) = 0;
    virtual void* BoxInt32(int32_t value) = 0;
    virtual void* BoxFloat(float value) = 0;
    virtual void* CreateString(const char* utf8, uint32_t length) = 0;
    virtual void* CreateObjectArray(int32_t length) = 0;
    virtual void SetArrayElement(void* array, int32_t index, void* element) = 0;
};

// The target used by delivery (null: every message reports its object as not found).
void SetPluginMessageTarget(PluginMessageTarget* target);

class PluginMessageQueue
{
public:
    // Main thread, once per frame.
    void Deliver();
    void Push(const PluginMessage& message);
    size_t GetPendingCount();
    // Test hook: drops every queued message.
    void Clear();

private:
    friend PluginMessageQueue& GetPluginMessageQueue();
    PluginMessageQueue();
    struct Impl;
    Impl* m_Impl;
};

PluginMessageQueue& GetPluginMessageQueue();

// Conversion of a value to a managed object; trees deeper than ten levels lose their deeper parts.
void* ConvertPluginMessageValue(PluginMessageTarget& target, const PluginMessageValue& value);
