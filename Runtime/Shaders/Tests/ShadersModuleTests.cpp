// The module's own start-up, frame and shut-down steps, raised the way the engine raises them.
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

#include <chrono>
#include <thread>
#include <vector>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Loading/LoadOperation.h"
#include "Runtime/Scripting/Bindings/ResourceBindings.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Procedural/SubstanceSystem.h"
#include "Runtime/Shaders/Shader.h"

// Declared by hand instead of through a header, so a changed parameter list in the definition
// shows up only when the tests link.
void RegisterShadersModule();

namespace
{
// The built-in resource file: loading an id makes the shader stored there from its built-in text.
class BuiltinShaderFile : public PersistentObjectProvider
{
public:
    // Answers for one id alone, the one the resource manager gives the error shader, so the
    // manager must be initialized before anything loads. The shader is created under the requested
    // id, which is what lets a later lookup by that id find it.
    Object* LoadObject(InstanceID id) override
    {
        const InstanceID errorID = GetBuiltinResourceManager().Find(Shader::kClassID, "Internal-ErrorShader.shader");
        if (id != errorID)
            return nullptr;
        auto* s = static_cast<Shader*>(ClassRegistry::CreateObject(Shader::kClassID, id, kMemBaseObject, kCreateObjectDefault));
        s->SetScript(Shaders::GetBuiltinShaderText("Internal-ErrorShader.shader"), false);
        // Counts successful loads only; the tests compare it to prove that a start loads the
        // shader once.
        ++loads;
        return s;
    }
    Object* GetOrCreateObject(InstanceID) override { return nullptr; }
    Object* FindReadPendingObject(InstanceID) override { return nullptr; }
    bool IsObjectLoadable(InstanceID) override { return true; }
    void MakeObjectUnpersistent(InstanceID, int) override {}
    // Ids are derived from the path id alone, and the path is ignored: path id 7 gives 3000014.
    // Different path ids therefore never share an id.
    InstanceID GetInstanceIDForPath(const char*, int64_t pathID) override { return InstanceID(3000000 + 2 * pathID); }
    int loads = 0;
};

// The only pass is borrowed from a shader named "Other", which no test here makes, so this shader
// ends up on the fallback runtime.
const char* const kNoPasses = "Shader \"Wire/NoPasses\" { SubShader { UsePass \"Other/PASS\" } }";
// Carries a program of its own, so it builds a runtime distinct from the fallback. The space
// inside "gles3 " belongs to the platform name.
const char* const kGood = "Shader \"Wire/Good\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }";
} // namespace

