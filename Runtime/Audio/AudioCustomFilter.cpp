/*
 * Runs script filter methods as units of the kit's mixer. Constructing a filter lists it globally
 * and creates a bypassed DSP unit whose user data is the filter; on the mixer thread ReadCallback
 * gets the filter back from that pointer, copies the block into a managed array, invokes the
 * script and copies the result out. The arrays belong to AudioScriptBuffers, which keeps them
 * alive through garbage collector handles and sizes the filter one from the kit's current format.
 * One filter lock covers the whole exchange, so two filters cannot share the array at the same
 * time.
 */
#include "Runtime/Audio/AudioCustomFilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/CodeBehaviourAudioFilter.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Objects/GameObject.h"

using namespace AudioKit;

std::vector<AudioCustomFilter*> GetObjectCustomFilters(GameObject* go, bool create)
{
    std::vector<AudioCustomFilter*> filters;
    if (go == nullptr)
        return filters;
    // Components that yield no filter are skipped, so positions in the result do not match
    // component indices.
    for (int i = 0; i < go->GetComponentCount(); ++i)
        if (AudioCustomFilter* filter = GetComponentAudioFilter(go->GetComponentAtIndex(i), create))
            filters.push_back(filter);
    return filters;
}

AudioList<AudioCustomFilter>& GetAllAudioCustomFilters()
{
    // A function-local static is built on the first call, so a filter constructed during static
    // initialisation still finds the list ready.
    static AudioList<AudioCustomFilter> filters;
    return filters;
}

RtArray* NewManagedFloatArray(uintptr_t length)
{
    static RtClass* single = rt_class_from_name(rt_get_corlib(), "System", "Single");
    // Managed array lengths are capped at INT32_MAX here; a longer request gives null instead of a
    // wrapped length.
    if (single == nullptr || length > uintptr_t(INT32_MAX))
        return nullptr;
    return rt_array_new_of_element_class(single, intptr_t(length));
}

float* ManagedFloatData(RtArray* array) { return array != nullptr ? reinterpret_cast<float*>(rt_array_addr_with_size(array, 4, 0)) : nullptr; }

// ---------------------------------------------------------------------------------------------

AudioCustomFilter::AudioCustomFilter(AudioFilterScript* behaviour) : m_AllFiltersNode(this), m_Behaviour(behaviour)
{
    // Listed before Init, so a filter is on the list even when audio is disabled and it has no
    // unit.
    GetAllAudioCustomFilters().push_back(m_AllFiltersNode);
    Init();
}

AudioCustomFilter::~AudioCustomFilter()
{
    // The unit's user data is this object, so the unit has to be released before the object's
    // memory goes.
    Cleanup();
    m_AllFiltersNode.RemoveFromList();
}

// Leaves m_DSP null when audio is disabled, the system is missing or creation fails;
// GetOrCreateDSP then tries again on its next call.
void AudioCustomFilter::Init()
{
    if (IsAudioDisabled() || m_DSP != nullptr)
        return;
    AudioKit::System* system = GetFMODSystem();
    if (system == nullptr)
        return;
    FMOD_DSP_DESCRIPTION dspdesc;
    std::memset(&dspdesc, 0, sizeof(dspdesc));
    dspdesc.read = ReadCallback;
    dspdesc.userdata = this;
    if (!AUDIO_REPORT(system->createDSP(&dspdesc, &m_DSP), "GetAudioManager().GetFMODSystem()->createDSP(&dspdesc, &m_DSP)"))
    {
        m_DSP = nullptr;
        return;
    }
    // The unit starts bypassed, so the script is not run until a caller lifts the bypass.
    m_DSP->setBypass(true);
}

DSP* AudioCustomFilter::GetOrCreateDSP()
{
    if (m_DSP == nullptr)
        Init();
    return m_DSP;
}

void AudioCustomFilter::Cleanup()
{
    if (m_DSP == nullptr)
        return;
    // The owning source is stopped while its unit still exists; the release comes after. A second
    // Cleanup ends at the null test above.
    if (m_SourceOwner != nullptr)
        m_SourceOwner->Stop(true);
    AUDIO_REPORT(m_DSP->release(), "m_DSP->release()");
    m_DSP = nullptr;
}

