// The managed classes and methods of the engine assembly that native code uses by handle: array
// element classes, script base classes, coroutine yield classes, serialization attributes and the
// managed callbacks the engine invokes. Filled once by name, read through
// GetCommonScriptingClasses(), so hot paths never look a class up by name.
#pragma once

namespace Vantix
{
// Declared by name only, because the table holds nothing but pointers to it; the look-up code
// includes the runtime's own header. A handle comes from a search by namespace and name, first in
// the core library and then in the engine assembly's image, so a class of the same full name in
// the core library would be the one stored. The table borrows these handles: releasing or
// rebuilding it frees the table's own memory block and does nothing to the classes themselves.
struct RtClass;
// A method handle is found by name alone, with -1 as the parameter count so that any count
// matches. The search begins at the named class and moves to its parent until a method turns up,
// so the handle may belong to a base class. Overloads are not told apart: the first match is
// stored, and a caller must pass arguments that fit that one. When the class itself is not found,
// the loop has nothing to walk and the entry stays null.
struct RtMethod;
}

// How an entry is looked up, and what a miss reports.
enum CommonScriptingEntryKind
{
    // Required means that a miss is logged as an error, not that the build stops. If
    // AnimationCurve were absent, the log would show "Unable to find type
    // [ZavelEngine.dll]ZavelEngine.AnimationCurve", the field would hold null and the look-ups
    // after it would still run. Code that reads such a field therefore cannot take the kind as a
    // promise that the handle is there. The check happens again on every build, so a class that
    // stays missing is reported once per build.
    kCommonClassRequired, // "Unable to find type [%s]%s.%s"
    // The look-up is the same as for a required class, in the same two places, but a miss leaves
    // null without a word in the log. The null field is then the only sign that the class is
    // absent, so a reader of, say, androidJNIHelper has to test it before use. Changing an entry
    // between this kind and the required one alters only the reporting, never which class is found
    // or what is stored in the field.
    kCommonClassOptional, // silent
    // One message covers two different misses, an absent class and a class without the method,
    // since both end the search with null. For callLogCallback it reads "Unable to find method
    // CallLogCallback in [ZavelEngine.dll]ZavelEngine.Application". Entries are looked up
    // independently, so one absent class can produce several errors: without ADBannerView the log
    // gets one line for its required class entry and one for each of its three methods, four in
    // total.
    kCommonMethodLogged,  // "Unable to find method %s in [%s]%s.%s"
    // Used for the two methods of ISerializationCallbackReceiver, OnAfterDeserialize and
    // OnBeforeSerialize. The interface also has a required class entry of its own, so its absence
    // is still logged once there, without two further errors for the methods. If the interface
    // exists but lacks one of the methods, nothing is logged and the null field is the only trace,
    // so code that invokes either one has to look at the handle first.
    kCommonMethodSilent,  // silent
};

