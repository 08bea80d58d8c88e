#include "Runtime/Loading/AssetBundle.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(AssetBundle)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AssetBundle)

namespace
{
// The part after the last '/'.
std::string FileNamePart(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}

AssetBundle::AssetBundle(MemLabelId label) : NamedObject(label)
{
    SetHideFlags(61);
}

void AssetBundle::RebuildFileNameIndex()
{
    m_FileNameIndex.clear();
    for (const auto& e : m_Container)
    {
        std::string name = FileNamePart(e.first);
        size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.resize(dot);
        m_FileNameIndex.emplace(name, e.second);
    }
}

AssetBundle::Range AssetBundle::GetPathRange(const std::string& assetName) const
{
    std::string name = assetName;
    for (char& c : name)
    {
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + ('a' - 'A'));
        else if (c == '\\')
            c = '/';
    }
    if (name.find('/') != std::string::npos)
        return m_Container.equal_range(name);
    if (!GetFileExtension(name).empty())
    {
        for (const auto& e : m_Container)
            if (FileNamePart(e.first) == name)
            {
                name = e.first;
                break;
            }
        return m_Container.equal_range(name);
    }
    return m_FileNameIndex.equal_range(name);
}

bool AssetBundle::CollectPreloadForAsset(InstanceID id, dynamic_array<InstanceID>& out) const
{
    bool found = false;
    for (const auto& e : m_Container)
    {
        if (e.second.asset.GetInstanceID() != id)
            continue;
        found = true;
        AppendPreloadRange(e.second.preloadIndex, e.second.preloadSize, out);
    }
    return found;
}

void AssetBundle::CollectMainAssetPreload(dynamic_array<InstanceID>& out) const
{
    const InstanceID id = m_MainAsset.asset.GetInstanceID();
    if (Object::FindLiveObjectLocked(id) != nullptr)
        return;
    if (m_MainAsset.preloadSize != 0)
        AppendPreloadRange(m_MainAsset.preloadIndex, m_MainAsset.preloadSize, out);
    else if (id == 0)
        ErrorStringMsg("AssetBundle %s doesn't have main asset!", m_AssetBundleName.c_str());
}

void AssetBundle::AppendPreloadRange(int32_t index, int32_t count, dynamic_array<InstanceID>& out) const
{
    if (count <= 0)
        return;
    // The range comes from the bundle's file: only what lies inside the table is used.
    const size_t size = m_PreloadTable.size();
    if (index < 0 || (size_t)index >= size || (size_t)count > size - (size_t)index)
    {
        ErrorStringMsg("AssetBundle '%s': preload range %d+%d lies outside its preload table of %zu entries",
                       GetName(), index, count, size);
        if (index < 0 || (size_t)index >= size)
            return;
        count = (int32_t)(size - (size_t)index);
    }
    for (int32_t i = 0; i < count; ++i)
        out.push_back(m_PreloadTable[(size_t)index + (size_t)i].GetInstanceID());
}

void AssetBundle::GetSceneNames(dynamic_array<std::string>& out) const
{
    if (!m_IsStreamedSceneAssetBundle)
        return;
    for (const auto& e : m_Container)
        out.push_back(RemoveFileExtension(ExtractFileName(e.first)));
}
