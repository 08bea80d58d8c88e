// Clip curves on script fields: the binding cache finds a script's animatable fields through the
// script's serialized layout, so a nested field ("tint.r") binds, a field the script does not
// serialize does not, and a reference field binds only when its declared type is an engine class
// that is neither Object nor a script base.
#include <string>

#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeScript.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace Beacons
{
// Each field stands for one case of the binding rules: plain values, a struct with members,
// private fields with and without serialization, and references of different declared types.
struct Beacon : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Beacon);
    VANTIX_FIELD(float, glow) = 0;
    VANTIX_FIELD(bool, lit) = false;
    VANTIX_FIELD(ZE::Color, tint);
    // Private and without the attribute, so it is left out of the serialized layout and cannot be
    // bound.
    VANTIX_FIELD(float, hidden, kFieldPrivate) = 0;
    // Just as private, but SerializeField puts it into the layout, so it binds like a public
    // field.
    VANTIX_FIELD(float, kept, kFieldPrivate, Attr<SerializeField>()) = 0;
    // The only reference here that can bind, since Transform is a concrete engine class. The next
    // two are declared as Object and as a script base.
    VANTIX_FIELD(Ref<ZE::Transform>, anchor);
    VANTIX_FIELD(Ref<ZE::Object>, anything);
    VANTIX_FIELD(Ref<ZE::CodeBehaviour>, partner);
};
} // namespace Beacons

VANTIX_DEFINE(Beacons::Beacon, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Beacons", "Beacon", kTypePublic) {}

namespace
{
class AnimationScriptFieldTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        RegisterManagedClass<Beacons::Beacon>();
        // The cache is shared by the process and may already exist. It is created only when
        // missing, and m_OwnsCache makes TearDown destroy only what this test created.
        if (AnimationBindingCache::Get() == nullptr)
        {
            AnimationBindingCache::Create();
            m_OwnsCache = true;
        }
        InstallAnimationScriptingHooks();
        m_Object = MakeGameObject("Beacon");
        CodeScript* script = CodeScript::CreateForClass(ClassOf<Beacons::Beacon>());
        m_Created.push_back(script->GetInstanceID());
        m_Behaviour = static_cast<CodeBehaviour*>(MakeObject(CodeBehaviour::kClassID));
        // The script is set before the behaviour is attached, and the assertion below confirms
        // that a managed instance then exists.
        m_Behaviour->SetScript(PPtr<CodeScript>(script));
        m_Object->AttachComponent(*m_Behaviour);
        ASSERT_NE(Beacon().Get(), nullptr);
    }
    void TearDown() override
    {
        RemoveAnimationScriptingHooks();
        // Drops the script tables while the cache is still there. A cache this test does not own
        // lives on and would otherwise keep them into the next test.
        AnimationBindingCache::Get()->FlushScriptTables();
        if (m_OwnsCache)
            AnimationBindingCache::Destroy();
        CoreApiFixture::TearDown();
    }
    // The cast holds because SetUp gave this behaviour the Beacon script; with another script it
    // would read the wrong layout.
    Ref<Beacons::Beacon> Beacon() const { return Ref<Beacons::Beacon>(reinterpret_cast<Beacons::Beacon*>(m_Behaviour->GetInstance())); }
    // Describes the curve as a clip does: the field's name only as a hash, the script by the
    // instance id of its asset, and the class id for script behaviours.
    GenericBinding Binding(const char* attribute) const
    {
        GenericBinding b;
        b.attribute = korvath::ComputeNameId(attribute);
        b.script = ObjectReference{m_Behaviour->GetScriptReference().GetInstanceID()};
        b.classID = kScriptBehaviourClassID;
        return b;
    }
    int32_t BindFloat(const char* attribute, CurveTarget& out)
    {
        // Clears the target first, so a failed bind cannot leave the result of an earlier one
        // behind.
        out = CurveTarget();
        return AnimationBindingCache::Get()->BindFloatCurve(Binding(attribute), *m_Object->GetTransformPtr(), out);
    }
    int32_t BindReference(const char* attribute, CurveTarget& out)
    {
        out = CurveTarget();
        return AnimationBindingCache::Get()->BindObjectReferenceCurve(Binding(attribute), *m_Object->GetTransformPtr(), out);
    }
    bool m_OwnsCache = false;
    Zavel::GameObject* m_Object = nullptr;
    CodeBehaviour* m_Behaviour = nullptr;
};
} // namespace

