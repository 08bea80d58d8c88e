// The managed classes the script-field serializer recognises by identity, and the runtime
// services it needs from the rest of the scripting bridge. The engine's record is made from the
// common scripting classes table; tests pass records of their own classes.
#pragma once

#include <cstdint>

struct RtObject;
namespace Vantix
{
struct RtClass;
struct RtMethod;
struct RtImage;
}

struct ScriptFieldClasses
{
    // Engine value types, by ScriptFieldKind order of the chooser.
    Vantix::RtClass* vector3 = nullptr;
    Vantix::RtClass* vector2 = nullptr;
    Vantix::RtClass* vector4 = nullptr;
    Vantix::RtClass* rect = nullptr;
    Vantix::RtClass* quaternion = nullptr;
    Vantix::RtClass* matrix4x4 = nullptr;
    Vantix::RtClass* bounds = nullptr;
    Vantix::RtClass* color = nullptr;
    Vantix::RtClass* color32 = nullptr;
    Vantix::RtClass* layerMask = nullptr;
    // Engine classes whose managed object points at a native one in its first field.
    Vantix::RtClass* animationCurve = nullptr;
    Vantix::RtClass* gradient = nullptr;
    Vantix::RtClass* rectOffset = nullptr;
    // The immediate-mode GUI module's style class; null while that module is absent.
    Vantix::RtClass* guiStyle = nullptr;
    // Script base classes and serialization attributes.
    Vantix::RtClass* object = nullptr;
    Vantix::RtClass* codeBehaviour = nullptr;
    Vantix::RtClass* scriptableObject = nullptr;
    Vantix::RtClass* serializationCallbackReceiver = nullptr;
    Vantix::RtMethod* onBeforeSerialize = nullptr;
    Vantix::RtMethod* onAfterDeserialize = nullptr;
    Vantix::RtClass* serializeField = nullptr;
    Vantix::RtClass* serializePrivateVariables = nullptr;
    Vantix::RtClass* multicastDelegate = nullptr;

    // Whether an image holds script assemblies (a class of it may be serialized inline).
    bool (*isScriptImage)(Vantix::RtImage* image) = nullptr;
    // The managed wrapper for an instance id under the transfer's option flags (0 gives null).
    RtObject* (*objectForInstanceID)(int32_t instanceID, int32_t options) = nullptr;
    // The instance id a wrapper holds (0 for null).
    int32_t (*instanceIDOfObject)(RtObject* wrapper) = nullptr;
    // Instance id of the script asset of a class, for the depth report (0 when none).
    int32_t (*scriptInstanceIDOfClass)(Vantix::RtClass* klass) = nullptr;
};

// What the immediate-mode GUI module lends the serializer for style fields: its managed style
// class and the copies between its native style record and the serialized form. Installed by
// the module when it starts, cleared when it stops; style fields are not serialized without it.
struct ScriptGUIStyleForm;
struct ScriptGUIStyleHooks
{
    Vantix::RtClass* (*styleClass)() = nullptr;
    void (*toForm)(const void* nativeStyle, ScriptGUIStyleForm& form) = nullptr;
    void (*fromForm)(const ScriptGUIStyleForm& form, void* nativeStyle) = nullptr;
};
// Installs the hooks and rebuilds the engine's record.
void SetScriptGUIStyleHooks(const ScriptGUIStyleHooks& hooks);
const ScriptGUIStyleHooks& GetScriptGUIStyleHooks();

// The engine's record. The pointer stays valid; its entries follow the common table.
const ScriptFieldClasses* GetScriptFieldClasses();
// Rebuilds the engine's record (after the script assemblies changed, and in tests).
void RefreshScriptFieldClasses();

// The defaults of the services, for records made by hand.
bool IsScriptAssemblyImage(Vantix::RtImage* image);
RtObject* ScriptFieldObjectForInstanceID(int32_t instanceID, int32_t options);
int32_t ScriptFieldInstanceIDOfObject(RtObject* wrapper);
