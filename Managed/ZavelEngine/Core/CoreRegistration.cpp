/*
 * Hands a fixed list of engine types to the Vantix runtime, one template call per type, and then
 * lets RegisterZavelEngineSocialClasses add its own. The type is given as the template argument
 * and no call takes a runtime argument, so the wide set of includes is there to bring in the
 * declarations. There is no branching, no result to check and no state kept in this code. A new
 * core type needs both its header above and its own line in the function.
 */
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Display.h"
#include "Managed/ZavelEngine/Core/Object.h"
#include "Managed/ZavelEngine/Core/RectOffset.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Core/SerializationCallbacks.h"
#include "Managed/ZavelEngine/iOS/Advertising.h"
#include "Managed/ZavelEngine/iOS/Notifications.h"
#include "Managed/ZavelEngine/Services/NetworkViewID.h"
#include "Managed/ZavelEngine/Social/GameCenterPlatform.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Managed/ZavelEngine/Services/WebCamTexture.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"

using namespace ZavelEngine;

void RegisterZavelEngineCoreClasses()
{
    // Written with its namespace to keep it apart from System::Object, which the same headers use.
    // It stands ahead of Component and GameObject, which derive from it.
    Vantix::RegisterManagedClass<ZavelEngine::Object>();
    Vantix::RegisterManagedClass<HideFlags>();
    Vantix::RegisterManagedClass<NativePointerObject>();
    Vantix::RegisterManagedClass<Resources>();
    Vantix::RegisterManagedClass<Component>();
    Vantix::RegisterManagedClass<GameObject>();
    Vantix::RegisterManagedClass<RectOffset>();
    // Enums go through the same template as classes; the VANTIX_ENUM line in Component.h supplies
    // this one's managed names.
    Vantix::RegisterManagedClass<SendMessageOptions>();
    // This attribute and the next two are plain System::Attribute types, listed just before the
    // helper that deals with them.
    Vantix::RegisterManagedClass<RequiredComponentsAttribute>();
    Vantix::RegisterManagedClass<SingleInstanceComponentAttribute>();
    Vantix::RegisterManagedClass<RunInEditModeAttribute>();
    Vantix::RegisterManagedClass<AttributeHelperEngine>();
    Vantix::RegisterManagedClass<Behaviour>();
    Vantix::RegisterManagedClass<CodeBehaviour>();
    Vantix::RegisterManagedClass<CoroutineInstruction>();
    Vantix::RegisterManagedClass<WaitForSeconds>();
    Vantix::RegisterManagedClass<WaitForFixedUpdate>();
    Vantix::RegisterManagedClass<WaitForEndOfFrame>();
    Vantix::RegisterManagedClass<Coroutine>();
    Vantix::RegisterManagedClass<SetupCoroutine>();
    Vantix::RegisterManagedClass<ScriptableObject>();
    // The using directive opens ZavelEngine alone, so types in nested namespaces still need the
    // inner part of their name.
    Vantix::RegisterManagedClass<SceneManagement::LoadSceneMode>();
    Vantix::RegisterManagedClass<SceneManagement::Scene>();
    Vantix::RegisterManagedClass<SceneManagement::SceneManager>();
    Vantix::RegisterManagedClass<AsyncOperation>();
    Vantix::RegisterManagedClass<ResourceRequest>();
    Vantix::RegisterManagedClass<AssetBundleRequest>();
    Vantix::RegisterManagedClass<AssetBundleCreateRequest>();
    Vantix::RegisterManagedClass<AssetBundle>();
    Vantix::RegisterManagedClass<AssetBundleManifest>();
    Vantix::RegisterManagedClass<TextAsset>();
    Vantix::RegisterManagedClass<Time>();
    Vantix::RegisterManagedClass<Caching>();
    Vantix::RegisterManagedClass<NetworkPlayer>();
    Vantix::RegisterManagedClass<NetworkViewID>();
    Vantix::RegisterManagedClass<UnixEpochClock>();
    Vantix::RegisterManagedClass<EventType>();
    Vantix::RegisterManagedClass<EventModifiers>();
    Vantix::RegisterManagedClass<Event>();
    Vantix::RegisterManagedClass<TextEditOp>();
    Vantix::RegisterManagedClass<TextEditor>();
    Vantix::RegisterManagedClass<GUIObjectStack>();
    Vantix::RegisterManagedClass<Display>();
    Vantix::RegisterManagedClass<WebCamDevice>();
    Vantix::RegisterManagedClass<WebCamTexture>();
    // No platform condition surrounds the iOS entries, so they are registered in every build that
    // compiles this function, and their headers must compile there too.
    Vantix::RegisterManagedClass<iOS::ADBannerView>();
    Vantix::RegisterManagedClass<iOS::ADInterstitialAd>();
    Vantix::RegisterManagedClass<iOS::Device>();
    Vantix::RegisterManagedClass<iOS::DeviceGeneration>();
    Vantix::RegisterManagedClass<iOS::LocalNotification>();
    Vantix::RegisterManagedClass<iOS::RemoteNotification>();
    Vantix::RegisterManagedClass<iOS::NotificationServices>();
    Vantix::RegisterManagedClass<iOS::CalendarUnit>();
    Vantix::RegisterManagedClass<iOS::CalendarIdentifier>();
    Vantix::RegisterManagedClass<iOS::NotificationType>();
    // Listed by name like the others, although it is meant to be implemented by other types.
    Vantix::RegisterManagedClass<ISerializationCallbackReceiver>();
    Vantix::RegisterManagedClass<SocialPlatforms::GameCenter::GameCenterPlatform>();
    Vantix::RegisterManagedClass<SocialPlatforms::GameCenter::GcUserProfileData>();
    Vantix::RegisterManagedClass<SocialPlatforms::GameCenter::GcAchievementDescriptionData>();
    Vantix::RegisterManagedClass<SocialPlatforms::GameCenter::GcAchievementData>();
    Vantix::RegisterManagedClass<SocialPlatforms::GameCenter::GcScoreData>();
    Vantix::RegisterManagedClass<SocialPlatforms::GameCenter::GcLeaderboard>();
    // Runs last, after every type listed here has been registered. Types handled by that function
    // belong there rather than in this list.
    RegisterZavelEngineSocialClasses();
}