class ShadersModuleTest : public ShaderRegistryTest
{
protected:
    void SetUp() override
    {
        ShaderRegistryTest::SetUp();
        // Class registration outlasts a single test, so only the first test to get here performs
        // it and the later ones find the class present.
        if (ClassRegistry::FindClass(Shader::kClassID) == nullptr)
        {
            ClassRegistry::StaticInitialize();
            QueueObjectModelClassRegistrations();
            QueueShadersClassRegistrations();
            RegisterQueuedObjectModelClasses();
        }
        GlobalCallbacks::ResetForTests();
        ResetPlayerLoopServices();
        // The provider is a member of the fixture, so TearDown has to uninstall it before the
        // fixture is destroyed.
        SetPersistentObjectProvider(&m_File);
        GetBuiltinResourceManager().Initialize();
    }
    void TearDown() override
    {
        // Goes by id and not by pointer, so objects that a test or the module's cleanup already
        // destroyed are skipped.
        for (InstanceID id : m_Created)
            Destroy(id);
        ::Material::ReleaseDefaultMaterial();
        Shader::ReleaseDefaultRuntime();
        // This array is separate from GlobalCallbacks and is not covered by its reset below. A
        // step left here by a test that stopped early would still be counted in the next one.
        GetEngineCallbacks()[kCallbackInitGraphicsEnd].Clear();
        GlobalCallbacks::ResetForTests();
        ResetPlayerLoopServices();
        DestroyBuiltinResourceManager();
        SetPersistentObjectProvider(nullptr);
        ShaderRegistryTest::TearDown();
    }
    Shader* Make(const char* text)
    {
        // The id is read back from the finished object and remembered at once, so TearDown
        // destroys the shader even when the test stops at a failed assertion.
        auto* s = static_cast<Shader*>(ClassRegistry::CreateObject(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(s->GetInstanceID());
        s->SetScript(text, false);
        return s;
    }
    // Does nothing when no live object has the id, so a test may destroy an object that TearDown
    // will try again.
    static void Destroy(InstanceID id)
    {
        if (Object* o = Object::FindLiveObjectLocked(id))
        {
            o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    }
    BuiltinShaderFile m_File;
    std::vector<InstanceID> m_Created;
};

TEST_F(ShadersModuleTest, StartFrameAndShutdownStepsRunFromTheEngineEvents)
{
    RegisterShadersModule();
    GlobalCallbacks::Get().RaiseInitialize();
    EXPECT_EQ(nullptr, Shader::GetDefaultRuntime()); // nothing loads before graphics start

    // Initialization only queued this step; the error shader is loaded when the graphics event is
    // invoked, which takes the load count from 0 to 1.
    GetEngineCallbacks()[kCallbackInitGraphicsEnd].Invoke();
    EXPECT_EQ(1, m_File.loads);
    const InstanceID errorID = GetBuiltinResourceManager().Find(Shader::kClassID, "Internal-ErrorShader.shader");
    // The provider made this shader, not Make, so its id has to be added by hand for TearDown to
    // destroy it.
    m_Created.push_back(errorID);
    Shader* error = dynamic_cast<Shader*>(Object::FindLiveObjectLocked(errorID));
    ASSERT_NE(nullptr, error);
    Quarnelle::RuntimeShader* fallback = Shader::GetDefaultRuntime();
    ASSERT_NE(nullptr, fallback);
    // The default runtime is the error shader's own runtime, not a second build of it. That is why
    // the pointers can be compared directly below.
    EXPECT_EQ(fallback, error->GetRuntime());

    // The frame's materials step applies queued changes.
    Shader* bad = Make(kNoPasses);
    EXPECT_EQ(fallback, bad->GetRuntime());
    Shader* good = Make(kGood);
    ASSERT_NE(fallback, good->GetRuntime());
    // A pass that falls back to the error shader reports its shader through the installed hook.
    ASSERT_EQ(Quarnelle::GetPassFailureHook(), &Shader::NotePassFailure);
    // Both calls name the same runtime, so the second must not add another pending entry. The
    // shader keeps its own runtime until the frame step applies the change and swaps in the
    // fallback.
    Quarnelle::GetPassFailureHook()(good->GetRuntime(), false);
    Quarnelle::GetPassFailureHook()(good->GetRuntime(), false);
    EXPECT_EQ(1u, Shader::GetPendingCount()) << "reported once per frame";
    void (*frameStep)() = GetPlayerLoopServices().proceduralMaterialStep;
    ASSERT_NE(nullptr, frameStep);
    frameStep();
    EXPECT_EQ(0u, Shader::GetPendingCount());
    EXPECT_EQ(fallback, good->GetRuntime());

    // The same step brings procedural results in.
    {
        // Lives only in this block, so the system is gone again before the cleanup is raised.
        Procedural::SubstanceSystem substances;
        auto package = std::make_shared<Procedural::SubstancePackageData>();
        package->graphs.push_back(Procedural::KitGraph{"G", {}, {{1, 1}}, 4});
        Procedural::ProceduralTexture texture;
        texture.record.packageUid = 1;
        Procedural::ProceduralMaterial procedural("P");
        procedural.m_SubstancePackage = package;
        procedural.data.m_PrototypeName = "G";
        procedural.data.m_Flags = Procedural::kMaterialAll;
        procedural.m_Textures = {texture.GetID()};
        procedural.Activate();
        // Generation finishes over several steps, so the step is repeated with a 1 ms pause. The
        // cap of 5000 rounds turns a stall into a failed upload count after some seconds instead
        // of a hang.
        for (int i = 0; i < 5000 && substances.IsProcessing(); ++i)
        {
            frameStep();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(texture.GetUploadCount(), 1);
    }

    ::Material* material = ::Material::GetDefaultMaterial();
    ASSERT_NE(nullptr, material);
    // Taken before the cleanup frees the material; afterwards the pointer must not be used and
    // only the id can be looked up.
    const InstanceID materialID = material->GetInstanceID();

    // Shutdown frees the default material and the default runtime; the shaders still alive keep
    // no pointer to it, and the steps are taken out again.
    GlobalCallbacks::Get().RaiseCleanup();
    EXPECT_EQ(nullptr, Object::FindLiveObjectLocked(materialID));
    EXPECT_EQ(nullptr, Shader::GetDefaultRuntime());
    EXPECT_EQ(nullptr, bad->GetRuntime());
    EXPECT_EQ(nullptr, good->GetRuntime());
    EXPECT_EQ(nullptr, error->GetRuntime());
    EXPECT_EQ(nullptr, GetPlayerLoopServices().proceduralMaterialStep);
    EXPECT_EQ(nullptr, Quarnelle::GetPassFailureHook());
    EXPECT_EQ(0u, GetEngineCallbacks()[kCallbackInitGraphicsEnd].GetCount());
}

// Loads wait for procedural generation the module's hooks report: resource loads block until it
// is done, load operations hold their completion back, and the preload steps drive it.
TEST_F(ShadersModuleTest, LoadsWaitForProceduralGenerationThroughTheInstalledHooks)
{
    // The graphics event is not raised in this test, so the hooks checked below must come from
    // initialization alone.
    RegisterShadersModule();
    GlobalCallbacks::Get().RaiseInitialize();
    const PreloadManagerHooks& hooks = GetPreloadManagerHooks();
    void (*resourceWait)() = GetResourceLoadWait();
    ASSERT_NE(nullptr, resourceWait);
    ASSERT_NE(nullptr, hooks.advanceProceduralMaterials);
    ASSERT_NE(nullptr, hooks.proceduralLoadStarted);
    ASSERT_NE(nullptr, hooks.proceduralWorkOutstanding);
    LoadOperation* load = new LoadOperation();

    // Without a generation system nothing is pending.
    ASSERT_EQ(nullptr, Procedural::GetSubstanceSystem());
    // With no system alive each hook has to return at once, and the load operation completes on
    // its first slice.
    resourceWait();
    hooks.proceduralLoadStarted();
    hooks.advanceProceduralMaterials(false);
    EXPECT_FALSE(hooks.proceduralWorkOutstanding());
    EXPECT_TRUE(load->IntegrateTimeSliced(4));

    {
        Procedural::SubstanceSystem substances;
        hooks.proceduralLoadStarted();
        load->Perform();
        // One count comes from the hook and one from Perform. The hook call made before the system
        // existed left no trace, or this would be 3.
        EXPECT_EQ(2, substances.GetLoadCounter()) << "the hook and the operation's start each count";

        auto package = std::make_shared<Procedural::SubstancePackageData>();
        package->graphs.push_back(Procedural::KitGraph{"G", {}, {{1, 1}}, 4});
        // Both materials share the package and differ only in their output texture, so each upload
        // count belongs to one round of generation.
        const auto queue = [&](Procedural::ProceduralTexture& texture, Procedural::ProceduralMaterial& material) {
            texture.record.packageUid = 1;
            material.m_SubstancePackage = package;
            material.data.m_PrototypeName = "G";
            material.data.m_Flags = Procedural::kMaterialAll;
            material.m_Textures = {texture.GetID()};
            material.Activate();
        };
        Procedural::ProceduralTexture first, second;
        Procedural::ProceduralMaterial firstMaterial("A"), secondMaterial("B");
        EXPECT_EQ(2, firstMaterial.loadCounterAtCreation) << "a new material records the load counter";

        queue(first, firstMaterial);
        ASSERT_TRUE(hooks.proceduralWorkOutstanding());
        EXPECT_FALSE(load->IntegrateTimeSliced(4)) << "a load completes only once generation is done";
        // Blocks until generation is finished, so unlike the loop further down no frame steps or
        // pauses are needed before the checks.
        resourceWait();
        EXPECT_FALSE(substances.IsProcessing());
        EXPECT_EQ(1, first.GetUploadCount()) << "the wait returns with the output uploaded";
        EXPECT_TRUE(load->IntegrateTimeSliced(4));

        // The preload steps drive generation; a stopping step skips the animation walk only.
        queue(second, secondMaterial);
        // The argument alternates between true and false, so work must advance with either value.
        // The loop is capped like the one in the test above.
        for (int i = 0; i < 5000 && hooks.proceduralWorkOutstanding(); ++i)
        {
            hooks.advanceProceduralMaterials(i % 2 == 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(substances.IsProcessing());
        EXPECT_EQ(1, second.GetUploadCount());
    }
    // The operation is created before the system and released after it, so it has to cope with the
    // system coming and going.
    load->Release();

    GlobalCallbacks::Get().RaiseCleanup();
    EXPECT_EQ(nullptr, GetResourceLoadWait());
    EXPECT_EQ(nullptr, GetPreloadManagerHooks().advanceProceduralMaterials);
    EXPECT_EQ(nullptr, GetPreloadManagerHooks().proceduralLoadStarted);
    EXPECT_EQ(nullptr, GetPreloadManagerHooks().proceduralWorkOutstanding);
}

TEST_F(ShadersModuleTest, AStartUpAfterAShutdownLoadsTheErrorShaderOnce)
{
    // Registered once, outside the loop: the second run only works if the cleanup leaves the
    // registration itself in place.
    RegisterShadersModule();
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        GlobalCallbacks::Get().RaiseInitialize();
        GlobalCallbacks::Get().RaiseInitialize(); // a second raise adds no second graphics step
        EXPECT_EQ(1u, GetEngineCallbacks()[kCallbackInitGraphicsEnd].GetCount());
        GetEngineCallbacks()[kCallbackInitGraphicsEnd].Invoke();
        // The count runs on across both rounds, so it is 1 after the first start and 2 after the
        // second. Destroying the shader at the end of a round is what forces the next start to
        // load it again.
        EXPECT_EQ(run + 1, m_File.loads);
        ASSERT_NE(nullptr, Shader::GetDefaultRuntime());
        EXPECT_EQ(2147483647, Shader::GetGlobalMaximumLOD()) << "no limit left from the run before";
        // Left set on purpose: the next round's check for 2147483647 fails if 150 survives the
        // shutdown and the new start.
        Shader::SetGlobalMaximumLOD(150);
        // The engine unloads every object before the module cleanup.
        Destroy(GetBuiltinResourceManager().Find(Shader::kClassID, "Internal-ErrorShader.shader"));
        GlobalCallbacks::Get().RaiseCleanup();
        EXPECT_EQ(nullptr, Shader::GetDefaultRuntime());
    }
}