TEST_F(AnimationScriptFieldTest, FloatCurvesBindTheSerializedFieldsOfTheScript)
{
    const struct
    {
        const char* attribute;
        int32_t result;
        int32_t kind;
    } cases[] = {
        {"glow", kBindTypeFloat, kTargetFloat},
        {"lit", kBindTypeBool, kTargetBool},
        {"tint.r", kBindTypeFloat, kTargetFloat},
        {"tint.a", kBindTypeFloat, kTargetFloat},
        {"kept", kBindTypeFloat, kTargetFloat},
        {"hidden", kBindFailed, kTargetUnbound}, // not serialized
        {"tint", kBindFailed, kTargetUnbound},   // a struct, not a value
        {"anchor", kBindFailed, kTargetUnbound}, // a reference on a float curve
        {"m_Enabled", kBindFailed, kTargetUnbound},
    };
    for (const auto& c : cases)
    {
        CurveTarget target;
        EXPECT_EQ(BindFloat(c.attribute, target), c.result) << c.attribute;
        EXPECT_EQ(target.kind, c.kind) << c.attribute;
        // On success the target names the native behaviour as its object, although the value lives
        // in a managed field.
        if (c.kind != kTargetUnbound)
        {
            EXPECT_EQ(target.object, m_Behaviour) << c.attribute;
        }
    }

    // The targets are the managed fields themselves.
    CurveTarget glow, red, lit;
    BindFloat("glow", glow);
    BindFloat("tint.r", red);
    BindFloat("lit", lit);
    EXPECT_TRUE(SetFloatValue(glow, 2.5f));
    // The same value again reports no change.
    EXPECT_FALSE(SetFloatValue(glow, 2.5f));
    EXPECT_TRUE(SetFloatValue(red, 0.25f));
    // A small but nonzero value is enough to turn the bool on.
    EXPECT_TRUE(SetFloatValue(lit, 0.0011f));
    EXPECT_FLOAT_EQ(Beacon()->glow, 2.5f);
    EXPECT_FLOAT_EQ(Beacon()->tint.r, 0.25f);
    EXPECT_TRUE(Beacon()->lit);
    // The other direction: a value written by script code is read back through the curve target,
    // so no copy is kept in between.
    Beacon()->tint.a = 0.75f;
    CurveTarget alpha;
    BindFloat("tint.a", alpha);
    EXPECT_FLOAT_EQ(GetFloatValue(alpha), 0.75f);
}

TEST_F(AnimationScriptFieldTest, ReferenceCurvesBindOnlyFieldsOfAnEngineClass)
{
    CurveTarget anchor;
    // A successful reference bind returns the class id of the field's declared type, not a fixed
    // code as the float curves do.
    EXPECT_EQ(BindReference("anchor", anchor), Transform::kClassID);
    EXPECT_EQ(anchor.kind, kTargetScriptObjectReference);
    // Declared as Object, declared as a script base, two floats, and a field that is not
    // serialized: five fields, none of which may bind as a reference.
    for (const char* unbindable : {"anything", "partner", "glow", "tint.r", "hidden"})
    {
        CurveTarget target;
        EXPECT_EQ(BindReference(unbindable, target), kBindFailed) << unbindable;
        EXPECT_EQ(target.kind, kTargetUnbound) << unbindable;
    }

    // A write reports a change only when the field comes to hold another object.
    const InstanceID transform = m_Object->GetTransformPtr()->GetInstanceID();
    EXPECT_TRUE(SetObjectReferenceValue(anchor, transform));
    EXPECT_FALSE(SetObjectReferenceValue(anchor, transform));
    EXPECT_EQ(GetObjectReferenceValue(anchor), transform);
    EXPECT_NE(Beacon()->anchor.Get(), nullptr);
    // Instance id 0 means no object. It counts as a change because the field held the transform
    // until now.
    EXPECT_TRUE(SetObjectReferenceValue(anchor, 0));
    EXPECT_EQ(Beacon()->anchor.Get(), nullptr);
}

TEST_F(AnimationScriptFieldTest, TheFlushCallbackDropsScriptTablesAndTheNextBindingBuildsThemAgain)
{
    AnimationBindingCache& cache = *AnimationBindingCache::Get();
    CurveTarget target;
    BindFloat("glow", target);
    // A second field of the same script uses the table that the first binding built.
    BindFloat("lit", target);
    EXPECT_EQ(cache.GetScriptTableCount(), 1u); // one table per script class
    GetEngineCallbacks()[1].Invoke();
    EXPECT_EQ(cache.GetScriptTableCount(), 0u);
    // Binding works without any setup after the flush, because the table is built again on demand.
    EXPECT_EQ(BindFloat("glow", target), kBindTypeFloat);
    EXPECT_EQ(cache.GetScriptTableCount(), 1u);
}
