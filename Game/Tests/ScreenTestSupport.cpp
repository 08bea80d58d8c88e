/*
 * Sets up and takes down the game around each screen test and supplies the nodes, taps and log
 * counts the tests work with. SetUp builds the singletons from master data up to the services and
 * then a resource manager for the image loader, while TearDown lets go of them in its own order.
 * Texts come from LayeredTexts, which merges two folders into one table. The clock reads the
 * static s_Now, so time stands still until a test changes it. The flow has no machines, so a fired
 * trigger ends up as a log line, which Fired counts.
 */
#include "Game/Tests/ScreenTestSupport.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Game/Server/AssetBundleService.h"
#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine.UI/Core/UIComponent.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Platform/Vantix/VantixJson.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/Transform.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

namespace ScreenTest
{
// The game's tables with the screens' own texts laid over them.
struct LayeredTexts : Game::LocalizationSource
{
    VANTIX_OBJECT(LayeredTexts);
    VANTIX_OVERRIDE(Vantix::StringRef, LoadText, (Vantix::StringRef resourceName))
    {
        // Only the part after the last slash names the file, so a resource name ending in /English
        // reads English.json from each folder.
        std::string name = resourceName->ToUTF8();
        const size_t slash = name.find_last_of('/');
        if (slash != std::string::npos)
            name = name.substr(slash + 1);
        nlohmann::ordered_json merged = nlohmann::ordered_json::object();
        bool found = false;
        // The order decides who wins: a key in both files keeps the value of the second folder, so
        // the screens' texts override the game's.
        for (const char* folder : {"/Content/Game/Localization/", "/Game/Tests/ScreenTexts/"})
        {
            std::ifstream in(std::string(ZAVEL_SOURCE_DIR) + folder + name + ".json", std::ios::binary);
            // A table may be missing from either folder; null goes back only when both lack it.
            if (!in)
                continue;
            nlohmann::ordered_json part = nlohmann::ordered_json::parse(in);
            for (auto it = part.begin(); it != part.end(); ++it)
                merged[it.key()] = it.value();
            found = true;
        }
        if (!found)
            return nullptr;
        const std::string text = merged.dump();
        return System::String::FromUTF8(text.data(), text.size());
    }
};
} // namespace ScreenTest

VANTIX_DEFINE(ScreenTest::LayeredTexts, Game::LocalizationSource, "Assembly-CSharp.dll", "ScreenTest", "LayeredTexts", Vantix::kTypePublic) {}

namespace ScreenTest
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

int64_t ScreenFixture::s_Now = 0;

namespace
{
// The clock takes a plain function, which has no fixture to ask, hence the static; it is read at
// every call, so assigning s_Now moves the time at once.
int64_t FixedNow() { return ScreenFixture::s_Now; }
// Lives as long as the process: objects the collector frees later may still release on it.
RecordingGfxDevice& Device()
{
    static RecordingGfxDevice* device = new RecordingGfxDevice();
    return *device;
}
} // namespace

void ScreenFixture::SetUp()
{
    RegisterGameClasses();
    Vantix::RegisterManagedClass<LayeredTexts>();
    CoreApiFixture::SetUp();
    ResetAllSingletons();
    GameRoot::ResetForTests();
    // Set again for each test, since a static keeps what the test before left in it.
    s_Now = 1700000000000;
    GameClock::SetTimeSource(&FixedNow);
    Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
    md->root = Str(MasterDataFolder().c_str());
    Singleton<MasterDataManager>::Create(md.As<MasterDataSource>());
    Singleton<Localization>::Create(Vantix::New<LayeredTexts>().As<LocalizationSource>(), Str("English"), 8);
    Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
    settings->OnAfterRead();
    // An empty list rather than null: the flow starts with no machine, and a fired trigger is
    // logged as not taken.
    settings->machineNames = System::Array<Vantix::StringRef>::New(0);
    flow = Singleton<FlowController>::Create(settings);
    Singleton<MessageBus>::Create();
    Singleton<AssetBundleService>::Create(); // travel asks it for a location's content, as in the game
    state = Vantix::New<PlayerState>();
    services = Singleton<GameServices>::Create(state.Get(), true);
    SetGfxDevice(&Device()); // textures upload to a device that records
    // The resource manager gets its slot before the image loader, which loads through it, is
    // created.
    resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
    GetManagerRegistry().Set(kResourceManagerSlot, resources);
    Singleton<ImageLoader>::Create();
    Add<SoundEffects>(MakeGameObject("sounds"), false); // an empty table: every sound plays nothing
}

