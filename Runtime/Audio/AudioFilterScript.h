// What an audio filter needs of the script behaviour that owns it. Light on purpose: the
// scripting bridge's behaviour class implements it.
#pragma once

namespace Vantix { struct RtMethod; }
class AudioCustomFilter;

class AudioFilterScript
{
public:
    virtual ~AudioFilterScript() = default;
    virtual bool IsEnabled() const = 0;
    // The behaviour's managed object and its cached filter method (data array, channel count).
    virtual void* GetScriptObject() = 0; // a managed object
    virtual Vantix::RtMethod* GetFilterMethod() = 0;
    virtual int GetInstanceID() const = 0;
    // The behaviour's filter: with create, made on demand when the script has a filter method
    // and its object is active; else only an existing one (or null).
    virtual AudioCustomFilter* GetCustomFilter(bool create) = 0;
};
