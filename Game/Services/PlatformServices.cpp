#include "Game/Services/PlatformServices.h"

#include "Game/Common/Singleton.h"

namespace Game
{
PlatformServices::PlatformServices() { Singleton<PlatformServices>::Construct(this); }

StringRef PlatformServices::ResolvePath(StringRef path)
{
    if (System::String::IsNullOrEmpty(path.Get()))
        return path;
    const std::u16string_view v = path->View();
    const size_t slash = v.find_last_of(u"/\\");
    if (slash == std::u16string_view::npos)
        return path;
    return path->Substring(static_cast<int32_t>(slash + 1));
}

void PlatformServices::ReportAchievement(StringRef, Ref<System::Object> context,
                                         Vantix::DelegateRef<void(Ref<System::Object>, bool, bool)> callback)
{
    if (callback.Get() != nullptr)
        callback->Invoke(context, false, true);
}
} // namespace Game

VANTIX_DEFINE(Game::PlatformServices, System::Object, "Assembly-CSharp.dll", "Game", "PlatformServices", Vantix::kTypePublic) {}
