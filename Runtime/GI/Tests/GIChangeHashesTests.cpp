// Change hashes: values that quantise alike hash alike.
#include "Runtime/GI/Realtime/GIChangeHashes.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(GIChangeHashes, QuantisedValuesDecideTheHash)
{
    // The expected numbers follow from scaling by 1000, adding a half and dropping the fraction:
    // 1.0006 gives 1001.1, so 1001. The drop goes toward zero, so -1.2 gives -1199.5 and then
    // -1199, where rounding to nearest would give -1200. NaN maps to 0, and values too large for
    // an int32_t stop at its limits.
    const struct
    {
        float v;
        int32_t q;
    } cases[] = {{1.0001f, 1000}, {1.0004f, 1000}, {1.0006f, 1001}, {-1.2f, -1199}, {NAN, 0}, {1e30f, INT32_MAX}, {-1e30f, INT32_MIN}};
    for (const auto& c : cases)
        EXPECT_EQ(QuantiseForGI(c.v), c.q) << c.v;

    Matrix4x4f a, b, c;
    // The default matrix has to quantise to 1000 in this cell for the pair to work: 1.0004 lands
    // on 1000 as well, 1.0006 on 1001.
    b.Get(0, 0) = 1.0004f;
    c.Get(0, 0) = 1.0006f;
    EXPECT_EQ(HashMatrixQuantised(a), HashMatrixQuantised(b));
    EXPECT_NE(HashMatrixQuantised(a), HashMatrixQuantised(c));
    EXPECT_EQ(HashVectorQuantised(Vector3f(0.5f, 1, 2)), HashVectorQuantised(Vector3f(0.5002f, 1, 2)));
    EXPECT_NE(HashVectorQuantised(Vector3f(0.5f, 1, 2)), HashVectorQuantised(Vector3f(0.5f, 1.01f, 2)));
}

// Material hashes: the saved values by name in any order, the GI flags and the keywords.
void QueueShadersClassRegistrations();
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"

TEST(GIChangeHashes, MaterialHashFollowsWhatFeedsTheSolver)
{
    Thread::RecordMainThreadID();
    FastPropertyName::InitRegistry();
    // Class registration runs once per process, so the static flag skips it when the test is
    // repeated.
    static bool registered = false;
    if (!registered)
    {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueShadersClassRegistrations();
        // Registers what the two calls above queued, so it has to come after them.
        RegisterQueuedObjectModelClasses();
        registered = true;
    }
    std::vector<Material*> made;
    // Both variants end with _Glossiness 0.5 and _Metallic 0.25; only the order of insertion
    // differs.
    auto make = [&](bool reversed) {
        auto* m = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        made.push_back(m);
        ZavelPropertySheet& saved = m->GetSavedProperties();
        const FastPropertyName a = ShaderPropertyID("_Glossiness"), b = ShaderPropertyID("_Metallic");
        saved.floats[reversed ? b : a] = reversed ? 0.25f : 0.5f;
        saved.floats[reversed ? a : b] = reversed ? 0.5f : 0.25f;
        saved.colors[ShaderPropertyID("_Color")] = Shaders::Vector4f{1, 0.5f, 0, 1};
        saved.texEnvs[ShaderPropertyID("_MainTex")].scale[0] = 2.0f;
        return m;
    };
    Material* a = make(false);
    Material* b = make(true);
    EXPECT_EQ(HashMaterialForGI(nullptr), Hash128());
    EXPECT_EQ(HashMaterialForGI(a), HashMaterialForGI(b));

    const Hash128 before = HashMaterialForGI(a);
    a->GetSavedProperties().texEnvs[ShaderPropertyID("_MainTex")].texture = PPtr<Texture>(12345);
    EXPECT_EQ(HashMaterialForGI(a), before); // the texture itself does not count
    a->GetSavedProperties().texEnvs[ShaderPropertyID("_MainTex")].offset[1] = 0.5f;
    EXPECT_NE(HashMaterialForGI(a), before);
    b->GetSavedProperties().colors[ShaderPropertyID("_Color")].y = 0.6f;
    // Comparing b with a's earlier hash is valid because the two were shown equal before either
    // was changed.
    EXPECT_NE(HashMaterialForGI(b), before);

    // No properties: the flags and keywords still make a hash.
    auto* empty = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    made.push_back(empty);
    const Hash128 bare = HashMaterialForGI(empty);
    // A null material hashes to the default Hash128, so a bare material must differ from it to be
    // told apart from none.
    EXPECT_NE(bare, Hash128());
    empty->EnableKeyword("_EMISSION");
    EXPECT_NE(HashMaterialForGI(empty), bare);
    for (Material* m : made)
        Object::DestroyAndFree(m);
}
