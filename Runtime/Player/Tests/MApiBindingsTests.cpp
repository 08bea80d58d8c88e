// Internal calls of the system, screen, quality, keyboard, playable and cloning bindings, called
// as managed code calls them: by name, with stand-ins of the managed classes whose layout the
// calls read (the handle or record first).
//
// The file sorts after the start-up tests on purpose: those fork for their death tests, and the
// managed runtime started here leaves its collector's threads running, which a forking process
// under ThreadSanitizer may not have.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "Platform/Foundation/MemoryStatistics.h"
#include "Platform/UIKit/Keyboard.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/EngineServices/Bindings/SystemBindings.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"
#include "Runtime/EngineServices/Platform/PlatformServices.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/EngineServices/Screen/DeviceFacts.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/EngineServices/Tests/InputTestSupport.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"

// Declared by hand, so name and empty parameter list must match the definitions or the test does
// not link.
void RegisterPlayableBindingsInternalCalls();
void RegisterCloneBindingsInternalCalls();

namespace ApiStandIns
{
// m_Handle has to stay the first field: the bindings keep the native playable there and HandleOf
// reads the first pointer behind the object header. A field put before it would make both read the
// wrong bytes.
struct Playable : System::Object
{
    VANTIX_OBJECT(Playable);
    VANTIX_FIELD(void*, m_Handle, Vantix::kFieldPrivate) = nullptr;
    VANTIX_FIELD(int32_t, m_UniqueId, Vantix::kFieldPrivate) = 0;
};
// Adds no field, so the handle sits where it does in the base class. What differs is the class
// itself, which lets the graph test ask for arrays through a subclass and still expect arrays of
// the base.
struct MixerPlayable : Playable
{
    VANTIX_OBJECT(MixerPlayable);
};
// m_Ptr is the keyboard record: null in a new object, set by the constructor helper and null again
// after Destroy. Like the playable's handle it must stay first.
struct TouchScreenKeyboard : System::Object
{
    VANTIX_OBJECT(TouchScreenKeyboard);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;
};
} // namespace ApiStandIns
// GetInputs and GetOutputs are later expected to return arrays of exactly this class, so the
// bindings must arrive at the class defined here under this assembly, namespace and name.
VANTIX_DEFINE(ApiStandIns::Playable, System::Object, "ZavelEngine.dll", "ZavelEngine.Experimental.Director", "Playable", Vantix::kTypePublic) {}
// Lives in another assembly than its base, as a script's own playable class does.
VANTIX_DEFINE(ApiStandIns::MixerPlayable, ApiStandIns::Playable, "Assembly-CSharp.dll", "ApiTests", "MixerPlayable", Vantix::kTypePublic) {}
VANTIX_DEFINE(ApiStandIns::TouchScreenKeyboard, System::Object, "ZavelEngine.dll", "ZavelEngine", "TouchScreenKeyboard", Vantix::kTypePublic) {}

using namespace Vantix;
using ApiStandIns::MixerPlayable;
using ManagedPlayable = ApiStandIns::Playable;

