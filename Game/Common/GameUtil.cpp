#include "Game/Common/GameUtil.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Managed/ZavelEngine/Diagnostics/Application.h"

namespace Game
{
namespace
{
std::vector<std::string> Split(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path)
    {
        if (c == '/' || c == '\\')
        {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        }
        else
            part.push_back(c);
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}
} // namespace

StringRef GameUtil::MakeRelativePath(StringRef baseFolder, StringRef target)
{
    if (System::String::IsNullOrEmpty(baseFolder.Get()))
        return target;
    if (System::String::IsNullOrEmpty(target.Get()))
        return System::String::Empty();
    const std::vector<std::string> base = Split(baseFolder->ToUTF8());
    const std::vector<std::string> to = Split(target->ToUTF8());
    size_t common = 0;
    while (common < base.size() && common < to.size() && base[common] == to[common])
        ++common;
    std::string out;
    for (size_t i = common; i < base.size(); ++i)
        out += "../";
    for (size_t i = common; i < to.size(); ++i)
        out += to[i] + (i + 1 < to.size() ? "/" : "");
    return Vantix::Str(out.c_str());
}

float GameUtil::HorizontalDistance(const ZavelEngine::Vector3& a, const ZavelEngine::Vector3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

int32_t GameUtil::ParseOsMajorVersion(StringRef description)
{
    if (description.Get() == nullptr)
        return -1;
    std::string kept;
    for (char c : description->ToUTF8())
        if ((c >= '0' && c <= '9') || c == '.')
            kept.push_back(c);
    if (kept.find(kVersionMarker) != std::string::npos)
        kept = kept.substr(0, kept.find('.'));
    int64_t v = 0;
    if (kept.empty() || kept.size() > 9)
        return -1;
    for (char c : kept)
    {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return static_cast<int32_t>(v);
}

int32_t GameUtil::GetOsMajorVersion() { return ParseOsMajorVersion(ZavelEngine::SystemInfo::get_operatingSystem()); }

StringRef GameUtil::GetHierarchyPath(Ref<ZavelEngine::GameObject> go)
{
    std::string path = std::string(kPathSeparator) + go->get_name()->ToUTF8();
    for (Ref<ZavelEngine::Transform> t = go->get_transform()->get_parent(); t.Get() != nullptr; t = t->get_parent())
        path = std::string(kPathSeparator) + t->get_gameObject()->get_name()->ToUTF8() + path;
    return Vantix::Str(path.c_str());
}

double GameUtil::ToDoubleClamped(const Vantix::BigInteger& v) { return ClampToMaxDouble(v.ToDouble()); }

double GameUtil::ClampToMaxDouble(double v)
{
    return v == std::numeric_limits<double>::infinity() ? std::numeric_limits<double>::max() : v;
}

Ref<Vantix::Random> GameUtil::SharedRandom()
{
    static Ref<Vantix::Random> s_Random = Vantix::Random::Create();
    return s_Random;
}
} // namespace Game
