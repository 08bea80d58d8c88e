// Internal calls of ZavelEngine.Experimental.Director.Playable: a handle wrapper whose handle is
// the director's native playable, made for the managed object and keeping it (Director/Playable.h).
#include <cstring>
#include <vector>

#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Director/Playable.h"
#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
// Strict counterpart of NativeOrNull. The accessors below use the result without a null test, so
// an empty handle has to be dealt with inside HandleToNative.
Playable* Self(RtObject* self) { return Scripting::HandleToNative<Playable>(self, Scripting::kDisposedGetRef); }
// Reads the handle straight from the managed object, kHandleOffset bytes after its start. A null
// wrapper and an emptied handle both give null, which release and disconnect take as nothing to
// do.
Playable* NativeOrNull(RtObject* wrapper)
{
    return wrapper != nullptr ? *reinterpret_cast<Playable**>(reinterpret_cast<char*>(wrapper) + Scripting::kHandleOffset) : nullptr;
}

// A native playable released by the engine (scene teardown, graph destruction) leaves its
// managed object empty rather than pointing at a freed node.
void CutManagedLink(ScriptingObjectPtr managed) { Scripting::SetHandle(managed, nullptr); }

// The class of the managed array: the managed playable base class of the caller, so that
// subclasses and the base fill the same kind of list.
ScriptingClassPtr PlayableClassOf(RtObject* self)
{
    // Climbs from the object's own class towards the root and stops at the first class matching
    // both name and namespace. For a class Mixer derived from Playable, the loop tests Mixer, then
    // returns Playable. The namespace test keeps a class that is merely called Playable elsewhere
    // from matching.
    ScriptingClassPtr klass = Scripting::GetObjectClass(self);
    for (ScriptingClassPtr k = klass; k != nullptr; k = Scripting::GetParentClass(k))
        if (std::strcmp(Scripting::GetClassName(k), "Playable") == 0 &&
            std::strcmp(Scripting::GetClassNamespace(k), "ZavelEngine.Experimental.Director") == 0)
            return k;
    // No ancestor matched, so the object's own class serves as the element type.
    return klass;
}

// A neighbour that IsRealPlayable rejects becomes null and is never dereferenced.
RtObject* ManagedOf(const Playable* p) { return IsRealPlayable(p) ? p->GetManagedObject() : nullptr; }

// Gathers the managed objects on one side of the playable in port order. Ports without a real
// playable keep their place as null, so element i belongs to port i and the size equals the port
// count. With three inputs and only the middle one connected to a real playable, the result is
// null, object, null.
std::vector<RtObject*> Neighbours(const Playable& p, bool inputs)
{
    const int count = inputs ? p.GetInputCount() : p.GetOutputCount();
    std::vector<RtObject*> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out.push_back(ManagedOf(inputs ? p.GetInput(i) : p.GetOutput(i)));
    return out;
}

RtObject* NewPlayableArray(RtObject* self, const std::vector<RtObject*>& items)
{
    // The element type is the base class found by PlayableClassOf, not the class of self, so
    // neighbours of different subclasses fit in one array.
    ScriptingArrayPtr array = Scripting::NewArray(PlayableClassOf(self), sizeof(void*), static_cast<intptr_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        Scripting::SetArrayElementRef(array, i, items[i]);
    return reinterpret_cast<RtObject*>(array);
}

void FillList(RtObject* self, RtObject* list, bool inputs)
{
    // The list is tested before the playable is looked up, so a null list is the first thing
    // reported.
    if (list == nullptr)
        Scripting::RaiseArgumentException("The results list cannot be null");
    std::vector<RtObject*> items = Neighbours(*Self(self), inputs);
    Scripting::FillCallerList(list, PlayableClassOf(self), items.data(), items.size());
}

void Playable_InstantiateEnginePlayable(RtObject* self)
{
    // The cutter is in place before the native playable exists, so the director can empty this
    // wrapper's handle when it releases the node itself. Later calls pass the same function again.
    GetDirectorManager().SetManagedLinkCutter(&CutManagedLink);
    // Links both directions: the native playable receives its managed object, and the wrapper's
    // handle receives the native pointer. Both ends have to be cut when either side goes.
    Scripting::SetHandle(self, new Playable(self));
}
void Playable_ReleaseEnginePlayable(RtObject* self)
{
    // Uses NativeOrNull and not Self, so a second release, or one after the engine has cut the
    // link, returns quietly and does not take the disposed-object path.
    Playable* p = NativeOrNull(self);
    if (p == nullptr)
        return;
    // The handle is emptied before the native release, so the wrapper never holds a pointer to a
    // playable that is being released.
    Scripting::SetHandle(self, nullptr);
    Playable::Release(p);
}
// The ID is the native address, so it tells apart only playables that exist at the same time; an
// address can come back once its memory is freed.
intptr_t Playable_GetUniqueIDInternal(RtObject* self) { return reinterpret_cast<intptr_t>(Self(self)); }
// Needs no playable and has nothing to do with the address that GetUniqueIDInternal returns.
int32_t Playable_GenerateUniqueId() { return DirectorManager::GenerateUniqueId(); }
double Playable_get_time(RtObject* self) { return Self(self)->GetTime(); }
void Playable_set_time(RtObject* self, double time) { Self(self)->SetTime(time); }
int32_t Playable_get_state(RtObject* self) { return Self(self)->GetPlayState(); }
void Playable_set_state(RtObject* self, int32_t state) { Self(self)->SetPlayState(state); }
int32_t Playable_get_inputCount(RtObject* self) { return Self(self)->GetInputCount(); }
int32_t Playable_get_outputCount(RtObject* self) { return Self(self)->GetOutputCount(); }
// ManagedOf makes the result null when the port holds no real playable.
RtObject* Playable_GetInput(RtObject* self, int32_t index) { return ManagedOf(Self(self)->GetInput(index)); }
RtObject* Playable_GetOutput(RtObject* self, int32_t index) { return ManagedOf(Self(self)->GetOutput(index)); }
RtObject* Playable_GetInputs(RtObject* self) { return NewPlayableArray(self, Neighbours(*Self(self), true)); }
RtObject* Playable_GetOutputs(RtObject* self) { return NewPlayableArray(self, Neighbours(*Self(self), false)); }
// Fills a list the caller owns, where GetInputs allocates a new array for each call.
void Playable_GetInputsInternal(RtObject* self, RtObject* list) { FillList(self, list, true); }
void Playable_GetOutputsInternal(RtObject* self, RtObject* list) { FillList(self, list, false); }
int32_t Playable_ConnectInternal(RtObject* source, RtObject* target, int32_t sourceOutputPort, int32_t targetInputPort)
{
    // Null or emptied wrappers reach Connect as null pointers and do not take the disposed-object
    // path. Connect's verdict goes back to the managed caller as a bool.
    return Scripting::BoolResult(Playable::Connect(NativeOrNull(source), NativeOrNull(target), sourceOutputPort, targetInputPort));
}
void Playable_DisconnectInternal(RtObject* target, int32_t inputPort)
{
    // A null or already released target has no inputs left to disconnect, so the call does
    // nothing.
    if (Playable* p = NativeOrNull(target))
        Playable::Disconnect(p, inputPort);
}
void Playable_ClearInputs(RtObject* self) { Playable::ClearInputs(Self(self)); }
int32_t Playable_SetInputWeightInternal(RtObject* self, int32_t index, float weight)
{
    Playable::SetInputWeight(Self(self), index, weight);
    return 1;
}
float Playable_GetInputWeightInternal(RtObject* self, int32_t index) { return Playable::GetInputWeight(Self(self), index); }
} // namespace

void RegisterPlayableBindingsInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // Rows and thunks are tied together only by this table. Thunks for instance members take the
    // managed object as their first parameter, while GenerateUniqueId takes none and
    // ConnectInternal takes both ends. A new row has to follow the shape of its managed
    // declaration.
    const Entry entries[] = {
        {"ZavelEngine.Experimental.Director.Playable::InstantiateEnginePlayable", reinterpret_cast<const void*>(&Playable_InstantiateEnginePlayable)},
        {"ZavelEngine.Experimental.Director.Playable::ReleaseEnginePlayable", reinterpret_cast<const void*>(&Playable_ReleaseEnginePlayable)},
        {"ZavelEngine.Experimental.Director.Playable::GetUniqueIDInternal", reinterpret_cast<const void*>(&Playable_GetUniqueIDInternal)},
        {"ZavelEngine.Experimental.Director.Playable::GenerateUniqueId", reinterpret_cast<const void*>(&Playable_GenerateUniqueId)},
        {"ZavelEngine.Experimental.Director.Playable::get_time", reinterpret_cast<const void*>(&Playable_get_time)},
        {"ZavelEngine.Experimental.Director.Playable::set_time", reinterpret_cast<const void*>(&Playable_set_time)},
        {"ZavelEngine.Experimental.Director.Playable::get_state", reinterpret_cast<const void*>(&Playable_get_state)},
        {"ZavelEngine.Experimental.Director.Playable::set_state", reinterpret_cast<const void*>(&Playable_set_state)},
        {"ZavelEngine.Experimental.Director.Playable::get_inputCount", reinterpret_cast<const void*>(&Playable_get_inputCount)},
        {"ZavelEngine.Experimental.Director.Playable::get_outputCount", reinterpret_cast<const void*>(&Playable_get_outputCount)},
        {"ZavelEngine.Experimental.Director.Playable::GetInput", reinterpret_cast<const void*>(&Playable_GetInput)},
        {"ZavelEngine.Experimental.Director.Playable::GetOutput", reinterpret_cast<const void*>(&Playable_GetOutput)},
        {"ZavelEngine.Experimental.Director.Playable::GetInputs", reinterpret_cast<const void*>(&Playable_GetInputs)},
        {"ZavelEngine.Experimental.Director.Playable::GetOutputs", reinterpret_cast<const void*>(&Playable_GetOutputs)},
        {"ZavelEngine.Experimental.Director.Playable::GetInputsInternal", reinterpret_cast<const void*>(&Playable_GetInputsInternal)},
        {"ZavelEngine.Experimental.Director.Playable::GetOutputsInternal", reinterpret_cast<const void*>(&Playable_GetOutputsInternal)},
        {"ZavelEngine.Experimental.Director.Playable::ConnectInternal", reinterpret_cast<const void*>(&Playable_ConnectInternal)},
        {"ZavelEngine.Experimental.Director.Playable::DisconnectInternal", reinterpret_cast<const void*>(&Playable_DisconnectInternal)},
        {"ZavelEngine.Experimental.Director.Playable::ClearInputs", reinterpret_cast<const void*>(&Playable_ClearInputs)},
        {"ZavelEngine.Experimental.Director.Playable::SetInputWeightInternal", reinterpret_cast<const void*>(&Playable_SetInputWeightInternal)},
        {"ZavelEngine.Experimental.Director.Playable::GetInputWeightInternal", reinterpret_cast<const void*>(&Playable_GetInputWeightInternal)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