namespace
{
// Every name of the system, screen, quality, keyboard, asset-bundle, script-object, coroutine and
// exception-handler bindings, as the managed classes call them.
const char* const kSystemNames[] = {
    "SystemInfo::get_operatingSystem", "SystemInfo::get_processorType", "SystemInfo::get_systemMemorySize",
    "SystemInfo::get_supportsRenderTextures", "SystemInfo::SupportsRenderTextureFormat", "SystemInfo::get_deviceName",
    "SystemInfo::get_deviceModel", "SystemInfo::get_deviceType", "Screen::get_width", "Screen::get_height", "Screen::get_dpi",
    "Screen::get_fullScreen", "Screen::set_fullScreen", "QualitySettings::get_pixelLightCount",
    "QualitySettings::set_pixelLightCount", "QualitySettings::get_activeColorSpace",
    "TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper", "TouchScreenKeyboard::Destroy",
    "TouchScreenKeyboard::get_text", "TouchScreenKeyboard::set_text", "TouchScreenKeyboard::set_hideInput",
    "TouchScreenKeyboard::get_active", "TouchScreenKeyboard::set_active", "TouchScreenKeyboard::get_done",
    "TouchScreenKeyboard::get_wasCanceled", "AssetBundleCreateRequest::get_assetBundle",
    "AssetBundleCreateRequest::DisableCompatibilityChecks", "AssetBundleRequest::get_asset", "AssetBundleRequest::get_allAssets",
    "AssetBundle::LoadAssetAsync_Internal", "AssetBundleManifest::GetAllAssetBundles",
    "AssetBundleManifest::INTERNAL_CALL_GetAssetBundleHash", "Caching::get_ready",
    "ScriptableObject::Internal_CreateScriptableObject", "ScriptableObject::CreateInstance",
    "ScriptableObject::CreateInstanceFromType", "Coroutine::ReleaseCoroutine",
    "UnhandledExceptionHandler::NativeUnhandledExceptionHandler",
};
// Bare method names; the registration test puts the namespace and the Playable class in front of
// them.
const char* const kPlayableNames[] = {
    "InstantiateEnginePlayable", "ReleaseEnginePlayable", "GetUniqueIDInternal", "GenerateUniqueId", "get_time", "set_time",
    "get_state", "set_state", "get_inputCount", "get_outputCount", "GetInput", "GetOutput", "GetInputs", "GetOutputs",
    "GetInputsInternal", "GetOutputsInternal", "ConnectInternal", "DisconnectInternal", "ClearInputs", "SetInputWeightInternal",
    "GetInputWeightInternal",
};

// Nothing checks F against the registered function: the pointer is only cast, so a wrong parameter
// or return type in a test is undefined behaviour and not a compile error. Bool results are read
// as int32_t throughout.
template<class F> F Icall(const std::string& name)
{
    const void* fn = LookupInternalCall(name.c_str());
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
    // function that returns one. An unknown name therefore yields null after the failure is
    // recorded, and the caller crashes when it calls it.
    EXPECT_NE(fn, nullptr) << name;
    return reinterpret_cast<F>(const_cast<void*>(fn));
}
// Sys("Screen::get_width") looks up "ZavelEngine.Screen::get_width".
template<class F> F Sys(const char* name) { return Icall<F>(std::string("ZavelEngine.") + name); }
template<class F> F Play(const char* name) { return Icall<F>(std::string("ZavelEngine.Experimental.Director.Playable::") + name); }

// A null string becomes "<null>", so a test can tell it from an empty one; the keyboard test
// relies on that when it expects "".
std::string Utf8(RtObject* s) { return s != nullptr ? reinterpret_cast<System::String*>(s)->ToUTF8() : "<null>"; }
template<class T> RtObject* Raw(const Ref<T>& o) { return reinterpret_cast<RtObject*>(o.Get()); }
void* HandleOf(RtObject* o) { return *reinterpret_cast<void**>(reinterpret_cast<char*>(o) + 16); }

// Gives each case a running managed runtime, a full table of internal calls and a new screen
// manager. The state behind the bindings is global, so SetUp resets it before use and TearDown
// again afterwards.
class ApiBindingsTest : public input_test::ManagerTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first here and last in TearDown, so its managers exist for as long
        // as the steps in between need them.
        ManagerTest::SetUp();
        // The runtime must run and this thread must be attached before classes are registered and
        // managed objects made.
        InitializeCore();
        AttachCurrentThread();
        RegisterManagedClass<ManagedPlayable>();
        RegisterManagedClass<MixerPlayable>();
        RegisterManagedClass<ApiStandIns::TouchScreenKeyboard>();
        // Emptied before it is filled, because the registration test leaves a table with only part
        // of the names.
        ResetInternalCalls();
        RegisterBuiltinInternalCalls();
        ResetPlatformServicesForTests();
        ResetSystemBindingsForTests();
        // Destroying first drops a manager left by an earlier case together with its pending
        // full-screen request; the screen test counts on starting without one.
        DestroyScreenManager();
        CreateScreenManager();
        ResetIPhoneScreenState();
    }
    void TearDown() override
    {
        // SetUp makes no director manager; the playable cases bring it into being. Some cases have
        // already destroyed this manager or the screen manager, so both calls may find nothing to
        // do.
        DestroyDirectorManager();
        DestroyScreenManager();
        ResetIPhoneScreenState();
        ResetDeviceFacts();
        ResetPlatformServicesForTests();
        ResetInternalCalls();
        ManagerTest::TearDown();
    }
    // New alone leaves the handle null; InstantiateEnginePlayable makes the native playable and
    // stores it in the object.
    Ref<ManagedPlayable> NewPlayable()
    {
        Ref<ManagedPlayable> p = New<ManagedPlayable>();
        Play<void (*)(RtObject*)>("InstantiateEnginePlayable")(Raw(p));
        return p;
    }
};
} // namespace