// The entries in record order (which is also the order of the look-ups): one line per entry,
// CLASS(field, namespace, class name, kind) or METHOD(field, namespace, class name, method, kind).
#define ZAVEL_COMMON_SCRIPTING_ENTRIES(CLASS, METHOD)                                                                    \
    CLASS(_AndroidJNIHelper, "ZavelEngine", "_AndroidJNIHelper", kCommonClassOptional)                                    \
    CLASS(androidJNIHelper, "ZavelEngine", "AndroidJNIHelper", kCommonClassOptional)                                      \
    CLASS(animationCurve, "ZavelEngine", "AnimationCurve", kCommonClassRequired)                                         \
    CLASS(animator, "ZavelEngine", "Animator", kCommonClassOptional)                                                     \
    METHOD(callLogCallback, "ZavelEngine", "Application", "CallLogCallback", kCommonMethodLogged)                        \
    CLASS(assemblyIsEditorAssembly, "ZavelEngine", "AssemblyIsEditorAssembly", kCommonClassRequired)                     \
    CLASS(assetBundleCreateRequest, "ZavelEngine", "AssetBundleCreateRequest", kCommonClassRequired)                     \
    CLASS(assetBundleRequest, "ZavelEngine", "AssetBundleRequest", kCommonClassRequired)                                 \
    CLASS(asyncOperation, "ZavelEngine", "AsyncOperation", kCommonClassRequired)                                         \
    METHOD(checkIsEditorScript, "ZavelEngine", "AttributeHelperEngine", "CheckIsEditorScript", kCommonMethodLogged)      \
    METHOD(getParentTypeDisallowingMultipleInclusion, "ZavelEngine", "AttributeHelperEngine",                            \
           "GetParentTypeDisallowingMultipleInclusion", kCommonMethodLogged)                                              \
    METHOD(getRequiredComponents, "ZavelEngine", "AttributeHelperEngine", "GetRequiredComponents", kCommonMethodLogged)  \
    METHOD(invokeOnAudioConfigurationChanged, "ZavelEngine", "AudioSettings", "InvokeOnAudioConfigurationChanged",       \
           kCommonMethodLogged)                                                                                           \
    CLASS(bitStream, "ZavelEngine", "BitStream", kCommonClassRequired)                                                   \
    CLASS(boneWeight, "ZavelEngine", "BoneWeight", kCommonClassOptional)                                                 \
    CLASS(bounds, "ZavelEngine", "Bounds", kCommonClassOptional)                                                         \
    CLASS(cacheIndex, "ZavelEngine", "CacheIndex", kCommonClassOptional)                                                 \
    CLASS(camera, "ZavelEngine", "Camera", kCommonClassOptional)                                                         \
    METHOD(cameraFireOnPostRender, "ZavelEngine", "Camera", "FireOnPostRender", kCommonMethodLogged)                     \
    METHOD(cameraFireOnPreCull, "ZavelEngine", "Camera", "FireOnPreCull", kCommonMethodLogged)                           \
    METHOD(cameraFireOnPreRender, "ZavelEngine", "Camera", "FireOnPreRender", kCommonMethodLogged)                       \
    CLASS(color, "ZavelEngine", "Color", kCommonClassOptional)                                                           \
    CLASS(color32, "ZavelEngine", "Color32", kCommonClassOptional)                                                       \
    CLASS(component, "ZavelEngine", "Component", kCommonClassRequired)                                                   \
    CLASS(coroutine, "ZavelEngine", "Coroutine", kCommonClassRequired)                                                   \
    METHOD(cullingGroupSendEvents, "ZavelEngine", "CullingGroup", "SendEvents", kCommonMethodLogged)                     \
    CLASS(display, "ZavelEngine", "Display", kCommonClassOptional)                                                       \
    METHOD(displayFireDisplaysUpdated, "ZavelEngine", "Display", "FireDisplaysUpdated", kCommonMethodLogged)             \
    METHOD(displayRecreateDisplayList, "ZavelEngine", "Display", "RecreateDisplayList", kCommonMethodLogged)             \
    CLASS(playable, "ZavelEngine.Experimental.Director", "Playable", kCommonClassRequired)                               \
    CLASS(gradient, "ZavelEngine", "Gradient", kCommonClassRequired)                                                     \
    CLASS(gradientAlphaKey, "ZavelEngine", "GradientAlphaKey", kCommonClassOptional)                                     \
    CLASS(gradientColorKey, "ZavelEngine", "GradientColorKey", kCommonClassOptional)                                     \
    CLASS(hideInInspector, "ZavelEngine", "HideInInspector", kCommonClassOptional)                                       \
    CLASS(hostData, "ZavelEngine", "HostData", kCommonClassRequired)                                                     \
    CLASS(imageEffectOpaque, "ZavelEngine", "ImageEffectOpaque", kCommonClassOptional)                                   \
    CLASS(imageEffectTransformsToLDR, "ZavelEngine", "ImageEffectTransformsToLDR", kCommonClassOptional)                 \
    CLASS(adBannerView, "ZavelEngine.iOS", "ADBannerView", kCommonClassRequired)                                         \
    METHOD(adBannerViewFireBannerFailedToLoad, "ZavelEngine.iOS", "ADBannerView", "FireBannerFailedToLoad",              \
           kCommonMethodLogged)                                                                                           \
    METHOD(adBannerViewFireBannerWasClicked, "ZavelEngine.iOS", "ADBannerView", "FireBannerWasClicked",                  \
           kCommonMethodLogged)                                                                                           \
    METHOD(adBannerViewFireBannerWasLoaded, "ZavelEngine.iOS", "ADBannerView", "FireBannerWasLoaded", kCommonMethodLogged) \
    CLASS(adInterstitialAd, "ZavelEngine.iOS", "ADInterstitialAd", kCommonClassRequired)                                 \
    METHOD(adInterstitialAdFireInterstitialWasLoaded, "ZavelEngine.iOS", "ADInterstitialAd", "FireInterstitialWasLoaded", \
           kCommonMethodLogged)                                                                                           \
    METHOD(adInterstitialAdFireInterstitialWasViewed, "ZavelEngine.iOS", "ADInterstitialAd", "FireInterstitialWasViewed", \
           kCommonMethodLogged)                                                                                           \
    CLASS(localNotification, "ZavelEngine.iOS", "LocalNotification", kCommonClassRequired)                               \
    CLASS(onDemandResourcesRequest, "ZavelEngine.iOS", "OnDemandResourcesRequest", kCommonClassOptional)                 \
    CLASS(remoteNotification, "ZavelEngine.iOS", "RemoteNotification", kCommonClassRequired)                             \
    CLASS(iSerializationCallbackReceiver, "ZavelEngine", "ISerializationCallbackReceiver", kCommonClassRequired)         \
    METHOD(onAfterDeserialize, "ZavelEngine", "ISerializationCallbackReceiver", "OnAfterDeserialize", kCommonMethodSilent) \
    METHOD(onBeforeSerialize, "ZavelEngine", "ISerializationCallbackReceiver", "OnBeforeSerialize", kCommonMethodSilent) \
    CLASS(keyframe, "ZavelEngine", "Keyframe", kCommonClassRequired)                                                     \
    CLASS(layerMask, "ZavelEngine", "LayerMask", kCommonClassOptional)                                                   \
    CLASS(lod, "ZavelEngine", "LOD", kCommonClassOptional)                                                               \
    CLASS(matrix4x4, "ZavelEngine", "Matrix4x4", kCommonClassOptional)                                                   \
    CLASS(codeBehaviour, "ZavelEngine", "CodeBehaviour", kCommonClassRequired)                                           \
    CLASS(networkMessageInfo, "ZavelEngine", "NetworkMessageInfo", kCommonClassRequired)                                 \
    CLASS(networkPlayer, "ZavelEngine", "NetworkPlayer", kCommonClassRequired)                                           \
    CLASS(networkViewID, "ZavelEngine", "NetworkViewID", kCommonClassRequired)                                           \
    CLASS(object, "ZavelEngine", "Object", kCommonClassRequired)                                                         \
    CLASS(proceduralPropertyDescription, "ZavelEngine", "ProceduralPropertyDescription", kCommonClassOptional)           \
    CLASS(quaternion, "ZavelEngine", "Quaternion", kCommonClassOptional)                                                 \
    CLASS(rect, "ZavelEngine", "Rect", kCommonClassOptional)                                                             \
    CLASS(rectOffset, "ZavelEngine", "RectOffset", kCommonClassOptional)                                                 \
    METHOD(rectTransformSendReapplyDrivenProperties, "ZavelEngine", "RectTransform", "SendReapplyDrivenProperties",      \
           kCommonMethodLogged)                                                                                           \
    CLASS(commandBuffer, "ZavelEngine.Rendering", "CommandBuffer", kCommonClassOptional)                                 \
    CLASS(graphicsDeviceType, "ZavelEngine.Rendering", "GraphicsDeviceType", kCommonClassOptional)                       \
    CLASS(reflectionProbeBlendInfo, "ZavelEngine.Rendering", "ReflectionProbeBlendInfo", kCommonClassOptional)           \
    CLASS(sphericalHarmonicsL2, "ZavelEngine.Rendering", "SphericalHarmonicsL2", kCommonClassOptional)                   \
    CLASS(renderTexture, "ZavelEngine", "RenderTexture", kCommonClassOptional)                                           \
    CLASS(resolution, "ZavelEngine", "Resolution", kCommonClassOptional)                                                 \
    CLASS(resourceRequest, "ZavelEngine", "ResourceRequest", kCommonClassRequired)                                       \
    CLASS(rpc, "ZavelEngine", "RPC", kCommonClassRequired)                                                               \
    CLASS(scriptableObject, "ZavelEngine", "ScriptableObject", kCommonClassRequired)                                     \
    METHOD(doSendMouseEvents, "ZavelEngine", "SendMouseEvents", "DoSendMouseEvents", kCommonMethodLogged)                \
    METHOD(setMouseMoved, "ZavelEngine", "SendMouseEvents", "SetMouseMoved", kCommonMethodLogged)                        \
    CLASS(formerlySerializedAsAttribute, "ZavelEngine.Serialization", "FormerlySerializedAsAttribute",                   \
          kCommonClassRequired)                                                                                           \
    CLASS(serializeField, "ZavelEngine", "SerializeField", kCommonClassRequired)                                         \
    CLASS(serializePrivateVariables, "ZavelEngine", "SerializePrivateVariables", kCommonClassRequired)                   \
    CLASS(setupCoroutine, "ZavelEngine", "SetupCoroutine", kCommonClassRequired)                                         \
    METHOD(setupCoroutineInvokeMember, "ZavelEngine", "SetupCoroutine", "InvokeMember", kCommonMethodLogged)             \
    CLASS(sharedBetweenAnimatorsAttribute, "ZavelEngine", "SharedBetweenAnimatorsAttribute", kCommonClassRequired)       \
    CLASS(gameCenterPlatform, ZAVEL_GC_NS, "GameCenterPlatform", kCommonClassRequired)                                   \
    METHOD(gcAchievementCallbackWrapper, ZAVEL_GC_NS, "GameCenterPlatform", "AchievementCallbackWrapper", kCommonMethodLogged) \
    METHOD(gcAuthenticateCallbackWrapper, ZAVEL_GC_NS, "GameCenterPlatform", "AuthenticateCallbackWrapper", kCommonMethodLogged) \
    METHOD(gcClearAchievementDescriptions, ZAVEL_GC_NS, "GameCenterPlatform", "ClearAchievementDescriptions", kCommonMethodLogged) \
    METHOD(gcClearFriends, ZAVEL_GC_NS, "GameCenterPlatform", "ClearFriends", kCommonMethodLogged)                       \
    METHOD(gcClearUsers, ZAVEL_GC_NS, "GameCenterPlatform", "ClearUsers", kCommonMethodLogged)                           \
    METHOD(gcLeaderboardCallbackWrapper, ZAVEL_GC_NS, "GameCenterPlatform", "LeaderboardCallbackWrapper", kCommonMethodLogged) \
    METHOD(gcPopulateLocalUser, ZAVEL_GC_NS, "GameCenterPlatform", "PopulateLocalUser", kCommonMethodLogged)             \
    METHOD(gcProgressCallbackWrapper, ZAVEL_GC_NS, "GameCenterPlatform", "ProgressCallbackWrapper", kCommonMethodLogged) \
    METHOD(gcSafeSetUserImage, ZAVEL_GC_NS, "GameCenterPlatform", "SafeSetUserImage", kCommonMethodLogged)               \
    METHOD(gcScoreCallbackWrapper, ZAVEL_GC_NS, "GameCenterPlatform", "ScoreCallbackWrapper", kCommonMethodLogged)       \
    METHOD(gcScoreLoaderCallbackWrapper, ZAVEL_GC_NS, "GameCenterPlatform", "ScoreLoaderCallbackWrapper", kCommonMethodLogged) \
    METHOD(gcSetAchievementDescription, ZAVEL_GC_NS, "GameCenterPlatform", "SetAchievementDescription", kCommonMethodLogged) \
    METHOD(gcSetAchievementDescriptionImage, ZAVEL_GC_NS, "GameCenterPlatform", "SetAchievementDescriptionImage",        \
           kCommonMethodLogged)                                                                                           \
    METHOD(gcSetFriendImage, ZAVEL_GC_NS, "GameCenterPlatform", "SetFriendImage", kCommonMethodLogged)                   \
    METHOD(gcSetFriends, ZAVEL_GC_NS, "GameCenterPlatform", "SetFriends", kCommonMethodLogged)                           \
    METHOD(gcSetUser, ZAVEL_GC_NS, "GameCenterPlatform", "SetUser", kCommonMethodLogged)                                 \
    METHOD(gcSetUserImage, ZAVEL_GC_NS, "GameCenterPlatform", "SetUserImage", kCommonMethodLogged)                       \
    METHOD(gcTriggerAchievementDescriptionCallback, ZAVEL_GC_NS, "GameCenterPlatform", "TriggerAchievementDescriptionCallback", \
           kCommonMethodLogged)                                                                                           \
    METHOD(gcTriggerFriendsCallbackWrapper, ZAVEL_GC_NS, "GameCenterPlatform", "TriggerFriendsCallbackWrapper",          \
           kCommonMethodLogged)                                                                                           \
    METHOD(gcTriggerResetAchievementCallback, ZAVEL_GC_NS, "GameCenterPlatform", "TriggerResetAchievementCallback",      \
           kCommonMethodLogged)                                                                                           \
    METHOD(gcTriggerUsersCallbackWrapper, ZAVEL_GC_NS, "GameCenterPlatform", "TriggerUsersCallbackWrapper", kCommonMethodLogged) \
    CLASS(gcAchievementData, ZAVEL_GC_NS, "GcAchievementData", kCommonClassRequired)                                     \
    CLASS(gcAchievementDescriptionData, ZAVEL_GC_NS, "GcAchievementDescriptionData", kCommonClassRequired)               \
    CLASS(gcScoreData, ZAVEL_GC_NS, "GcScoreData", kCommonClassRequired)                                                 \
    CLASS(gcUserProfileData, ZAVEL_GC_NS, "GcUserProfileData", kCommonClassRequired)                                     \
    METHOD(extractStackTrace, "ZavelEngine", "StackTraceUtility", "ExtractStackTrace", kCommonMethodLogged)              \
    METHOD(postprocessStacktrace, "ZavelEngine", "StackTraceUtility", "PostprocessStacktrace", kCommonMethodLogged)      \
    METHOD(extractStringFromExceptionInternal, "ZavelEngine", "StackTraceUtility", "ExtractStringFromExceptionInternal", \
           kCommonMethodLogged)                                                                                           \
    METHOD(setProjectFolder, "ZavelEngine", "StackTraceUtility", "SetProjectFolder", kCommonMethodLogged)                \
    CLASS(stateMachineBehaviour, "ZavelEngine", "StateMachineBehaviour", kCommonClassRequired)                           \
    METHOD(registerUECatcher, "ZavelEngine", "UnhandledExceptionHandler", "RegisterUECatcher", kCommonMethodLogged)      \
    CLASS(zavelException, "ZavelEngine", "ZavelException", kCommonClassRequired)                                         \
    CLASS(vector2, "ZavelEngine", "Vector2", kCommonClassOptional)                                                       \
    CLASS(vector3, "ZavelEngine", "Vector3", kCommonClassOptional)                                                       \
    CLASS(vector4, "ZavelEngine", "Vector4", kCommonClassOptional)                                                       \
    CLASS(waitForEndOfFrame, "ZavelEngine", "WaitForEndOfFrame", kCommonClassRequired)                                   \
    CLASS(waitForFixedUpdate, "ZavelEngine", "WaitForFixedUpdate", kCommonClassRequired)                                 \
    CLASS(waitForSeconds, "ZavelEngine", "WaitForSeconds", kCommonClassRequired)                                         \
    CLASS(www, "ZavelEngine", "WWW", kCommonClassOptional)

