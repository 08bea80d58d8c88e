/*
 * Connects named network calls to methods on scripts. Each registered name leads to one receiver,
 * which reads a header (view ID, three mode bits and, when the low two mode bits are both set, a
 * relay bit), then either forwards the message to one player or finds the view it names. For a
 * local target the message first goes to the manager for relaying and buffering, then to the
 * scripts on the view's game object. Arguments are decoded from the remaining bits according to
 * the method's declared parameter types, so the payload's read position must stand at the first
 * argument whenever decoding starts.
 */
#include "Runtime/Networking/NetworkScriptRPC.h"

#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Networking/BitStream.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/NetworkView.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptMethodCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingRuntimeCalls.h"

using Networking::BitStream;
using Networking::NetworkViewID;
using Networking::StatePacker;

namespace
{
// Bounds the two stack arrays in InvokeRPCMethod: 16 slots of 32 bytes make 512 bytes of values. A
// method declaring more parameters is rejected before any slot is touched.
constexpr int kMaxParameters = 16;
constexpr size_t kValueSlot = 32; // the largest value argument, NetworkMessageInfo, is 24 bytes

// The parameter types a remote method may declare. All but kArgUnsupported and kArgInfo are read
// from the payload; kArgInfo is filled in by the receiver and takes no bits from the message.
enum ArgumentKind
{
    kArgUnsupported,
    kArgBool,
    kArgByte,
    kArgInt,
    kArgFloat,
    kArgString,
    kArgPlayer,
    kArgViewID,
    kArgVector3,
    kArgQuaternion,
    kArgInfo,
};

// Classifies by exact namespace and class name, so a type with a familiar name in another
// namespace is unsupported. A null class also gives kArgUnsupported, which callers turn into a
// parameter mismatch.
ArgumentKind KindOfClass(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return kArgUnsupported;
    // A std::string must not be built from a null pointer, so a missing namespace or name becomes
    // an empty string and matches nothing below.
    const std::string ns = Scripting::GetClassNamespace(klass) != nullptr ? Scripting::GetClassNamespace(klass) : "";
    const std::string name = Scripting::GetClassName(klass) != nullptr ? Scripting::GetClassName(klass) : "";
    if (ns == "System")
    {
        if (name == "Boolean")
            return kArgBool;
        if (name == "Byte")
            return kArgByte;
        if (name == "Int32")
            return kArgInt;
        if (name == "Single")
            return kArgFloat;
        if (name == "String")
            return kArgString;
    }
    else if (ns == "ZavelEngine")
    {
        if (name == "NetworkPlayer")
            return kArgPlayer;
        if (name == "NetworkViewID")
            return kArgViewID;
        if (name == "Vector3")
            return kArgVector3;
        if (name == "Quaternion")
            return kArgQuaternion;
        if (name == "NetworkMessageInfo")
            return kArgInfo;
    }
    return kArgUnsupported;
}

// Bytes of one array element in managed storage.
size_t ElementSize(ArgumentKind k)
{
    switch (k)
    {
    case kArgBool:
    case kArgByte: return 1;
    case kArgInt:
    case kArgFloat:
    case kArgPlayer: return 4;
    case kArgViewID:
    case kArgVector3: return 12;
    case kArgQuaternion: return 16;
    // Zero means the kind cannot be an array element. Strings, message infos and unsupported types
    // end here, and InvokeRPCMethod refuses such arrays.
    default: return 0;
    }
}

// Reads one value of a value kind into `out` (ElementSize bytes).
void ReadValue(StatePacker& packer, ArgumentKind kind, void* out)
{
    switch (kind)
    {
    case kArgBool:
    {
        // Goes through a local bool so that the slot receives exactly one byte, 0 or 1.
        bool b = false;
        packer.SerializeBool(b);
        *static_cast<uint8_t*>(out) = b ? 1 : 0;
        break;
    }
    case kArgByte: packer.SerializeByte(*static_cast<uint8_t*>(out)); break;
    case kArgInt:
    case kArgPlayer: packer.SerializeInt(*static_cast<int32_t*>(out)); break;
    case kArgFloat: packer.SerializeFloat(*static_cast<float*>(out), 0); break;
    case kArgViewID: packer.SerializeViewID(*static_cast<NetworkViewID*>(out)); break;
    case kArgVector3: packer.SerializeVector3(*static_cast<Vector3f*>(out), 0); break;
    case kArgQuaternion: packer.SerializeQuaternion(*static_cast<Quaternionf*>(out), 0); break;
    default: break;
    }
}

// The manager attached to the call wins; the global one is the fallback and may be null, which
// ReceiveRPC checks for.
NetworkManager* ManagerOf(NetKit::RPCParameters* call)
{
    return call->userData != nullptr ? static_cast<NetworkManager*>(call->userData) : GetNetworkManagerPtr();
}

void Report(NetworkView& view, const std::string& text) { ErrorStringObject(text.c_str(), view.GetInstanceID()); }
} // namespace

