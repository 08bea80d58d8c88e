#include "Game/Tests/HudTestSupport.h"

#include "Game/Server/AssetBundleService.h"
#include "Game/Common/Singleton.h"
#include "Game/Audio/SoundEffects.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Services/ResourceCache.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Platform/Vantix/VantixJson.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/Transform.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

namespace HudTest
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;

int64_t HudFixture::s_Now = 0;

namespace
{
int64_t FixedNow() { return HudFixture::s_Now; }
// Lives as long as the process: objects the collector frees later may still release on it.
RecordingGfxDevice& Device()
{
    static RecordingGfxDevice* device = new RecordingGfxDevice();
    return *device;
}
} // namespace

void HudFixture::SetUp()
{
    RegisterGameClasses();
    CoreApiFixture::SetUp();
    ResetAllSingletons();
    // The cache of loaded resources is process-wide: an entry another case left would hand this
    // case that case's texture.
    ResourceCache::ResetForTests();
    s_Now = 1700000000000;
    GameClock::SetTimeSource(&FixedNow);
    if (UsesContentMasterData())
    {
        Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
        md->root = Str(GameTest::ContentFolder().c_str());
        Singleton<MasterDataManager>::Create(md.As<MasterDataSource>());
    }
    else
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
    Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
    texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
    Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
    Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
    settings->OnAfterRead();
    settings->machineNames = System::Array<Vantix::StringRef>::New(0);
    flow = Singleton<FlowController>::Create(settings);
    Singleton<MessageBus>::Create();
    Singleton<AssetBundleService>::Create(); // travel asks it for a location's content, as in the game
    state = Vantix::New<PlayerState>();
    Singleton<GameServices>::Create(state.Get(), false);
    SetGfxDevice(&Device()); // textures upload to a device that records
    Component<SoundEffects>("Sounds"); // the handlers play their sounds through it
}

void HudFixture::TearDown()
{
    SetGfxDevice(nullptr);
    LazyComponentSingleton<SoundEffects>::ClearInstance();
    state = nullptr;
    flow = nullptr;
    GameClock::SetTimeSource(nullptr);
    GameTest::ResetSingletons();
    // The image loader's holds are process-wide, and the objects that hold them go below without
    // their OnDestroy (which would release them): let go of them here, or a later case finds them.
    ImageLoader::ResetForTests();
    ResourceCache::ResetForTests();
    CoreApiFixture::TearDown();
}

Zavel::GameObject* HudFixture::MakeRect(const char* name)
{
    Zavel::GameObject* go = static_cast<Zavel::GameObject*>(MakeObject(Zavel::GameObject::kClassID));
    go->SetName(name);
    ::RectTransform* t = static_cast<::RectTransform*>(MakeObject(::RectTransform::kClassID));
    go->AddComponentInternal(*t);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    return go;
}

bool HudFixture::FlagVariable(const char* name)
{
    return flow->HasVariable(Str(name)) && flow->GetVariableBool(Str(name));
}

bool HudFixture::Click(const Ref<ZavelEngine::GameObject>& target)
{
    namespace UI = ZavelEngine::UI;
    return UI::EventDispatch::Execute<UI::IPointerClickReceiver>(target, Vantix::New<UI::PointerData>(nullptr), UI::EventDispatch::pointerClickHandler());
}

void HudFixture::AddText(const char* key, const char* value)
{
    Singleton<Localization>::GetInstance()->m_Table->Set(Str(key), Str(value));
}

int HudFixture::Fired(const char* trigger)
{
    return m_Log.Count(std::string("No flow state takes the trigger ") + trigger);
}
} // namespace HudTest