std::string ScreenFixture::MasterDataFolder() { return GameTest::ContentFolder(); }

std::string ScreenFixture::Localized(const char* key) { return Singleton<Localization>::GetInstance()->Get(Str(key))->ToUTF8(); }

void ScreenFixture::TearDown()
{
    // The roots keep their objects alive, so they are cleared before the singletons are reset and
    // the base fixture is torn down.
    flow = nullptr;
    state = nullptr;
    services = nullptr;
    ReleasePreloadManager();
    GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
    LazyComponentSingleton<SoundEffects>::ClearInstance();
    GameRoot::ResetForTests();
    GameClock::SetTimeSource(nullptr);
    SetGfxDevice(nullptr);
    ResetAllSingletons();
    CoreApiFixture::TearDown();
}

// Put together from native parts so that the object has a RectTransform before it is activated;
// the managed wrapper is taken only afterwards.
Ref<ZE::GameObject> ScreenFixture::Node(const char* name, Ref<ZE::GameObject> parent, float width, float height)
{
    Zavel::GameObject* go = static_cast<Zavel::GameObject*>(MakeObject(Zavel::GameObject::kClassID));
    go->SetName(name);
    auto* rt = static_cast<::RectTransform*>(MakeObject(::RectTransform::kClassID));
    go->AddComponentInternal(*rt);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    Ref<ZE::GameObject> w = Wrapper<ZE::GameObject>(go);
    if (parent.Get() != nullptr)
        w->get_transform()->SetParent(parent->get_transform(), false);
    w->get_transform().As<ZE::RectTransform>()->set_sizeDelta(ZE::Vector2(width, height));
    return w;
}

Ref<ZE::UI::Button> ScreenFixture::ButtonCalling(const char* name, Ref<ZE::GameObject> parent, Vantix::DelegateRef<void()> onClick)
{
    Ref<ZE::GameObject> go = Node(name, parent);
    go->AddComponent<ZE::UI::Image>();
    Ref<ZE::UI::Button> b = go->AddComponent<ZE::UI::Button>();
    if (onClick.Get() != nullptr)
        b->GetClickEvent()->AddListener(onClick);
    return b;
}

bool ScreenFixture::Tap(Ref<ZE::Component> target)
{
    using namespace ZE::UI;
    // The click is sent straight to the target's object with no event system and no raycast, so
    // neither position nor anything lying over the button matters.
    Ref<PointerData> click = Vantix::New<PointerData>(Ref<EventSystem>());
    return EventDispatch::Execute<IPointerClickReceiver>(target->get_gameObject(), click.As<EventData>(), EventDispatch::pointerClickHandler());
}

Ref<ZE::Sprite> ScreenFixture::NewSprite()
{
    return ZE::Sprite::Create(ZE::Texture2D::Create(4, 4), ZE::Rect(0, 0, 4, 4), ZE::Vector2(0.5f, 0.5f));
}

// Counts over the whole log, so a test that fires a trigger more than once compares with the
// running total.
int ScreenFixture::Fired(const char* trigger) { return m_Log.Count(std::string("No flow state takes the trigger ") + trigger); }

void ScreenFixture::Own(const char* district, int32_t level)
{
    Ref<DistrictRecord> d = Vantix::New<DistrictRecord>();
    d->level = level;
    state->districts->Set(Str(district), d);
}
} // namespace ScreenTest
