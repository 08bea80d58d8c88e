/*
 * Announces an uncaught managed exception to the handlers subscribed on one domain object, which
 * is created on first use. RaiseUnhandledException fetches that object, wraps the exception and
 * its terminating flag in event arguments and invokes the handlers.
 */
#include "Platform/Vantix/VantixAppDomain.h"

#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

VANTIX_DEFINE(System::UnhandledExceptionEventArgs, System::Object, "mscorlib.dll", "System", "UnhandledExceptionEventArgs",
              Vantix::kTypePublic)
{
    VANTIX_PROPERTY(ExceptionObject);
    VANTIX_PROPERTY(IsTerminating);
}
VANTIX_DEFINE(System::AppDomain, System::Object, "mscorlib.dll", "System", "AppDomain", Vantix::kTypePublic | Vantix::kTypeSealed)
{
    VANTIX_PROPERTY(CurrentDomain);
}

Vantix::Ref<System::AppDomain> System::AppDomain::get_CurrentDomain()
{
    // Static storage is scanned: the domain and its handlers live as long as the program.
    static Vantix::Ref<AppDomain> s_Domain = Vantix::New<AppDomain>();
    return s_Domain;
}

namespace Vantix
{
bool RaiseUnhandledException(RtObject* exception, bool isTerminating)
{
    auto handlers = System::AppDomain::get_CurrentDomain()->UnhandledException;
    // Checked first, so that nothing is allocated for the arguments when nobody listens.
    if (handlers.Get() == nullptr)
        return false;
    Ref<System::UnhandledExceptionEventArgs> args = New<System::UnhandledExceptionEventArgs>();
    args->_exception = Ref<System::Object>(reinterpret_cast<System::Object*>(exception));
    args->_isTerminating = isTerminating;
    // Only managed exceptions are swallowed; any other C++ exception still leaves the function.
    try
    {
        handlers->Invoke(Ref<System::Object>(System::AppDomain::get_CurrentDomain().Get()), args);
    }
    catch (const ManagedException&)
    {
    }
    // True means that handlers were subscribed, even if one of them threw.
    return true;
}
} // namespace Vantix
