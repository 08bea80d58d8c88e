// The engine's view of the immediate-mode GUI module (GetIMGUI): seven slots, no destructor slot.
// Registered at start-up, null when the module is absent. Main thread.
#pragma once

#include <cstdint>

#include "Runtime/Scripting/ScriptingTypes.h"

struct BehaviourListNode;
struct ControlIdList;

class IIMGUI
{
public:
    // Runs one behaviour's "OnGUI" for a display; true when the event ended as used.
    virtual bool DoOnGUI(int displayIndex, ControlIdList& idList, int layoutFlag, int skinMode, ScriptingMethod onGUI,
                         ScriptingObjectPtr instance, int instanceID) = 0;
    // Unlinks the node from any list and appends it to the listeners.
    virtual void AddGUIListener(BehaviourListNode& node) = 0;
    // The managed class "GUIStyle" (serialized as the native style record).
    virtual ScriptingClassPtr GetGUIStyleClass() = 0;
    virtual void Reserved3() {}
    virtual void Reserved4() {}
    virtual bool Reserved5() { return false; }
    // The display mask of a script class (bit d: "OnGUI" runs for display d).
    virtual int32_t GetGUITargetDisplays(ScriptingClassPtr scriptClass) = 0;

protected:
    ~IIMGUI() = default;
};
