/*
 * Keeps one process-wide list of functions that each empty one instance slot, and raises or logs
 * the errors shared by the singleton templates. A slot adds its function on first use, and the
 * reset runs whatever has been added by then.
 */
#include "Game/Common/Singleton.h"

#include <string>
#include <vector>

#include "Game/Core/GameLog.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace Game
{
namespace SingletonDetail
{
namespace
{
std::mutex& TrackLock()
{
    static std::mutex s_Lock;
    return s_Lock;
}
std::vector<void (*)()>& Tracked()
{
    // The list is never deleted, so it can still be used while other static objects are being
    // destroyed.
    static std::vector<void (*)()>* s_Clears = new std::vector<void (*)()>();
    return *s_Clears;
}
} // namespace

void ThrowAlreadyRegistered(Vantix::RtClass* klass)
{
    Vantix::ThrowFormat(Vantix::ClassOf<System::InvalidOperationException>(),
                        "An instance of the one-instance manager %s is registered already", klass->name.c_str());
}

void TrackSlot(void (*clear)())
{
    std::lock_guard<std::mutex> held(TrackLock());
    Tracked().push_back(clear);
}

namespace
{
// The type's text form: its full name.
std::string TypeText(const Vantix::RtClass* klass) { return klass->nameSpace.empty() ? klass->name : klass->nameSpace + "." + klass->name; }
} // namespace

void ThrowNoneLoaded(Vantix::RtClass* klass)
{
    Vantix::ThrowFormat(Vantix::ClassOf<Vantix::ZavelException>(), "No %s is loaded in any scene", TypeText(klass).c_str());
}

void ReportSeveralLoaded(Vantix::RtClass* klass, int32_t count)
{
    GameLog::Error(Vantix::Format("{0} objects of {1} are loaded; the first one is used", count, Vantix::Str(TypeText(klass).c_str())));
}
} // namespace SingletonDetail

void ResetAllSingletons()
{
    std::vector<void (*)()> clears;
    {
        // The list is copied under the lock and run after its release, because TrackSlot takes the
        // same non-recursive mutex.
        std::lock_guard<std::mutex> held(SingletonDetail::TrackLock());
        clears = SingletonDetail::Tracked();
    }
    for (void (*clear)() : clears)
        clear();
}
} // namespace Game