// The program's start-up list registers every managed name, and the registrars of these files
// register those names and nothing else.
TEST_F(ApiBindingsTest, EveryManagedNameIsRegistered)
{
    // This first pass reads the table that SetUp filled from the whole start-up list.
    for (const char* n : kSystemNames)
        EXPECT_NE(LookupInternalCall((std::string("ZavelEngine.") + n).c_str()), nullptr) << n;
    // A set, because its size is compared with the table's count: a name written twice above must
    // not count twice.
    std::set<std::string> own;
    for (const char* n : kPlayableNames)
        own.insert(std::string("ZavelEngine.Experimental.Director.Playable::") + n);
    // The 25 depends on the order of kSystemNames: entries 0 to 24 end with
    // TouchScreenKeyboard::get_wasCanceled, and the asset-bundle names begin at 25. A system,
    // screen, quality or keyboard name added to the list has to go before that point and raise
    // this number.
    for (size_t i = 0; i < 25; ++i) // system, screen, quality and keyboard
        own.insert(std::string("ZavelEngine.") + kSystemNames[i]);
    own.insert("ZavelEngine.Object::Internal_CloneSingle");
    own.insert("ZavelEngine.Object::INTERNAL_CALL_Internal_InstantiateSingle");
    // Starts from an empty table, so that what is counted next comes from these four registrars
    // alone.
    ResetInternalCalls();
    RegisterSystemBindingsInternalCalls();
    RegisterKeyboardBindingsInternalCalls();
    RegisterPlayableBindingsInternalCalls();
    RegisterCloneBindingsInternalCalls();
    // 21 playable, 25 system and 2 cloning names make 48. An equal count together with a
    // successful lookup of each name proves that the registrars add no other name, which neither
    // check could show alone.
    EXPECT_EQ(InternalCallCount(), own.size());
    for (const std::string& name : own)
        EXPECT_NE(LookupInternalCall(name.c_str()), nullptr) << name;
}