// ---------------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------------
void RegisterRPCName(const char* name, NetworkManager* manager)
{
    // A null manager selects the global one. If that does not exist either, nothing is registered
    // and the caller gets no signal.
    if (manager == nullptr)
        manager = GetNetworkManagerPtr();
    // All names share the same handler, which tells calls apart by the functionName they carry.
    if (manager != nullptr)
        manager->RegisterRPC(name, &ReceiveRPC);
}

namespace
{
// The registration callback passes just a name, so this adapter supplies the null that makes
// RegisterRPCName pick the global manager.
void RegisterWithSlotManager(const char* name) { RegisterRPCName(name, nullptr); }
} // namespace

void InstallRPCNameRegistration() { SetRPCMethodRegistrationCallback(&RegisterWithSlotManager); }
void RemoveRPCNameRegistration() { SetRPCMethodRegistrationCallback(nullptr); }

// ---------------------------------------------------------------------------------------
// Reception
// ---------------------------------------------------------------------------------------
void ReceiveRPC(NetKit::RPCParameters* call)
{
    NetworkManager* manager = ManagerOf(call);
    if (manager == nullptr)
        return;
    // The length is given in bits because the header and arguments are not byte aligned.
    BitStream payload = BitStream::FromBits(call->input, call->numberOfBitsOfData);
    NetworkViewID viewID;
    NetworkViewID::Read(viewID, payload);
    // The three bits arrive at the top of the byte, hence the shift by 5: bits 101 give 0xA0 and
    // mode 5, whose low two bits are 1. The unshifted byte is kept because WriteBits takes the
    // same layout when forwarding.
    uint8_t modeBits = 0;
    payload.ReadBits(&modeBits, 3);
    const int mode = modeBits >> 5;
    manager->NetworkLog(nullptr, "Received RPC '%s'- mode %d - sender %s", call->functionName, mode & 3, call->sender.ToString().c_str());

    // Only this mode has the extra relay bit. It must be consumed here even when it is clear, or
    // the arguments would be read one bit off.
    if ((mode & 3) == 3)
    {
        bool relay = false;
        payload.ReadBit(relay);
        if (relay)
        {
            uint32_t target = 0;
            // Relaying is the server's job, so any other peer drops the message. A target that
            // cannot be read drops it as well.
            if (!manager->IsServer() || !Networking::ReadNetworkOrder(payload, target))
                return;
            // Rebuilds the message for its target: same view ID and mode, a cleared relay bit so
            // that the recipient handles it locally, no target number, then the untouched argument
            // bits.
            BitStream forward;
            NetworkViewID::Write(viewID, forward);
            forward.WriteBits(&modeBits, 3);
            forward.Write0();
            const size_t rest = payload.BitsLeft();
            // Rounds up to whole bytes and adds one, so the buffer is never empty even when no
            // arguments remain. For 13 bits this gives 20 / 8 + 1 = 3 bytes.
            std::vector<uint8_t> bits((rest + 7) / 8 + 1, 0);
            payload.ReadBits(bits.data(), rest);
            forward.WriteBits(bits.data(), rest);
            manager->SendRPCToPlayer(call->functionName, forward, static_cast<int32_t>(target));
            return;
        }
    }

    NetworkView* view = nullptr;
    // The first match is kept. A view with the right ID that is not currently added to the manager
    // does not count.
    for (NetworkView* v : manager->GetAllViews())
        if (view == nullptr && v->GetViewID() == viewID && v->IsAddedToManager())
            view = v;
    if (view == nullptr)
    {
        // Once per peer: a peer naming views that do not exist cannot flood the log.
        if (manager->ShouldReportUnknownView(call->sender))
        {
            ErrorString(FormatLogString("View ID %s not found during lookup. Strange behaviour may occur", viewID.ToString().c_str()).c_str());
            ErrorString(FormatLogString("Could't invoke RPC function '%s' because the networkView '%s' doesn't exist", call->functionName,
                                        viewID.ToString().c_str()).c_str());
        }
        return;
    }
    // This test comes before relaying, so a call for a disabled group is neither passed on nor
    // buffered, nor run here.
    if (!manager->IsReceivingEnabled(call->sender, static_cast<int>(view->GetGroup())))
    {
        manager->NetworkInfo(view, "RPC %s is ignored since the group of the network view is disabled.", call->functionName);
        return;
    }
    // Marks the first argument bit, after the view ID, the mode and a possible relay bit.
    const size_t argumentOffset = payload.ReadOffset();
    // A second stream over the full message, starting at its first bit, because relaying needs the
    // header as well as the arguments. It also leaves the read position of payload alone.
    BitStream whole = BitStream::FromBits(call->input, call->numberOfBitsOfData);
    manager->RelayAndBufferRPC(call->functionName, mode, viewID, view->GetGroup(), call->remoteTimestamp != 0, call->remoteTimestamp,
                               call->sender, whole);
    // A view without a game object still has its calls relayed above; there is just nothing to run
    // locally.
    if (GameObject* go = view->GetGameObjectPtr())
    {
        payload.SetReadOffset(argumentOffset);
        InvokeRPCOnGameObject(*go, call->functionName, payload, manager->GetPlayerIDByAddress(call->sender), viewID, call->remoteTimestamp,
                              *view);
    }
}

