// Reference remapping of script fields: every engine-object reference a script object holds is
// shown to the remap functor under the fields' meta flags and, when the pass writes back, replaced.
#include "Runtime/Scripting/Serialization/ScriptFieldShuttle.h"
#include "Runtime/Serialization/PPtrRemapTransfer.h"

using namespace ScriptFields;

namespace
{
PPtrRemapTransfer& Remapper(SerializationCommandContext& context)
{
    return *static_cast<PPtrRemapTransfer*>(context.transfer);
}

class ScopedMetaFlags
{
public:
    ScopedMetaFlags(PPtrRemapTransfer& transfer, uint32_t flags) : m_Transfer(transfer), m_Pushed(flags != 0)
    {
        if (m_Pushed)
            m_Transfer.PushMetaFlag(flags);
    }
    ~ScopedMetaFlags()
    {
        if (m_Pushed)
            m_Transfer.PopMetaFlag();
    }

private:
    PPtrRemapTransfer& m_Transfer;
    bool m_Pushed;
};

int32_t InstanceIDOf(const ScriptFieldClasses& classes, RtObject* wrapper)
{
    return wrapper != nullptr && classes.instanceIDOfObject != nullptr ? classes.instanceIDOfObject(wrapper) : 0;
}

// The functor sees the id under the current flags; the result counts only when writing back.
int32_t Remap(PPtrRemapTransfer& transfer, int32_t instanceID)
{
    PPtrIDs ids;
    transfer.BeginPPtr(instanceID, ids);
    return instanceID;
}

void RemapExecObjectReference(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    PPtrRemapTransfer& transfer = Remapper(context);
    RtObject*& field = ReferenceAt(FieldAddress(args, context));
    int32_t instanceID = InstanceIDOf(*args.classes, field);
    {
        ScopedMetaFlags flags(transfer, args.metaFlags);
        instanceID = Remap(transfer, instanceID);
    }
    // Stored also without write-back: a reference whose object is gone becomes null.
    field = ObjectForTransfer(*args.classes, instanceID, transfer.GetFlags(), args.valueClass);
}

// Ids out through the shuttle, remapped under the flags entered once, back into the same array.
void RemapExecObjectReferenceArray(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    typedef ElementShuttle<kScriptFieldObjectReference> Shuttle;
    PPtrRemapTransfer& transfer = Remapper(context);
    ArraySlot& slot = *context.arraySlot;
    Shuttle::Buffer ids = Shuttle::MakeBuffer();
    Shuttle::ToNative(slot, ids, *args.classes);
    {
        ScopedMetaFlags flags(transfer, args.metaFlags);
        for (int32_t& id : ids)
            id = Remap(transfer, id);
    }
    Shuttle::ToManaged(ids, slot, args.valueClass, *args.classes, transfer.GetFlags());
}

// A style's nine references: the eight state backgrounds in state order, then the font.
void RemapStyle(PPtrRemapTransfer& transfer, ScriptGUIStyleForm& form)
{
    for (ScriptStyleStateForm& state : form.states)
    {
        const int32_t id = Remap(transfer, state.background.instanceID);
        if (transfer.IsWritingBack())
            state.background.instanceID = id;
    }
    const int32_t font = Remap(transfer, form.font.instanceID);
    if (transfer.IsWritingBack())
        form.font.instanceID = font;
}

void RemapExecGUIStyle(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    PPtrRemapTransfer& transfer = Remapper(context);
    RtObject*& field = ReferenceAt(FieldAddress(args, context));
    if (field == nullptr)
        field = NewObjectWithConstructor(args.valueClass);
    ScriptGUIStyleForm form;
    CopyGUIStyleFromManaged(field, form);
    {
        ScopedMetaFlags flags(transfer, args.metaFlags);
        RemapStyle(transfer, form);
    }
    CopyGUIStyleToManaged(form, field);
    GUIStyleAfterDeserialize(field);
}

// Styles out through the shuttle (null elements give default styles), remapped, and back: the
// shuttle makes an object for every null element and tells each style afterwards.
void RemapExecGUIStyleArray(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    typedef ElementShuttle<kScriptFieldGUIStyle> Shuttle;
    PPtrRemapTransfer& transfer = Remapper(context);
    ArraySlot& slot = *context.arraySlot;
    Shuttle::Buffer forms = Shuttle::MakeBuffer();
    Shuttle::ToNative(slot, forms, *args.classes);
    {
        ScopedMetaFlags flags(transfer, args.metaFlags);
        for (ScriptGUIStyleForm& form : forms)
            RemapStyle(transfer, form);
    }
    Shuttle::ToManaged(forms, slot, args.valueClass, *args.classes, transfer.GetFlags());
}

void ExecArrayFieldRemapPPtrs(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    PPtrRemapTransfer& transfer = Remapper(context);
    ArrayFieldAccessor accessor(context, args);
    ArraySlot slot = {nullptr, -1};
    if (context.instance != nullptr)
        slot = accessor.GetArray();
    if (slot.count == -1)
        slot = {NewArray(args.valueClass, 0), 0};
    context.arraySlot = &slot;
    args.elementExecutor(args, context);
    context.arraySlot = nullptr;
    if (transfer.IsWritingBack())
        accessor.SetArray(slot);
}

void ExecClassArrayRemapPPtrs(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    const SerializationCommand* begin;
    const SerializationCommand* end;
    TakeChildren(args, context, begin, end);
    ScopedMetaFlags flags(Remapper(context), args.metaFlags);
    ClassArrayElementIterator elements(*context.arraySlot, args.valueClass);
    for (int32_t i = 0; i < elements.Count(); ++i)
    {
        NestedTarget target = elements.Next(i);
        RunCommandRange(begin, end, context.transfer, target.isBoxed, target.instance, args.valueClass);
    }
}

void ExecNestedClassRemapPPtrs(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    NestedTarget target = GetOrCreateFieldObject(args, context);
    const SerializationCommand* begin;
    const SerializationCommand* end;
    TakeChildren(args, context, begin, end);
    ScopedMetaFlags flags(Remapper(context), args.metaFlags);
    if (target.instance != nullptr)
        RunCommandRange(begin, end, context.transfer, target.isBoxed, target.instance, args.fieldClass);
}

void ExecSerializationCallbackRemapPPtrs(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    if (args.isBefore || Remapper(context).IsWritingBack())
        InvokeNoArgsLogged(args.callbackMethod, context.instance);
}
} // namespace

const ScriptFieldExecutors& GetRemapPPtrsExecutors()
{
    static const ScriptFieldExecutors s_Executors = [] {
        ScriptFieldExecutors e = {};
        // Only references are visited: plain ones and the nine a style holds.
        e.field[kScriptFieldObjectReference] = &RemapExecObjectReference;
        e.element[kScriptFieldObjectReference] = &RemapExecObjectReferenceArray;
        e.field[kScriptFieldGUIStyle] = &RemapExecGUIStyle;
        e.element[kScriptFieldGUIStyle] = &RemapExecGUIStyleArray;
        e.nestedClass = &ExecNestedClassRemapPPtrs;
        e.arrayField = &ExecArrayFieldRemapPPtrs;
        e.classArray = &ExecClassArrayRemapPPtrs;
        e.callback = &ExecSerializationCallbackRemapPPtrs;
        return e;
    }();
    return s_Executors;
}