// Expected texts come from the native functions and not from constants, so the case holds on
// whatever machine runs it.
TEST_F(ApiBindingsTest, SystemInfoAnswersFromTheDeviceAndTheMachine)
{
    EXPECT_EQ(Utf8(Sys<RtObject* (*)()>("SystemInfo::get_operatingSystem")()), std::string(GetSystemName()) + " " + GetSystemVersion());
    EXPECT_EQ(Utf8(Sys<RtObject* (*)()>("SystemInfo::get_processorType")()), GetProcessorTypeString());
    EXPECT_EQ(Utf8(Sys<RtObject* (*)()>("SystemInfo::get_deviceName")()), GetDeviceName());
    EXPECT_EQ(Utf8(Sys<RtObject* (*)()>("SystemInfo::get_deviceModel")()), GetDeviceModel());
    EXPECT_EQ(Sys<int32_t (*)()>("SystemInfo::get_deviceType")(), 1);
    const int32_t mb = Sys<int32_t (*)()>("SystemInfo::get_systemMemorySize")();
    EXPECT_GT(mb, 0);
    // The division drops the remainder: 8589934592 bytes give 8192.
    EXPECT_EQ(static_cast<uint64_t>(mb), GetPhysicalMemoryBytes() / 1048576);

    // Render textures: the format is checked first, then the device's support.
    auto supports = Sys<int32_t (*)(int32_t)>("SystemInfo::SupportsRenderTextureFormat");
    // The capabilities are global and changed through the returned reference, so a full copy is
    // put back at the end. Only EXPECT is used in between; a failing ASSERT would leave the case
    // early and skip the restore.
    GraphicsCapabilities saved = GetGraphicsCaps();
    GetGraphicsCaps().supportsRenderTextures = false;
    // Format 0 is marked as supported while the device flag is off, so the 0 expected from
    // supports(0) can only come from the device flag.
    GetGraphicsCaps().supportsRenderTextureFormat[0] = true;
    const std::string invalid = "ArgumentException: Failed SupportsRenderTextureFormat; format is not a valid RenderTextureFormat";
    // 22 is the first value past the accepted ones, as 21 below gets an answer instead of an
    // exception. The exception comes even though the device flag is off, which shows that the
    // format is checked first.
    EXPECT_EQ(Raised([&] { supports(22); }), invalid);
    EXPECT_EQ(Raised([&] { supports(-1); }), invalid);
    EXPECT_EQ(supports(0), 0);
    EXPECT_EQ(Sys<int32_t (*)()>("SystemInfo::get_supportsRenderTextures")(), 0);
    GetGraphicsCaps().supportsRenderTextures = true;
    // With the device flag on, the entry of the format decides: entry 0 is still true from above,
    // entry 21 is not.
    GetGraphicsCaps().supportsRenderTextureFormat[21] = false;
    EXPECT_EQ(supports(0), 1);
    EXPECT_EQ(supports(21), 0);
    GetGraphicsCaps() = saved;
}

TEST_F(ApiBindingsTest, ScreenReadsTheScreenManagerAndRequestsOnlyChanges)
{
    // Known values are put into the native state, and the getters must return them unchanged;
    // TearDown resets them.
    SetMainScreenSize(750, 1334);
    GetDeviceFacts().screenDpi = 401.0f;
    EXPECT_EQ(Sys<int32_t (*)()>("Screen::get_width")(), 750);
    EXPECT_EQ(Sys<int32_t (*)()>("Screen::get_height")(), 1334);
    EXPECT_EQ(Sys<float (*)()>("Screen::get_dpi")(), 401.0f);
    EXPECT_EQ(Sys<int32_t (*)()>("Screen::get_fullScreen")(), 0);

    auto setFullScreen = Sys<void (*)(int32_t)>("Screen::set_fullScreen");
    setFullScreen(0); // no change: no request
    // -1 stands for no pending request. The setter compares with the pending request if there is
    // one and otherwise with the current state, which is 0 here.
    EXPECT_EQ(GetScreenManager().GetRequestedFullScreen(), -1);
    setFullScreen(1);
    setFullScreen(1); // twice in one frame: one request
    EXPECT_EQ(GetScreenManager().GetRequestedFullScreen(), 1);
    setFullScreen(0); // undone in the same frame: the pending request is what it compares with
    EXPECT_EQ(GetScreenManager().GetRequestedFullScreen(), 0);

    DestroyScreenManager(); // before start-up made one
    EXPECT_EQ(Sys<int32_t (*)()>("Screen::get_width")(), 0);
    // Nothing is expected of this call except that it returns with no manager to ask.
    setFullScreen(1);
}

TEST_F(ApiBindingsTest, QualityLevelPixelLightsAndColourSpace)
{
    auto get = Sys<int32_t (*)()>("QualitySettings::get_pixelLightCount");
    auto set = Sys<void (*)(int32_t)>("QualitySettings::set_pixelLightCount");
    // Without settings the getter answers 0 and the setter after it has nowhere to write.
    EXPECT_EQ(get(), 0); // no settings loaded
    set(3);
    EXPECT_EQ(Sys<int32_t (*)()>("QualitySettings::get_activeColorSpace")(), -1);

    QualitySettings* quality = Make<QualitySettings>();
    ASSERT_NE(quality, nullptr);
    quality->SetDefaultValues();
    GetManagerRegistry().Set(kQualitySettingsSlot, quality);
    // Reading 4 and not 3 shows that the earlier set(3) was dropped and not kept until settings
    // arrived.
    EXPECT_EQ(get(), 4); // the current level, "Fantastic"
    set(1);
    EXPECT_EQ(get(), 1);
    // The setter writes into the current level's own record, so native readers see the new count
    // too.
    EXPECT_EQ(quality->GetCurrent().pixelLightCount, 1);
    // Empties the slot so that later cases again begin without quality settings.
    GetManagerRegistry().Set(kQualitySettingsSlot, nullptr);
}

