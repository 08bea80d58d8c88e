// NamedObject (130, abstract): base of every asset with a name of its own; adds "m_Name".
#pragma once

#include "Runtime/Objects/EditorExtension.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/SharedConstString.h"
#include "Runtime/Objects/TransferHelpers.h"

class NamedObject : public EditorExtension
{
    ZAVEL_DECLARE_OBJECT_CLASS(NamedObject, EditorExtension, 130)
public:
    explicit NamedObject(MemLabelId label) : EditorExtension(label) {}

    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override;
    const SharedConstString& GetNameString() const { return m_Name; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        TransferSharedString(transfer, m_Name, "m_Name", kHideInEditorMask);
        transfer.Align();
    }

protected:
    SharedConstString m_Name;
};
static_assert(sizeof(NamedObject) == 48, "NamedObject is 48 bytes");
