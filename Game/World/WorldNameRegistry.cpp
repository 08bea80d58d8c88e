/*
 * Keeps one process-wide dictionary as a set of names, which the methods reach through Names().
 * Register fills it, Contains and Count read it, and ResetForTests empties it so that the same
 * names can be registered again.
 */
#include "Game/World/WorldNameRegistry.h"

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
// A function-local static: static storage is scanned by the collector.
Vantix::DictionaryRef<Vantix::StringRef, bool>& Names()
{
    static Vantix::DictionaryRef<Vantix::StringRef, bool> s_Names = Vantix::New<Vantix::Dictionary<Vantix::StringRef, bool>>();
    return s_Names;
}
} // namespace

void WorldNameRegistry::Register(Vantix::ArrayRef<Vantix::StringRef> names)
{
    Vantix::StringRef joined = System::String::Empty();
    for (int32_t i = 0; i < names->Length(); ++i)
    {
        // A duplicate raises here: the names before it stay registered and the log line is not
        // reached.
        Names()->Add((*names)[i], true);
        // The first name is taken alone, so no separator leads the list.
        joined = i == 0 ? (*names)[i] : Vantix::Format("{0}, {1}", joined, (*names)[i]);
    }
    ZavelEngine::Debug::Log(Vantix::Format("World names registered: {0} ({1})", names->Length(), joined));
}

bool WorldNameRegistry::Contains(Vantix::StringRef name) { return name.Get() != nullptr && Names()->ContainsKey(name); }
int32_t WorldNameRegistry::Count() { return Names()->Count(); }
void WorldNameRegistry::ResetForTests() { Names()->Clear(); }
} // namespace Game