TEST_F(ApiBindingsTest, KeyboardObjectOwnsItsRecordAndAnswersNeutrallyWithout)
{
    // The constructor helper receives this block by address and reads it by position, so order and
    // field width are part of the call. Neighbouring flags differ (1, 0, 1, 0), so autocorrection
    // and multiline, or multiline and secure, read in swapped order would fail the checks below.
    struct Arguments
    {
        int32_t type, autocorrection, multiline, secure, alert;
    } args = {2, 1, 0, 1, 0};
    Ref<ApiStandIns::TouchScreenKeyboard> kb = New<ApiStandIns::TouchScreenKeyboard>();
    RtObject* self = Raw(kb);
    // The third argument is the initial text and the fourth the placeholder, as the checks on
    // "fare" and "amount" show.
    Sys<void (*)(RtObject*, Arguments*, RtObject*, RtObject*)>("TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper")(
        self, &args, Raw(Str("fare")), Raw(Str("amount")));
    ASSERT_NE(HandleOf(self), nullptr);
    const KeyboardConfiguration& config = KeyboardGetConfiguration();
    EXPECT_EQ(config.keyboardType, 2);
    EXPECT_TRUE(config.autocorrection);
    EXPECT_FALSE(config.multiline);
    EXPECT_TRUE(config.secure);
    EXPECT_EQ(config.placeholder, "amount");

    auto getText = Sys<RtObject* (*)(RtObject*)>("TouchScreenKeyboard::get_text");
    auto active = Sys<int32_t (*)(RtObject*)>("TouchScreenKeyboard::get_active");
    auto setActive = Sys<void (*)(RtObject*, int32_t)>("TouchScreenKeyboard::set_active");
    auto done = Sys<int32_t (*)(RtObject*)>("TouchScreenKeyboard::get_done");
    auto canceled = Sys<int32_t (*)(RtObject*)>("TouchScreenKeyboard::get_wasCanceled");
    EXPECT_EQ(Utf8(getText(self)), "fare");
    Sys<void (*)(RtObject*, RtObject*)>("TouchScreenKeyboard::set_text")(self, Raw(Str("12")));
    // set_text replaces the text, so nothing of "fare" is left.
    EXPECT_EQ(KeyboardGetText(), "12");
    setActive(self, 1);
    EXPECT_EQ(active(self), 1);
    // Takes no object: hiding the input is a setting of the one shared keyboard.
    Sys<void (*)(int32_t)>("TouchScreenKeyboard::set_hideInput")(1);
    EXPECT_TRUE(KeyboardIsInputHidden());
    // Typing appends to the text: "12" and "42" give "1242". Submitting then ends the input as
    // done and not as cancelled.
    TypeKeyboardText("42");
    SubmitKeyboard();
    EXPECT_EQ(done(self), 1);
    EXPECT_EQ(canceled(self), 0);
    EXPECT_EQ(Utf8(getText(self)), "1242");

    auto destroy = Sys<void (*)(RtObject*)>("TouchScreenKeyboard::Destroy");
    destroy(self);
    // Destroy clears the field, and that is how the second call knows that there is nothing left
    // to free.
    EXPECT_EQ(HandleOf(self), nullptr);
    destroy(self);    // nothing left
    destroy(nullptr); // nothing at all
    // An empty string and not null: Utf8 would have turned null into "<null>".
    EXPECT_EQ(Utf8(getText(self)), "");
    EXPECT_EQ(Utf8(getText(nullptr)), "");
    // This was 1 before Destroy. The answer therefore depends on the object's record and is not
    // simply read from the shared keyboard, which still holds its text.
    EXPECT_EQ(done(self), 0);
    EXPECT_EQ(active(self), 0);
    EXPECT_EQ(canceled(nullptr), 0);
    setActive(self, 0); // nothing: a destroyed object leaves the keyboard as it is
    EXPECT_EQ(KeyboardGetText(), "1242");
}

