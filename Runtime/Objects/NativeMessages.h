// The engine's fixed set of native messages that a game object sends to its components.
// Ids are assigned at start-up (MessageHandler::AssignMessageIDs): the position of the name in
// byte-wise sorted order.
#pragma once

#include <cstdint>

class Object;

enum MessageParameterKind
{
    kMessageNoParameter = 0,
    kMessageInt = 100000,
    kMessageBool = 100001,
    kMessageFloat = 100002,
    kMessageManagedObject = 100003,
    kMessageCollision = 100004,
    kMessageVelocityChange = 100005,
    kMessageRootMotion = 100006,
    kMessageCollision2D = 100007,
    kMessageMixerFloat = 100008,
    kMessageMixerToggle = 100009,
    kMessageCollider2DUpdate = 100010,
};

enum MessageOptions
{
    kSendToScripts = 1,
    kDontAssignID = 2,
    kNotForDisabledScripts = 4,
};

struct NativeMessage
{
    const char* name;
    const char* scriptParameterClass;
    int id;
    int parameterKind;
    int options;
};

struct MessageData
{
    int kind = 0;
    union
    {
        int32_t intValue;
        bool boolValue;
        float floatValue;
        Object* objectValue;
        void* pointerValue;
        uint64_t raw = 0;
    };
    void* managedObject = nullptr;

    static MessageData Int(int v) { MessageData d; d.kind = kMessageInt; d.intValue = v; return d; }
    static MessageData ForObject(Object* o, int classID) { MessageData d; d.kind = classID; d.objectValue = o; return d; }
};