// Offers the call to the scripts in component order and stops at the first one that runs it
// successfully. A script without the method is skipped, while an unloadable script or a method
// lacking the attribute ends the search at once, even if a later script could have answered.
void InvokeRPCOnGameObject(GameObject& go, const std::string& name, BitStream& payload, int32_t senderPlayer, const NetworkViewID& viewID,
                           uint64_t timestampMs, NetworkView& view)
{
    const size_t start = payload.ReadOffset();
    bool found = false;
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Component& c = go.GetComponentAtIndex(i);
        if (!c.IsDerivedFrom(CodeBehaviour::kClassID))
            continue;
        ScriptingMethod method = nullptr;
        const int result = FindRPCMethod(c, name.c_str(), view, method);
        if (result < 0)
            return;
        if (result == 0)
            continue;
        found = true;
        // An earlier candidate may have consumed arguments before failing, so each attempt starts
        // again from the first one.
        payload.SetReadOffset(start);
        // False means mismatched parameters or an exception, and the next script is then tried.
        if (InvokeRPCMethod(static_cast<CodeBehaviour&>(c), method, payload, senderPlayer, viewID, timestampMs, view))
            return;
    }
    // When a method was found but failed, InvokeRPCMethod has already logged the reason, so this
    // message is left out.
    if (!found)
        Report(view, FormatLogString("RPC call failed because the function '%s' does not exist in any script attached to'%s'", name.c_str(),
                                     go.GetName()));
}

// Returns 1 with the method set, 0 when the script has no such method, or -1 after reporting an
// error. Zero is silent because another script on the object may have it. The method is non-null
// only when 1 is returned.
int FindRPCMethod(Component& component, const char* name, NetworkView& view, ScriptingMethod& method)
{
    method = nullptr;
    if (!component.IsDerivedFrom(CodeBehaviour::kClassID))
    {
        Report(view, "RPC call failed because the observed object is not a script.");
        return -1;
    }
    CodeBehaviour& script = static_cast<CodeBehaviour&>(component);
    if (script.GetInstance() == nullptr)
    {
        Report(view, FormatLogString("RPC call failed because the script couldn't be loaded. The function was '%s'.", name));
        return -1;
    }
    method = ScriptCalls::FindMethod(script, name);
    if (method == nullptr)
        return 0;
    const CommonScriptingClasses* common = PeekCommonScriptingClasses();
    // Without the common classes the attribute cannot be looked up, so the method is treated as
    // unmarked and refused.
    ScriptingClassPtr rpc = common != nullptr ? common->rpc : nullptr;
    if (rpc != nullptr && Scripting::MethodHasAttribute(method, rpc))
        return 1;
    Report(view, FormatLogString("RPC call failed because the function '%s' in '%s' does not have the RPC attribute. You need to add the RPC "
                                 "attribute in front of the function declaration",
                                 name, Scripting::GetClassName(script.GetClass())));
    method = nullptr;
    return -1;
}

