// Reference remapping of script fields: every engine-object reference a script object holds is
// shown to the remap functor under the fields' meta flags and, when the pass writes back, replaced.
#include <vector>

#include "Runtime/Scripting/Serialization/ScriptFieldForms.h"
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

void RemapExecObjectReferenceArray(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    PPtrRemapTransfer& transfer = Remapper(context);
    ArraySlot& slot = *context.arraySlot;
    int32_t count = slot.count < 0 ? 0 : slot.count;
    if (count > ArrayLength(slot.array))
        count = ArrayLength(slot.array);
    RtObject** elements = count != 0 ? reinterpret_cast<RtObject**>(ArrayData(slot.array)) : nullptr;
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ids.resize_uninitialized(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        ids[size_t(i)] = InstanceIDOf(*args.classes, elements[i]);
    {
        ScopedMetaFlags flags(transfer, args.metaFlags);
        for (int32_t i = 0; i < count; ++i)
            ids[size_t(i)] = Remap(transfer, ids[size_t(i)]);
    }
    for (int32_t i = 0; i < count; ++i)
        elements[i] = ObjectForTransfer(*args.classes, ids[size_t(i)], transfer.GetFlags(), args.valueClass);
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

void RemapExecGUIStyleArray(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    PPtrRemapTransfer& transfer = Remapper(context);
    ArraySlot& slot = *context.arraySlot;
    int32_t count = slot.count < 0 ? 0 : slot.count;
    if (count > ArrayLength(slot.array))
        count = ArrayLength(slot.array);
    RtObject** elements = count != 0 ? reinterpret_cast<RtObject**>(ArrayData(slot.array)) : nullptr;
    std::vector<ScriptGUIStyleForm> forms(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        CopyGUIStyleFromManaged(elements[i], forms[size_t(i)]);
    {
        ScopedMetaFlags flags(transfer, args.metaFlags);
        for (ScriptGUIStyleForm& form : forms)
            RemapStyle(transfer, form);
    }
    for (int32_t i = 0; i < count; ++i)
    {
        if (elements[i] == nullptr)
            elements[i] = NewObjectWithConstructor(args.valueClass);
        CopyGUIStyleToManaged(forms[size_t(i)], elements[i]);
    }
    for (int32_t i = 0; i < count; ++i)
        GUIStyleAfterDeserialize(elements[i]);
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
