#include "Runtime/Loading/AssetBundleManifest.h"

#include <algorithm>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(AssetBundleManifest)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AssetBundleManifest)

AssetBundleManifest::AssetBundleManifest(MemLabelId label) : NamedObject(label)
{
    SetHideFlags(61);
}

void AssetBundleManifest::GetAllAssetBundles(dynamic_array<std::string>& out) const
{
    out.clear();
    for (const auto& n : m_AssetBundleNames)
        out.push_back(std::string(n.second.c_str(), n.second.length()));
    std::sort(out.begin(), out.end());
}

int32_t AssetBundleManifest::GetAssetBundleIndex(const char* name) const
{
    std::string key = name != nullptr ? name : "";
    for (char& c : key)
    {
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + ('a' - 'A'));
        else if (c == '\\')
            c = '/';
    }
    for (const auto& n : m_AssetBundleNames)
        if (n.second.Equals(key.data(), key.size()))
            return n.first;
    return -1;
}

Hash128 AssetBundleManifest::GetAssetBundleHash(const char* name)
{
    int32_t index = GetAssetBundleIndex(name);
    if (index == -1)
    {
        ReportLogMessage(FormatLogString("AssetBundle with name \"%s\" doesn't exist in the AssetBundleManifest.", name ? name : "").c_str(),
                         0, __FILE__, 43, 512, 0);
        return Hash128();
    }
    return m_AssetBundleInfos[index].AssetBundleHash.hash;
}