// Decodes one argument per declared parameter, then calls the method. Returns true only if it ran
// without an exception; the payload's read position has moved in either case.
bool InvokeRPCMethod(CodeBehaviour& script, ScriptingMethod method, BitStream& payload, int32_t senderPlayer, const NetworkViewID& viewID,
                     uint64_t timestampMs, NetworkView& view)
{
    const int count = Scripting::GetMethodParameterCount(method);
    // The argument pointers and values live on this stack frame, which the collector scans.
    alignas(8) uint8_t values[kMaxParameters][kValueSlot];
    void* arguments[kMaxParameters] = {};
    std::memset(values, 0, sizeof(values));
    bool mismatch = count > kMaxParameters;
    StatePacker packer(payload, true);
    for (int i = 0; i < count && !mismatch; ++i)
    {
        ScriptingTypePtr type = Scripting::GetMethodParameterType(method, i);
        ScriptingClassPtr klass = type != nullptr ? Scripting::ClassFromType(type) : nullptr;
        ScriptingTypePtr elementType = klass != nullptr ? Scripting::GetArrayElementType(klass) : nullptr;
        if (elementType != nullptr)
        {
            ScriptingClassPtr elementClass = Scripting::ClassFromType(elementType);
            const ArgumentKind kind = KindOfClass(elementClass);
            const size_t size = ElementSize(kind);
            if (size == 0) // strings and other references do not travel in arrays
            {
                mismatch = true;
                break;
            }
            int32_t length = 0;
            packer.SerializeInt(length);
            // The count is checked against what the payload holds before the array is made.
            if (!packer.Ok() || length < 0 || static_cast<uint64_t>(length) * size * 8 > payload.BitsLeft())
            {
                mismatch = true;
                break;
            }
            ScriptingArrayPtr array = Scripting::NewArray(elementClass, static_cast<int>(size), length);
            // Elements travel as the array's storage holds them (host order), not value by value.
            if (length > 0)
                packer.SerializeBytes(static_cast<uint8_t*>(Scripting::GetArrayElementAddress(array, 0, static_cast<int>(size))),
                                      static_cast<size_t>(length) * size);
            // Arrays and strings are passed as the object pointer itself, whereas value types are
            // passed as the address of their slot.
            arguments[i] = array;
            continue;
        }
        const ArgumentKind kind = KindOfClass(klass);
        switch (kind)
        {
        case kArgUnsupported: mismatch = true; break;
        case kArgString:
        {
            std::string text;
            packer.SerializeString(text);
            // A failed read leaves null here, and the check after the loop then prevents the call.
            arguments[i] = packer.Ok() ? Scripting::NewStringWithLength(text.data(), static_cast<int32_t>(text.size())) : nullptr;
            break;
        }
        case kArgInfo:
        {
            NetworkMessageInfo info;
            // Milliseconds become seconds: 2500 gives 2.5.
            info.timestamp = static_cast<double>(timestampMs) / 1000.0;
            info.sender = senderPlayer;
            info.viewID = viewID;
            std::memcpy(values[i], &info, sizeof(info));
            arguments[i] = values[i];
            break;
        }
        default:
            ReadValue(packer, kind, values[i]);
            arguments[i] = values[i];
            break;
        }
    }
    // Nothing is invoked unless every parameter was decoded, so a script never sees a partly
    // filled argument list.
    if (mismatch || !packer.Ok())
    {
        Report(view, FormatLogString("Failed to invoke arriving RPC method because the parameters didn't match the function declaration. '%s' of '%s'.",
                                     Scripting::GetMethodName(method), Scripting::GetClassName(script.GetClass())));
        return false;
    }
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = Scripting::InvokeMethod(method, script.GetInstance(), arguments, &exception);
    if (exception != nullptr)
    {
        Scripting::LogException(exception, script.GetInstanceID(), std::string());
        return false;
    }
    // A non-null return value may be a coroutine to start, so it is handed on together with the
    // method that produced it.
    if (result != nullptr)
        ScriptCalls::StartCoroutineFromResult(script, method, result);
    return true;
}

// Calls a script method by name with the message info as its one argument, with no payload and no
// attribute check. Methods taking no parameters are accepted too. Returns false if nothing
// suitable exists.
bool InvokeNetworkMessageMethod(CodeBehaviour& script, const char* name, const NetworkMessageInfo& info)
{
    ScriptingMethod method = ScriptCalls::FindMethod(script, name);
    if (method == nullptr || Scripting::GetMethodParameterCount(method) > 1)
        return false;
    // The argument array needs a non-const pointer, and a local copy keeps the caller's info out
    // of the script's reach.
    NetworkMessageInfo copy = info;
    void* arguments[1] = {&copy};
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = Scripting::InvokeMethod(method, script.GetInstance(), arguments, &exception);
    if (exception != nullptr)
        Scripting::LogException(exception, script.GetInstanceID(), std::string());
    else if (result != nullptr)
        ScriptCalls::StartCoroutineFromResult(script, method, result);
    // Unlike InvokeRPCMethod, a method that threw still counts as called; the result says that it
    // was found and run, not that it succeeded.
    return true;
}
