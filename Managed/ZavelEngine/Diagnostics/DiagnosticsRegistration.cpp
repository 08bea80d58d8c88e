/*
 * Registers the runtime classes of the logging, application, event, web form, attribute and cloud
 * configuration code in one pass, and supplies the shared generic definition behind the
 * copy-on-write caches. Enums and interfaces are registered the same way as classes.
 */
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Diagnostics/Attributes.h"
#include "Managed/ZavelEngine/Diagnostics/CloudServiceConfig.h"
#include "Managed/ZavelEngine/Diagnostics/CopyOnWriteCache.h"
#include "Managed/ZavelEngine/Diagnostics/Events.h"
#include "Managed/ZavelEngine/Diagnostics/StackTrace.h"
#include "Managed/ZavelEngine/Diagnostics/WebForms.h"
#include "Platform/Vantix/VantixApi.h"

namespace ZavelEngine
{
Vantix::RtClass* CopyOnWriteCacheDefinition()
{
    // The local static makes the definition once, on the first call, and each later call returns
    // the same record. Every key and value combination of the cache template names it as its
    // generic definition; the 2 in the name counts those two type parameters.
    static Vantix::RtClass* k = Vantix::GenericDefinition("ZavelEngine.dll", "ZavelEngine", "CopyOnWriteCache`2",
                                                          Vantix::CoreClass(Vantix::kCoreObject), false);
    return k;
}
} // namespace ZavelEngine

// CopyOnWriteCache has no entry in this list because an instantiation registers itself when its
// StaticClass runs. A new plain class of this directory needs its own line here.
void RegisterZavelEngineDiagnosticsClasses()
{
    using namespace ZavelEngine;
    Vantix::RegisterManagedClass<LogType>();
    Vantix::RegisterManagedClass<ILogSink>();
    Vantix::RegisterManagedClass<IScriptLogger>();
    Vantix::RegisterManagedClass<ScriptLogger>();
    Vantix::RegisterManagedClass<DebugLogHandler>();
    Vantix::RegisterManagedClass<Debug>();
    Vantix::RegisterManagedClass<EngineString>();
    Vantix::RegisterManagedClass<StackTraceUtility>();
    Vantix::RegisterManagedClass<UnhandledExceptionHandler>();
    Vantix::RegisterManagedClass<Application>();
    Vantix::RegisterManagedClass<PreferencesException>();
    Vantix::RegisterManagedClass<PlayerPrefs>();
    Vantix::RegisterManagedClass<Screen>();
    Vantix::RegisterManagedClass<SystemInfo>();
    Vantix::RegisterManagedClass<QualitySettings>();
    Vantix::RegisterManagedClass<AssemblyIsEditorAssembly>();
    Vantix::RegisterManagedClass<ReflectionUtility>();
    Vantix::RegisterManagedClass<Events::PersistentListenerMode>();
    Vantix::RegisterManagedClass<Events::ListenerCallState>();
    // The call classes follow their base, and TypedListenerCall comes before CachedListenerCall,
    // which derives from it. Keep a parent ahead of its children when adding to this list.
    Vantix::RegisterManagedClass<Events::ListenerCallBase>();
    Vantix::RegisterManagedClass<Events::ListenerCall>();
    Vantix::RegisterManagedClass<Events::TypedListenerCall>();
    Vantix::RegisterManagedClass<Events::CachedListenerCall>();
    Vantix::RegisterManagedClass<Events::ListenerCallList>();
    Vantix::RegisterManagedClass<Events::ListenerArguments>();
    Vantix::RegisterManagedClass<Events::PersistentListener>();
    Vantix::RegisterManagedClass<Events::PersistentListenerGroup>();
    Vantix::RegisterManagedClass<Events::SerializedEventBase>();
    Vantix::RegisterManagedClass<Events::SerializedEvent>();
    // The generic events the system uses; others are made on first use.
    Vantix::RegisterManagedClass<Events::SerializedEventT<bool>>();
    // Each argument type makes a separate runtime class, so an event of int32_t and one of float
    // need an entry each.
    Vantix::RegisterManagedClass<Events::SerializedEventT<int32_t>>();
    Vantix::RegisterManagedClass<Events::SerializedEventT<float>>();
    Vantix::RegisterManagedClass<Events::SerializedEventT<StringRef>>();
    Vantix::RegisterManagedClass<TextEncodingKind>();
    Vantix::RegisterManagedClass<TextEncoding>();
    Vantix::RegisterManagedClass<WebForm>();
    Vantix::RegisterManagedClass<WebTextEncoder>();
    Vantix::RegisterManagedClass<FieldDrawerAttribute>();
    Vantix::RegisterManagedClass<MultiLineTextAttribute>();
    Vantix::RegisterManagedClass<SpacingAttribute>();
    Vantix::RegisterManagedClass<TooltipAttribute>();
    Vantix::RegisterManagedClass<TypeRule>();
    Vantix::RegisterManagedClass<ReturnTypeRuleAttribute>();
    Vantix::RegisterManagedClass<Cloud::Service::CloudServiceConfig>();
}