// The entry list above already uses this name, which works because a macro's body is expanded
// where it is used, not where it is defined. It has to exist by the time the list is expanded with
// macros that keep the namespace, as the table builder does; the field macros below drop that
// argument. The text goes to the class look-up as it stands, so it must match the managed
// namespace exactly, and a change here moves every GameCenter entry at once.
#define ZAVEL_GC_NS "ZavelEngine.SocialPlatforms.GameCenter"

// Every entry is null when its look-up failed.
struct CommonScriptingClasses
{
// Turns a class entry into one pointer member and drops the namespace, class name and kind.
// CLASS(animator, "ZavelEngine", "Animator", kCommonClassOptional) becomes "Vantix::RtClass*
// animator;" here, while the builder expands the same line into an assignment to table->animator
// from a look-up of those strings. Member and look-up thus come from a single line and cannot
// drift apart. The semicolon belongs to the macro because the list puts nothing between its
// entries.
#define ZAVEL_COMMON_CLASS_FIELD(field, ns, name, kind) Vantix::RtClass* field;
// A method entry has one argument more than a class entry, the class to search, and it is dropped
// here too. Class and method members share one struct, so a field name may appear only once in the
// whole list; a duplicate does not compile. Prefixes such as "gc" and "camera" help to keep the
// names apart. The class needs no entry of its own, because the method look-up finds it by name:
// SendMouseEvents is named only in its two method entries.
#define ZAVEL_COMMON_METHOD_FIELD(field, ns, klass, method, kind) Vantix::RtMethod* field;
    // Every member is a plain pointer, and the builder relies on that: it takes raw memory, fills
    // it with zeros instead of running a constructor, and later frees it without a destructor. A
    // member that needs either would break this. The zeros matter during the build as well,
    // because the table is published before it is filled: a look-up that reaches back while bounds
    // is being searched sees animationCurve already done and vector3 still null. A new entry needs
    // just its line in the list.
    ZAVEL_COMMON_SCRIPTING_ENTRIES(ZAVEL_COMMON_CLASS_FIELD, ZAVEL_COMMON_METHOD_FIELD)
#undef ZAVEL_COMMON_CLASS_FIELD
#undef ZAVEL_COMMON_METHOD_FIELD
};

// The assembly every entry belongs to; used in the failure messages only.
constexpr const char* kCommonScriptingAssembly = "ZavelEngine.dll";

// The table, built on the first call (which also registers its builder and release callbacks
// with the scripting manager's common-class lists). Never null. Main thread.
const CommonScriptingClasses& GetCommonScriptingClasses();

// The builder and the release callback. Building replaces the table (the previous one is
// freed); releasing frees it, so the next GetCommonScriptingClasses() builds it again.
void BuildCommonScriptingClasses(void* coreClassTable);
// Does nothing when there is no table, so a second call in a row has no effect. Afterwards the
// peek function returns null, and a reference obtained earlier from GetCommonScriptingClasses()
// points at freed memory, so fetch it again instead of keeping it across a release or a rebuild.
// The note that the callbacks are registered survives: get, release, get builds the table twice
// but registers the pair once, which keeps the manager's lists free of duplicates.
void ReleaseCommonScriptingClasses();
// The table when built, else null; does not build.
const CommonScriptingClasses* PeekCommonScriptingClasses();
// Test hook: releases the table and forgets that its callbacks were registered (pair it with
// Scripting::ResetCommonClassCallbacksForTests).
void ResetCommonScriptingClassesForTests();