#define ZAVEL_NATIVE_MESSAGES(X) \
    X(kOnTriggerEnter, "OnTriggerEnter", 56, 1, nullptr) \
    X(kOnTriggerExit, "OnTriggerExit", 56, 1, nullptr) \
    X(kOnTriggerStay, "OnTriggerStay", 56, 1, nullptr) \
    X(kOnCollisionEnter, "OnCollisionEnter", 100004, 1, nullptr) \
    X(kOnCollisionExit, "OnCollisionExit", 100004, 1, nullptr) \
    X(kOnCollisionStay, "OnCollisionStay", 100004, 1, nullptr) \
    X(kOnCollisionEnter2D, "OnCollisionEnter2D", 100007, 1, nullptr) \
    X(kOnCollisionExit2D, "OnCollisionExit2D", 100007, 1, nullptr) \
    X(kOnCollisionStay2D, "OnCollisionStay2D", 100007, 1, nullptr) \
    X(kOnTriggerEnter2D, "OnTriggerEnter2D", 53, 1, nullptr) \
    X(kOnTriggerExit2D, "OnTriggerExit2D", 53, 1, nullptr) \
    X(kOnTriggerStay2D, "OnTriggerStay2D", 53, 1, nullptr) \
    X(kOnJointBreak2D, "OnJointBreak2D", 230, 1, nullptr) \
    X(kOnJointBreak, "OnJointBreak", 100002, 1, nullptr) \
    X(kOnTransformChanged, "OnTransformChanged", 100000, 0, nullptr) \
    X(kOnBeforeTransformParentChanged, "OnBeforeTransformParentChanged", 0, 1, nullptr) \
    X(kOnTransformParentChanged, "OnTransformParentChanged", 0, 1, nullptr) \
    X(kOnTransformChildrenChanged, "OnTransformChildrenChanged", 0, 1, nullptr) \
    X(kOnParticleCollision, "OnParticleCollision", 1, 1, nullptr) \
    X(kOnDidModifyMeshValidity, "OnDidModifyMeshValidity", 0, 0, nullptr) \
    X(kOnDidModifyMeshDelete, "OnDidModifyMeshDelete", 43, 0, nullptr) \
    X(kOnDidModifyMeshBounds, "OnDidModifyMeshBounds", 0, 0, nullptr) \
    X(kOnDidModifyMesh, "OnDidModifyMesh", 0, 0, nullptr) \
    X(kOnLayersChanged, "OnLayersChanged", 0, 0, nullptr) \
    X(kOnDestroyedComponent, "OnDestroyedComponent", 0, 2, nullptr) \
    X(kOnDidAddComponent, "OnDidAddComponent", 2, 0, nullptr) \
    X(kOnDidRemoveComponent, "OnDidRemoveComponent", 2, 0, nullptr) \
    X(kOnBecameVisible, "OnBecameVisible", 0, 1, nullptr) \
    X(kOnBecameInvisible, "OnBecameInvisible", 0, 1, nullptr) \
    X(kOnWillRenderObject, "OnWillRenderObject", 0, 5, nullptr) \
    X(kOnPreCull, "OnPreCull", 0, 5, nullptr) \
    X(kOnPostRender, "OnPostRender", 0, 5, nullptr) \
    X(kOnPreRender, "OnPreRender", 0, 5, nullptr) \
    X(kOnControllerColliderHit, "OnControllerColliderHit", 100003, 1, nullptr) \
    X(kOnAnimatorMove, "OnAnimatorMove", 0, 5, nullptr) \
    X(kOnAnimatorMoveBuiltin, "OnAnimatorMoveBuiltin", 100006, 0, nullptr) \
    X(kOnAnimatorIK, "OnAnimatorIK", 100000, 5, nullptr) \
    X(kForceRecreateCollider, "ForceRecreateCollider", 0, 0, nullptr) \
    X(kOnServerInitialized, "OnServerInitialized", 100000, 1, "NetworkPlayer") \
    X(kOnPlayerConnected, "OnPlayerConnected", 100000, 1, "NetworkPlayer") \
    X(kOnConnectedToServer, "OnConnectedToServer", 0, 1, nullptr) \
    X(kOnPlayerDisconnected, "OnPlayerDisconnected", 100000, 1, "NetworkPlayer") \
    X(kOnDisconnectedFromServer, "OnDisconnectedFromServer", 100000, 1, "NetworkDisconnection") \
    X(kOnFailedToConnect, "OnFailedToConnect", 100000, 1, "NetworkConnectionError") \
    X(kOnFailedToConnectToMasterServer, "OnFailedToConnectToMasterServer", 100000, 1, "NetworkConnectionError") \
    X(kOnDisconnectedFromMasterServer, "OnDisconnectedFromMasterServer", 100000, 1, "NetworkDisconnection") \
    X(kOnMasterServerEvent, "OnMasterServerEvent", 100000, 1, "MasterServerEvent") \
    X(kOnLevelWasLoaded, "OnLevelWasLoaded", 100000, 1, nullptr) \
    X(kOnApplicationPause, "OnApplicationPause", 100001, 1, nullptr) \
    X(kOnApplicationFocus, "OnApplicationFocus", 100001, 1, nullptr) \
    X(kOnApplicationQuit, "OnApplicationQuit", 0, 1, nullptr) \
    X(kOnTerrainChanged, "OnTerrainChanged", 100000, 1, "TerrainChangedFlags") \
    X(kOnDidModifyAnimatorController, "OnDidModifyAnimatorController", 0, 0, nullptr) \
    X(kOnDidModifyMotion, "OnDidModifyMotion", 0, 0, nullptr) \
    X(kOnDidDeleteMotion, "OnDidDeleteMotion", 0, 0, nullptr) \
    X(kOnDidVelocityChange, "OnDidVelocityChange", 100005, 4, nullptr) \
    X(kOnDidModifyAvatar, "OnDidModifyAvatar", 0, 0, nullptr) \
    X(kOnRectTransformRemoved, "OnRectTransformRemoved", 0, 1, nullptr) \
    X(kOnDidModifyAudioMixer, "OnDidModifyAudioMixer", 0, 0, nullptr) \
    X(kOnChangeAudioMixerFloat, "OnChangeAudioMixerFloat", 100008, 0, nullptr) \
    X(kOnChangeAudioMixerMute, "OnChangeAudioMixerMute", 100009, 0, nullptr) \
    X(kOnChangeAudioMixerSolo, "OnChangeAudioMixerSolo", 100009, 0, nullptr) \
    X(kOnChangeAudioMixerBypassGroupEffects, "OnChangeAudioMixerBypassGroupEffects", 100009, 0, nullptr) \
    X(kOnChangeAudioMixerBypassSingleEffect, "OnChangeAudioMixerBypassSingleEffect", 100009, 0, nullptr) \
    X(kOnRectTransformDimensionsChange, "OnRectTransformDimensionsChange", 0, 1, nullptr) \
    X(kOnMovieEvent, "OnMovieEvent", 100000, 1, nullptr) \
    X(kOnCanvasGroupChanged, "OnCanvasGroupChanged", 0, 1, nullptr) \
    X(kOnCanvasHierarchyChanged, "OnCanvasHierarchyChanged", 0, 1, nullptr) \
    X(kOnDidDeleteBillboard, "OnDidDeleteBillboard", 226, 0, nullptr) \
    X(kOnDidModifyBillboardBounds, "OnDidModifyBillboardBounds", 226, 0, nullptr) \
    X(kOnUpdateCollider2D, "OnUpdateCollider2D", 100010, 0, nullptr)

#define ZAVEL_DECLARE_NATIVE_MESSAGE(var, name, kind, options, scriptClass) extern NativeMessage var;
ZAVEL_NATIVE_MESSAGES(ZAVEL_DECLARE_NATIVE_MESSAGE)
#undef ZAVEL_DECLARE_NATIVE_MESSAGE

namespace NativeMessageList
{
// The global message list in record order.
int Count();
NativeMessage* At(int index);
// Appends a record after the built-in ones (modules with messages of their own, tests).
void Link(NativeMessage* message);
// Restores the built-in list and unassigned ids (test hook).
void ResetForTests();
}
