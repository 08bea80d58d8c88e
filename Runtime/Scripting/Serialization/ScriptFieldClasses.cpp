#include "Runtime/Scripting/Serialization/ScriptFieldClasses.h"

#include <cstring>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Serialization/TransferOptions.h"

namespace
{
ScriptFieldClasses MakeEngineRecord()
{
    const CommonScriptingClasses& t = GetCommonScriptingClasses();
    ScriptFieldClasses c;
    c.vector3 = t.vector3;
    c.vector2 = t.vector2;
    c.vector4 = t.vector4;
    c.rect = t.rect;
    c.quaternion = t.quaternion;
    c.matrix4x4 = t.matrix4x4;
    c.bounds = t.bounds;
    c.color = t.color;
    c.color32 = t.color32;
    c.layerMask = t.layerMask;
    c.animationCurve = t.animationCurve;
    c.gradient = t.gradient;
    c.rectOffset = t.rectOffset;
    // No immediate-mode GUI module is built: style fields are not serialized.
    c.guiStyle = nullptr;
    c.object = t.object;
    c.codeBehaviour = t.codeBehaviour;
    c.scriptableObject = t.scriptableObject;
    c.serializationCallbackReceiver = t.iSerializationCallbackReceiver;
    c.onBeforeSerialize = t.onBeforeSerialize;
    c.onAfterDeserialize = t.onAfterDeserialize;
    c.serializeField = t.serializeField;
    c.serializePrivateVariables = t.serializePrivateVariables;
    c.multicastDelegate = Vantix::CoreClass(Vantix::kCoreMulticastDelegate);
    c.isScriptImage = &IsScriptAssemblyImage;
    c.objectForInstanceID = &ScriptFieldObjectForInstanceID;
    c.instanceIDOfObject = &ScriptFieldInstanceIDOfObject;
    return c;
}

void RefreshAfterTableBuild(void*)
{
    RefreshScriptFieldClasses();
}

// The record keeps no memory of its own.
void NothingToRelease() {}

ScriptFieldClasses& EngineRecord()
{
    // Follows the common table: rebuilt each time the scripting manager rebuilds it.
    static ScriptFieldClasses s_Record = [] {
        ScriptFieldClasses record = MakeEngineRecord();
        Scripting::RegisterCommonClassCallbacks(&RefreshAfterTableBuild, &NothingToRelease);
        return record;
    }();
    return s_Record;
}
} // namespace

const ScriptFieldClasses* GetScriptFieldClasses()
{
    return &EngineRecord();
}

void RefreshScriptFieldClasses()
{
    EngineRecord() = MakeEngineRecord();
}

bool IsScriptAssemblyImage(Vantix::RtImage* image)
{
    if (image == nullptr || image == rt_get_corlib())
        return false;
    const char* name = rt_image_get_name(image);
    // The engine's own assemblies hold no script classes.
    return name != nullptr && std::strncmp(name, "ZavelEngine", 11) != 0;
}

RtObject* ScriptFieldObjectForInstanceID(int32_t instanceID, int32_t options)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = Object::FindByInstanceID(instanceID, (options & kLoadingThreadReferences) != 0);
    return object != nullptr ? static_cast<RtObject*>(object->GetCachedScriptingObject()) : nullptr;
}

int32_t ScriptFieldInstanceIDOfObject(RtObject* wrapper)
{
    return wrapper != nullptr ? reinterpret_cast<Vantix::EngineObjectWrapper*>(wrapper)->m_InstanceID : 0;
}
