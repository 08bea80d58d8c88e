/*
 * Answers requests for a cloud save and achievements without doing any of the work: a callback, if
 * given, is invoked before the call returns, with success false and unavailable true. Nothing is
 * queued, so no state is shared between calls. Only the sign-in question goes out to the engine's
 * social layer.
 */
#include "Game/Services/PlatformServices.h"

#include "Game/Common/Singleton.h"
#include "Managed/ZavelEngine/Social/Social.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
PlatformServices::PlatformServices() { Singleton<PlatformServices>::Construct(this); }

StringRef PlatformServices::ResolvePath(StringRef path)
{
    if (System::String::IsNullOrEmpty(path.Get()))
        return path;
    const std::u16string_view v = path->View();
    // The last separator of either kind counts: in "a/b\c.txt" it is at 3, so the text from 4 on,
    // "c.txt", is returned.
    const size_t slash = v.find_last_of(u"/\\");
    if (slash == std::u16string_view::npos)
        return path;
    return path->Substring(static_cast<int32_t>(slash + 1));
}

void PlatformServices::ReportAchievement(StringRef, Ref<System::Object> context,
                                         Vantix::DelegateRef<void(Ref<System::Object>, bool, bool)> callback)
{
    // The callback runs inside this call, so the caller's own state must be ready for it
    // beforehand.
    if (callback.Get() != nullptr)
        callback->Invoke(context, false, true);
}
bool PlatformServices::IsSignedIn()
{
    try
    {
        Ref<ZavelEngine::SocialPlatforms::LocalPlayer> user = ZavelEngine::SocialPlatforms::SocialFacade::get_localUser();
        return user.Get() != nullptr && user->get_authenticated();
    }
    catch (const Vantix::ManagedException&)
    {
        return false; // no social platform: nobody is signed in
    }
}

void PlatformServices::SaveCloudCopy(Vantix::DelegateRef<void(Ref<System::Object>, bool, bool)> callback)
{
    if (callback.Get() != nullptr)
        callback->Invoke(nullptr, false, true);
}

void PlatformServices::LoadCloudCopy(Vantix::DelegateRef<void(bool, bool, Ref<System::Object>)> callback)
{
    // Here the flags come first and the payload last, the reverse of SaveCloudCopy's callback.
    if (callback.Get() != nullptr)
        callback->Invoke(false, true, nullptr);
}

void PlatformServices::QueryCloudCopyTime(Vantix::DelegateRef<void(bool, bool, Vantix::DateTime)> callback)
{
    // The default time is only a filler; the flags must be read first.
    if (callback.Get() != nullptr)
        callback->Invoke(false, true, Vantix::DateTime());
}
} // namespace Game

VANTIX_DEFINE(Game::PlatformServices, System::Object, "Assembly-CSharp.dll", "Game", "PlatformServices", Vantix::kTypePublic) {}
