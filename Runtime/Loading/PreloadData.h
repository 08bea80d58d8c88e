// PreloadData (150): the objects to read before a scene's or a bundle's own content, and the
// bundles that content depends on.
#pragma once

#include <string>
#include <vector>

#include "Runtime/Objects/NamedObject.h"

class PreloadData : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(PreloadData, NamedObject, 150)
public:
    explicit PreloadData(MemLabelId label) : NamedObject(label) {}

    bool IsMarkedClass() const override { return true; }
    // Instance ids of every reference in order, null references (0) included.
    void CopyAssetInstanceIDs(dynamic_array<InstanceID>& out) const;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Assets, "m_Assets");
        transfer.Transfer(m_Dependencies, "m_Dependencies");
    }

    dynamic_array<PPtr<Object>> m_Assets{kMemDynamicArray};
    std::vector<std::string> m_Dependencies;
};