TEST_F(ApiBindingsTest, PlayableGraphThroughTheHandles)
{
    Ref<ManagedPlayable> mixer = NewPlayable();
    Ref<ManagedPlayable> clip = NewPlayable();
    ASSERT_NE(HandleOf(Raw(mixer)), nullptr);
    // The unique id of a playable is the address of its native object, the same value as the
    // handle.
    EXPECT_EQ(Play<intptr_t (*)(RtObject*)>("GetUniqueIDInternal")(Raw(mixer)), reinterpret_cast<intptr_t>(HandleOf(Raw(mixer))));
    auto unique = Play<int32_t (*)()>("GenerateUniqueId");
    // The counter may have been used before, so only the step of one is checked and not the first
    // value.
    const int32_t first = unique();
    EXPECT_EQ(unique(), first + 1);

    auto connect = Play<int32_t (*)(RtObject*, RtObject*, int32_t, int32_t)>("ConnectInternal");
    // Source first, target second. With -1 for both ports the call picks them itself; the lookups
    // below find the link at index 0 on either side.
    EXPECT_EQ(connect(Raw(clip), Raw(mixer), -1, -1), 1);
    EXPECT_EQ(Play<int32_t (*)(RtObject*)>("get_inputCount")(Raw(mixer)), 1);
    EXPECT_EQ(Play<int32_t (*)(RtObject*)>("get_outputCount")(Raw(clip)), 1);
    auto input = Play<RtObject* (*)(RtObject*, int32_t)>("GetInput");
    // Compares pointers: the graph hands back the managed object that was connected, not a new
    // wrapper around the same handle.
    EXPECT_EQ(input(Raw(mixer), 0), Raw(clip));
    // An index just below or just past the single input gives null and raises nothing.
    EXPECT_EQ(input(Raw(mixer), -1), nullptr);
    EXPECT_EQ(input(Raw(mixer), 1), nullptr);
    EXPECT_EQ(Play<RtObject* (*)(RtObject*, int32_t)>("GetOutput")(Raw(clip), 0), Raw(mixer));

    // Arrays and lists of the managed playable class, whatever subclass asks.
    RtArray* inputs = reinterpret_cast<RtArray*>(Play<RtObject* (*)(RtObject*)>("GetInputs")(Raw(mixer)));
    ASSERT_NE(inputs, nullptr);
    // Compares the exact class, since an array of another element type would not fit the managed
    // return type.
    EXPECT_EQ(reinterpret_cast<RtObject*>(inputs)->klass, ClassOf<System::Array<Ref<ManagedPlayable>>>());
    ASSERT_EQ(Scripting::GetArrayLengthNoCheck(inputs), 1u);
    // This form fills a list that the caller owns instead of making an array.
    ListRef<Ref<ManagedPlayable>> list = New<System::Collections::Generic::List<Ref<ManagedPlayable>>>();
    Play<void (*)(RtObject*, RtObject*)>("GetOutputsInternal")(Raw(clip), Raw(list));
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->At(0).Get(), mixer.Get());

    auto setWeight = Play<int32_t (*)(RtObject*, int32_t, float)>("SetInputWeightInternal");
    auto getWeight = Play<float (*)(RtObject*, int32_t)>("GetInputWeightInternal");
    EXPECT_EQ(setWeight(Raw(mixer), 0, 0.25f), 1);
    // 0.25 has an exact binary form, so an exact comparison is sound.
    EXPECT_EQ(getWeight(Raw(mixer), 0), 0.25f);
    EXPECT_EQ(setWeight(Raw(mixer), 5, 0.5f), 1); // always true
    // The mixer has one input, so index 5 does not exist; the write changed nothing and -1 reports
    // the absent input.
    EXPECT_EQ(getWeight(Raw(mixer), 5), -1.0f);
    Play<void (*)(RtObject*, int32_t)>("set_state")(Raw(mixer), 0);
    EXPECT_EQ(Play<int32_t (*)(RtObject*)>("get_state")(Raw(mixer)), 0);
    EXPECT_EQ(Play<double (*)(RtObject*)>("get_time")(Raw(mixer)), 0.0);

    Play<void (*)(RtObject*, int32_t)>("DisconnectInternal")(Raw(mixer), 0);
    EXPECT_EQ(input(Raw(mixer), 0), nullptr);
    Play<void (*)(RtObject*, int32_t)>("DisconnectInternal")(nullptr, 0); // a null target: nothing

    // Released: the handle is cleared and every call but the list check raises GetRef.
    auto release = Play<void (*)(RtObject*)>("ReleaseEnginePlayable");
    // The first release clears the handle; the next two calls, on an empty object and on null,
    // must do nothing.
    release(Raw(clip));
    EXPECT_EQ(HandleOf(Raw(clip)), nullptr);
    release(Raw(clip));
    release(nullptr);
    EXPECT_EQ(Raised([&] { Play<int32_t (*)(RtObject*)>("get_inputCount")(Raw(clip)); }), "NullReferenceException: GetRef");
    // The list is checked before the handle. On the same released object a null list gives the
    // ArgumentException, and only a valid list gets as far as the GetRef error.
    EXPECT_EQ(Raised([&] { Play<void (*)(RtObject*, RtObject*)>("GetInputsInternal")(Raw(clip), nullptr); }),
              "ArgumentException: The results list cannot be null");
    EXPECT_EQ(Raised([&] { Play<void (*)(RtObject*, RtObject*)>("GetInputsInternal")(Raw(clip), Raw(list)); }), "NullReferenceException: GetRef");

    // The engine releasing a playable leaves its managed object empty, not dangling.
    Ref<MixerPlayable> sub = New<MixerPlayable>();
    Play<void (*)(RtObject*)>("InstantiateEnginePlayable")(Raw(sub));
    // Without connections the result is still an array and not null, and its class is that of the
    // base even though a MixerPlayable asks.
    RtArray* none = reinterpret_cast<RtArray*>(Play<RtObject* (*)(RtObject*)>("GetOutputs")(Raw(sub)));
    EXPECT_EQ(reinterpret_cast<RtObject*>(none)->klass, ClassOf<System::Array<Ref<ManagedPlayable>>>());
    // Clears the handles of playables that are still alive: sub and also mixer, which was
    // disconnected above but not released.
    GetDirectorManager().DestroyAllPlayables();
    EXPECT_EQ(HandleOf(Raw(sub)), nullptr);
    EXPECT_EQ(HandleOf(Raw(mixer)), nullptr);
}

