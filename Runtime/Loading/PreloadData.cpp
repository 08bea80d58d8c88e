#include "Runtime/Loading/PreloadData.h"

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(PreloadData)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(PreloadData)

void PreloadData::CopyAssetInstanceIDs(dynamic_array<InstanceID>& out) const
{
    out.resize_uninitialized(m_Assets.size());
    for (size_t i = 0; i < m_Assets.size(); ++i)
        out[i] = m_Assets[i].GetInstanceID();
}