// Every path returns FMOD_OK, so a script failure shows up in the log and not as a kit error.
FMOD_RESULT AudioCustomFilter::ReadCallback(DSPState* state, float* in, float* out, unsigned length, int inChannels, int outChannels)
{
    void* user = nullptr;
    if (state == nullptr || state->instance == nullptr || state->instance->getUserData(&user) != FMOD_OK || user == nullptr)
        return FMOD_OK;
    AudioCustomFilter* filter = static_cast<AudioCustomFilter*>(user);
    AudioFilterScript* behaviour = filter->m_Behaviour;
    if (behaviour == nullptr || !behaviour->IsEnabled())
        return FMOD_OK;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return FMOD_OK;
    // Attached first: the filter buffers are managed arrays, made on first use.
    RtThread* attached = nullptr;
    // Only a thread the runtime does not know yet is attached. The pointer stays null otherwise,
    // which keeps the detach at the end from undoing an attachment made by someone else.
    if (!Thread::CurrentThreadIsMainThread() && rt_thread_current() == nullptr)
        attached = rt_thread_attach(rt_get_root_domain());
    AudioScriptBuffers& buffers = manager->GetFilterBuffers();
    filter->m_InCallback = true;
    {
        // Held until the result is copied out: the array may be the shared one, and Refresh frees
        // its handle under this same lock.
        Mutex::AutoLock guard(buffers.m_FilterLock);
        // A block of 1024 frames with 2 channels gives 2048 floats; a negative channel count is
        // treated as 0.
        const uintptr_t n = uintptr_t(length) * uintptr_t(std::max(inChannels, 0));
        RtArray* array = buffers.GetFilterArray(n);
        float* data = ManagedFloatData(array);
        void* object = behaviour->GetScriptObject();
        Vantix::RtMethod* method = behaviour->GetFilterMethod();
        if (data != nullptr && object != nullptr && method != nullptr)
        {
            std::memcpy(data, in, n * sizeof(float));
            int32_t channels = inChannels;
            // The array is passed as the object itself and the channel count by address, as the
            // runtime expects for value types. The script edits the array in place.
            void* args[2] = {array, &channels};
            RtObject* exception = nullptr;
            rt_api_runtime_invoke(method, object, args, &exception);
            if (exception != nullptr)
            {
                char* message = rt_exception_get_message(exception);
                ReportLogMessage(message != nullptr ? message : "exception in OnAudioFilterRead", 0, __FILE__, __LINE__, kLogModeScriptingException, behaviour->GetInstanceID());
                std::free(message);
            }
            else
            {
                // The out buffer holds length frames of the output channel count; a block with
                // more input channels than that is cut to what fits.
                const uintptr_t fits = uintptr_t(length) * uintptr_t(std::max(outChannels, 0));
                std::memcpy(out, data, std::min(n, fits) * sizeof(float));
            }
        }
    }
    filter->m_InCallback = false;
    // Detached only after the inner scope has dropped the lock and the last managed object has
    // been used.
    if (attached != nullptr)
        rt_thread_detach(attached);
    return FMOD_OK;
}

// ---------------------------------------------------------------------------------------------

AudioScriptBuffers::AudioScriptBuffers() { Refresh(); }

AudioScriptBuffers::~AudioScriptBuffers()
{
    if (m_PCMHandle != 0)
        rt_gchandle_free(m_PCMHandle);
    if (m_FilterHandle != 0)
        rt_gchandle_free(m_FilterHandle);
}

// Replaces both arrays with new ones that fit the kit's current format. With audio disabled the
// existing handles and lengths stay as they are.
void AudioScriptBuffers::Refresh()
{
    if (IsAudioDisabled())
        return;
    // The kit is asked before the locks are taken: its mixer may hold its own lock while it
    // waits for ours.
    AudioKit::System* system = GetFMODSystem();
    unsigned bufferLength = 0;
    int outputChannels = 0, maxInputChannels = 0;
    if (system != nullptr)
    {
        system->getDSPBufferSize(&bufferLength, nullptr);
        system->getSoftwareFormat(nullptr, nullptr, &outputChannels, &maxInputChannels, nullptr, nullptr);
    }
    // Taking the filter lock waits for a running script callback to end, so the handles below are
    // not freed while it uses the array.
    Mutex::AutoLock filterGuard(m_FilterLock);
    Mutex::AutoLock pcmGuard(m_PCMLock);
    if (m_PCMHandle != 0)
        rt_gchandle_free(m_PCMHandle);
    if (m_FilterHandle != 0)
        rt_gchandle_free(m_FilterHandle);
    RtArray* pcm = NewManagedFloatArray(4096);
    // On a failed allocation the handle and length are both 0, which sends GetPCMArray to its
    // fallback.
    m_PCMHandle = pcm != nullptr ? rt_gchandle_new(reinterpret_cast<RtObject*>(pcm), 0) : 0;
    m_PCMLength = pcm != nullptr ? 4096 : 0;
    // With 1024 frames, 2 output and 6 input channels at most, the shared array holds 6144 floats;
    // a stereo block needs 2048 and gets an array of its own.
    const uintptr_t filterLength = uintptr_t(bufferLength) * uintptr_t(std::max(outputChannels, maxInputChannels));
    RtArray* filter = NewManagedFloatArray(filterLength);
    m_FilterHandle = filter != nullptr ? rt_gchandle_new(reinterpret_cast<RtObject*>(filter), 0) : 0;
    m_FilterLength = filter != nullptr ? filterLength : 0;
}

// The length must match exactly because the script can tell the block size only from the array.
// Call with m_FilterLock held, since Refresh replaces the handle.
RtArray* AudioScriptBuffers::GetFilterArray(uintptr_t length)
{
    if (m_FilterHandle != 0 && m_FilterLength == length)
        return reinterpret_cast<RtArray*>(rt_gchandle_get_target(m_FilterHandle));
    return NewManagedFloatArray(length);
}

// Follows the same exact-length rule, with m_PCMLock as the lock that guards the handle.
RtArray* AudioScriptBuffers::GetPCMArray(uintptr_t length)
{
    if (m_PCMHandle != 0 && m_PCMLength == length)
        return reinterpret_cast<RtArray*>(rt_gchandle_get_target(m_PCMHandle));
    return NewManagedFloatArray(length);
}