TEST_F(ApiBindingsTest, PlayablesDoNotOutliveAnUnloadedSceneOrTheEndOfPlay)
{
    auto instantiate = Play<void (*)(RtObject*)>("InstantiateEnginePlayable");
    Ref<MixerPlayable> first = New<MixerPlayable>();
    instantiate(Raw(first));
    ASSERT_NE(HandleOf(Raw(first)), nullptr);
    // The playable was not tied to any scene, yet an unload empties its handle.
    GetEngineCallbacks()[kCallbackSceneUnloaded].Invoke(int32_t(7));
    EXPECT_EQ(HandleOf(Raw(first)), nullptr);

    // A second object, made after the first was dropped, shows that playables can still be created
    // once a scene has been unloaded.
    Ref<MixerPlayable> second = New<MixerPlayable>();
    instantiate(Raw(second));
    ASSERT_NE(HandleOf(Raw(second)), nullptr);
    GetEngineCallbacks()[kCallbackExitPlayMode].Invoke();
    EXPECT_EQ(HandleOf(Raw(second)), nullptr);

    // A destroyed manager leaves neither list pointing at it.
    DestroyDirectorManager();
    // Entries left behind in either callback list would be called here on a manager that no longer
    // exists.
    GetEngineCallbacks()[kCallbackSceneUnloaded].Invoke(int32_t(7));
    GetEngineCallbacks()[kCallbackExitPlayMode].Invoke();
    // Also shows that invoking the callbacks did not create a new manager.
    EXPECT_EQ(GetDirectorManagerPtr(), nullptr);
}
