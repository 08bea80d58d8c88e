/*
 * Turns matrices, vectors and materials into 128-bit hashes that can be compared between frames.
 * Matrix and vector components pass through QuantiseForGI first, so tiny jitter leaves their hash
 * alone. A material is hashed property by property, and the sorted results are chained with its
 * flags and keywords.
 */
#include "Runtime/GI/Realtime/GIChangeHashes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"

int32_t QuantiseForGI(float v)
{
    // 1.2344 becomes 1234.9 here and 1234 after the cast. Double precision holds both 32-bit
    // limits exactly, so the clamps below are exact; casting a NaN or an out-of-range value would
    // be undefined.
    const double scaled = double(v) * 1000.0 + 0.5;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return int32_t(scaled);
}

Hash128 HashMatrixQuantised(const Matrix4x4f& m)
{
    int32_t q[16];
    for (int i = 0; i < 16; ++i)
        q[i] = QuantiseForGI(m[i]);
    return ComputeHash128(q, sizeof(q));
}

Hash128 HashVectorQuantised(const Vector3f& v)
{
    const int32_t q[3] = {QuantiseForGI(v.x), QuantiseForGI(v.y), QuantiseForGI(v.z)};
    return ComputeHash128(q, sizeof(q));
}

Hash128 HashMaterialForGI(const Material* material)
{
    if (material == nullptr)
        return Hash128();
    const ZavelPropertySheet& saved = material->GetSavedProperties();
    std::vector<Hash128> entries;
    entries.reserve(saved.texEnvs.size() + saved.floats.size() + saved.colors.size());
    // Starts each entry from the property name's text rather than its numeric id; an id without a
    // name adds no bytes.
    auto named = [](FastPropertyName id) {
        Hash128 h;
        const char* name = FastPropertyName::LookupName(id);
        h.Append(name != nullptr ? name : "", name != nullptr ? std::strlen(name) : 0);
        return h;
    };
    for (const auto& [id, env] : saved.texEnvs)
    {
        Hash128 h = named(id);
        h.Append(env.scale, sizeof(env.scale));
        h.Append(env.offset, sizeof(env.offset));
        entries.push_back(h);
    }
    for (const auto& [id, value] : saved.floats)
    {
        Hash128 h = named(id);
        // Material values go in unquantised, unlike matrix and vector components.
        h.AppendValue(value);
        entries.push_back(h);
    }
    for (const auto& [id, color] : saved.colors)
    {
        Hash128 h = named(id);
        h.Append(&color, 16);
        entries.push_back(h);
    }
    // Property order must not matter.
    std::sort(entries.begin(), entries.end());
    Hash128 result;
    result.Append(entries.data(), entries.size() * sizeof(Hash128));
    result.AppendValue(material->GetLightmapFlags());
    const std::string& keywords = material->GetKeywordString();
    result.Append(keywords.data(), keywords.size());
    return result;
}
