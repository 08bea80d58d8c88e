#include "Runtime/Scripting/Serialization/ScriptFieldClasses.h"

#include <cstring>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Serialization/TransferOptions.h"

namespace
{
int32_t ScriptInstanceIDOfClass(Vantix::RtClass* klass)
{
    ScriptingManager* manager = GetScriptingManagerPtr();
    CodeScript* script = manager != nullptr ? manager->FindScriptByClass(klass) : nullptr;
    return script != nullptr ? script->GetInstanceID() : 0;
}

ScriptGUIStyleHooks s_GUIStyleHooks;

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
    // Style fields need the immediate-mode GUI module: without it they are not serialized.
    const ScriptGUIStyleHooks& gui = GetScriptGUIStyleHooks();
    c.guiStyle = gui.styleClass != nullptr && gui.toForm != nullptr && gui.fromForm != nullptr ? gui.styleClass() : nullptr;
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
    c.scriptInstanceIDOfClass = &ScriptInstanceIDOfClass;
    return c;
}

void RefreshAfterTableBuild(void*)
{
    RefreshScriptFieldClasses();
}

// The record keeps no memory of its own.
void NothingToRelease() {}

bool s_RecordBuilt = false;

ScriptFieldClasses& EngineRecord()
{
    // Follows the common table: rebuilt each time the scripting manager rebuilds it.
    static ScriptFieldClasses s_Record = [] {
        s_RecordBuilt = true;
        ScriptFieldClasses record = MakeEngineRecord();
        Scripting::RegisterCommonClassCallbacks(&RefreshAfterTableBuild, &NothingToRelease);
        return record;
    }();
    return s_Record;
}
} // namespace

void SetScriptGUIStyleHooks(const ScriptGUIStyleHooks& hooks)
{
    s_GUIStyleHooks = hooks;
    // A record not built yet takes the hooks when it is; building it here would read the common
    // class table before the engine's classes are registered.
    if (s_RecordBuilt)
        RefreshScriptFieldClasses();
}

const ScriptGUIStyleHooks& GetScriptGUIStyleHooks() { return s_GUIStyleHooks; }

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
    // The scripting manager's assemblies once it has loaded them.
    CodeManager* manager = GetCodeManagerPtr();
    if (manager != nullptr && !manager->GetImages().empty())
    {
        for (ScriptingImagePtr loaded : manager->GetImages())
            if (loaded == image)
                return true;
        return false;
    }
    // Before that (tools, tests): every image but the engine's own assemblies.
    const char* name = rt_image_get_name(image);
    return name != nullptr && std::strncmp(name, "ZavelEngine", 11) != 0;
}

RtObject* ScriptFieldObjectForInstanceID(int32_t instanceID, int32_t options)
{
    return GetScriptingObjectForTransfer(instanceID, options);
}

int32_t ScriptFieldInstanceIDOfObject(RtObject* wrapper)
{
    return wrapper != nullptr ? Scripting::GetInstanceIDFromWrapper(wrapper) : 0;
}
