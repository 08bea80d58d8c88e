// The kit's system, channel groups, channels, DSP graph and mixer.
#include "Platform/AudioKit/AudioKitInternal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace AudioKit
{

// ---------------------------------------------------------------------------------------------
// Memory

namespace
{
// The allocator hooks are shared by the whole process and are read without a lock. Blocks remember
// nothing about who made them, so the hooks and the type mask must be set before the first
// allocation and left alone while blocks are alive.
FMOD_MEMORY_ALLOCCALLBACK gAlloc = nullptr;
FMOD_MEMORY_FREECALLBACK gFree = nullptr;
unsigned gMemTypes = FMOD_MEMORY_ALL;
}

// Takes an allocate and a free function together or neither: a lone one would leave blocks to be
// freed by an allocator that did not make them. Passing null for both returns the kit to malloc
// and free. The memory pool, its length and the reallocation callback are not used.
FMOD_RESULT Memory_Initialize(void*, int, FMOD_MEMORY_ALLOCCALLBACK useralloc, FMOD_MEMORY_REALLOCCALLBACK,
                              FMOD_MEMORY_FREECALLBACK userfree, FMOD_MEMORY_TYPE memtypeflags)
{
    if ((useralloc == nullptr) != (userfree == nullptr))
        return FMOD_ERR_INVALID_PARAM;
    gAlloc = useralloc;
    gFree = userfree;
    gMemTypes = unsigned(memtypeflags);
    return FMOD_OK;
}

// The user allocator is used when every bit of the type is in the mask: type 3 with mask 1 gives 3
// & 1 = 1, which is not 3, so malloc serves it. Sizes above 32 bits are refused because the
// callback takes an unsigned int, and a cut-off size would yield too small a block.
void* KitAlloc(size_t size, unsigned type)
{
    if (size > 0xFFFFFFFFu)
        return nullptr;
    if (gAlloc != nullptr && (type & gMemTypes) == type)
        return gAlloc(unsigned(size), type, "AudioKit");
    return std::malloc(size);
}

// The type must be the one given to KitAlloc, since the same mask test picks the function that
// frees the block.
void KitFree(void* ptr, unsigned type)
{
    if (ptr == nullptr)
        return;
    if (gFree != nullptr && (type & gMemTypes) == type)
        gFree(ptr, type, "AudioKit");
    else
        std::free(ptr);
}

// Changes the number of floats without keeping the contents. The old block is freed first, so
// pointers taken from data() are invalid afterwards, and the new one is zeroed. An unchanged count
// keeps the old samples as they are. On failure the buffer is left empty with size zero.
bool KitBuffer::Resize(size_t count)
{
    if (count == m_Size)
        return true;
    Reset();
    if (count == 0)
        return true;
    m_Data = static_cast<float*>(KitAlloc(count * sizeof(float), m_Type));
    if (m_Data == nullptr)
        return false;
    m_Size = count;
    std::memset(m_Data, 0, count * sizeof(float));
    return true;
}

// The memory type survives the reset, so the buffer can be resized again. Calling it on an empty
// buffer is harmless, as KitFree ignores null.
void KitBuffer::Reset()
{
    KitFree(m_Data, m_Type);
    m_Data = nullptr;
    m_Size = 0;
}

// ---------------------------------------------------------------------------------------------
// Objects

typedef std::lock_guard<std::recursive_mutex> Lock;

namespace
{
// Both hooks are atomic because tests may change them while other threads are making calls.
std::atomic<CallTraceFunction> gCallTrace{nullptr};
std::atomic<bool> gFailInit{false};
// The pointer is loaded once into a local; testing the atomic and then loading it again could call
// a null function if a test cleared it in between.
void Trace(const char* call)
{
    if (CallTraceFunction f = gCallTrace.load())
        f(call);
}
}

void SetCallTraceForTests(CallTraceFunction trace) { gCallTrace.store(trace); }
void SetFailInitForTests(bool fail) { gFailInit.store(fail); }

// Creates a unit and puts it in the system's list, which owns it until FreeDSP. It starts with no
// connections. The instance pointer in the state lets a plug-in callback, which receives just that
// state, find its way back to the unit. Call it with the kit's lock held.
DSP::Impl* System::Impl::NewDSP(DSPKind kind, const char* name)
{
    DSP::Impl* d = new DSP::Impl();
    d->system = this;
    d->kind = kind;
    // At most one byte less than the field is copied, so a long name is cut and the last byte
    // stays free for the terminator.
    std::strncpy(d->description.name, name != nullptr ? name : "", sizeof(d->description.name) - 1);
    d->state.instance = &d->facade;
    dsps.push_back(d);
    return d;
}

// Takes a unit apart in an order that leaves no one holding it: channels playing it end, its
// connections go, its plug-in is told to release, and then it leaves the list and is deleted.
void System::Impl::FreeDSP(DSP::Impl* d)
{
    for (auto& c : channels)
        if (c->sourceDSP == d)
        {
            // An ended channel lives on until its end callback has run, so its pointer to the unit
            // has to be cleared as well.
            EndChannel(c.get());
            c->sourceDSP = nullptr;
        }
    // Disconnect erases from this very list, so the loop takes the last entry until none is left
    // instead of iterating.
    while (!d->inputs.empty())
        Disconnect(d->inputs.back());
    while (!d->outputs.empty())
        Disconnect(d->outputs.back());
    // The plug-in's release runs while the unit and its state still exist, after the graph can no
    // longer reach it.
    if (d->kind == kDSPCustom && d->description.release != nullptr)
        d->description.release(&d->state);
    dsps.erase(std::remove(dsps.begin(), dsps.end(), d), dsps.end());
    delete d;
}

// Makes a group with its head unit, into which the group's channels and child groups are mixed.
// The head feeds nothing yet: init connects the master's head to the sound card, and
// createChannelGroup connects other groups to the master.
ChannelGroup::Impl* System::Impl::NewGroup(const char* name)
{
    ChannelGroup::Impl* g = new ChannelGroup::Impl();
    g->system = this;
    g->name = name != nullptr ? name : "";
    g->head = NewDSP(kDSPGroupHead, "ChannelGroup");
    g->head->group = g;
    groups.push_back(g);
    return g;
}

// Deletes the group and its head with the head's connections. It does not move channels or
// children elsewhere; ReleaseGroupInternal does that beforehand.
void System::Impl::FreeGroup(ChannelGroup::Impl* g)
{
    FreeDSP(g->head);
    groups.erase(std::remove(groups.begin(), groups.end(), g), groups.end());
    delete g;
}

Sound::Impl* System::Impl::NewSound()
{
    Sound::Impl* s = new Sound::Impl();
    s->system = this;
    sounds.push_back(s);
    return s;
}

// Frees the subsounds before their container. Channels are not looked at here, so those playing
// the sound must have been ended by the caller, as Sound::release does. Freeing a subsound on its
// own would leave its container with a dead pointer.
void System::Impl::FreeSound(Sound::Impl* s)
{
    for (Sound::Impl* sub : s->subsounds)
        FreeSound(sub);
    s->subsounds.clear();
    sounds.erase(std::remove(sounds.begin(), sounds.end(), s), sounds.end());
    delete s;
}

// Links two units so that output reads from input; mind the argument order, the receiver comes
// first. The connection is entered in the lists of both ends. Neither duplicates nor cycles are
// checked for here: addInput does the cycle check for its callers.
DSPConnection::Impl* System::Impl::Connect(DSP::Impl* output, DSP::Impl* input)
{
    WakeMixer(); // a new path may carry sound
    DSPConnection::Impl* c = new DSPConnection::Impl();
    c->input = input;
    c->output = output;
    output->inputs.push_back(c);
    input->outputs.push_back(c);
    return c;
}

// Removes the connection from both ends and deletes it, so a DSPConnection handed out for it is
// invalid from then on. Callers that loop over a list of connections work on a copy or take
// entries from the back.
void System::Impl::Disconnect(DSPConnection::Impl* c)
{
    auto& in = c->output->inputs;
    in.erase(std::remove(in.begin(), in.end(), c), in.end());
    auto& out = c->input->outputs;
    out.erase(std::remove(out.begin(), out.end(), c), out.end());
    delete c;
}

// The unit at the top of a group or channel chain: the one connected to the parent's head.
static DSP::Impl* TopOf(DSP::Impl* head)
{
    // Follows the first output upwards and stops before a group head or the sound card. For head,
    // A, B, parent head it returns B; with no added units it returns the head itself. A side
    // connection listed after the first is not followed.
    DSP::Impl* top = head;
    while (!top->outputs.empty() && top->outputs[0]->output->kind != kDSPGroupHead &&
           top->outputs[0]->output->kind != kDSPSoundCard)
        top = top->outputs[0]->output;
    return top;
}

// Moves every connection from a group's chain into its old parent's head over to the new
// parent's head, keeping the connection objects (and their mix) as they are.
static void MoveChainOutputs(ChannelGroup::Impl* g, DSP::Impl* oldParentHead, DSP::Impl* newParentHead)
{
    DSP::Impl* unit = g->head;
    // The chain is collected before anything is changed, because the walk reads the same outputs
    // that are about to be redirected.
    std::vector<DSP::Impl*> chain;
    while (unit != nullptr)
    {
        chain.push_back(unit);
        DSP::Impl* next = nullptr;
        if (!unit->outputs.empty() && unit->outputs[0]->output->kind != kDSPGroupHead && unit->outputs[0]->output->kind != kDSPSoundCard)
            next = unit->outputs[0]->output;
        unit = next;
    }
    for (DSP::Impl* u : chain)
        for (DSPConnection::Impl* c : u->outputs)
            if (c->output == oldParentHead)
            {
                // The list of the unit's outputs is left alone, as the connection stays in it and
                // just changes its far end. It is therefore the parents' input lists that need
                // updating, and the loop over outputs stays valid.
                auto& in = oldParentHead->inputs;
                in.erase(std::remove(in.begin(), in.end(), c), in.end());
                c->output = newParentHead;
                newParentHead->inputs.push_back(c);
            }
}

// Takes a channel out of its group and cuts what its topmost unit feeds. Units added to the
// channel stay linked to its head, so they move along when it is attached to another group. A
// channel without a group is left as it is.
void System::Impl::DetachChannel(Channel::Impl* ch)
{
    if (ch->group == nullptr)
        return;
    auto& list = ch->group->channels;
    list.erase(std::remove(list.begin(), list.end(), ch), list.end());
    DSP::Impl* top = TopOf(ch->head);
    while (!top->outputs.empty())
        Disconnect(top->outputs.back());
    ch->group = nullptr;
}

// Detaching first keeps the rule that a channel is in one group at a time and is heard once. The
// connection is made from the top of the channel's chain, so its added units stay in the path, and
// Connect wakes a resting mixer.
void System::Impl::AttachChannelToGroup(Channel::Impl* ch, ChannelGroup::Impl* g)
{
    DetachChannel(ch);
    ch->group = g;
    g->channels.push_back(ch);
    Connect(g->head, TopOf(ch->head));
}

// ---------------------------------------------------------------------------------------------
// Mixing

static float Dot(const FMOD_VECTOR& a, const FMOD_VECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static FMOD_VECTOR Sub(const FMOD_VECTOR& a, const FMOD_VECTOR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// With up (0,1,0) and forward (0,0,1), Cross(up, forward) gives (1,0,0), the listener's right in
// the coordinates used here.
static FMOD_VECTOR Cross(const FMOD_VECTOR& a, const FMOD_VECTOR& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static bool Finite(float v) { return std::isfinite(v); }

// Gives a pointer to one interleaved frame of the channel's sound, or null past the end or when a
// seek fails. In-memory sounds are addressed directly. Decoded ones go through a sliding window,
// so the pointer is good until the next call, which may refill that window.
const float* System::Impl::FrameAt(Channel::Impl* ch, uint64_t frame)
{
    Sound::Impl* s = ch->sound;
    if (!ch->decoder)
    {
        if (frame >= s->lengthFrames || s->pcm.data() == nullptr)
            return nullptr;
        return s->pcm.data() + frame * uint64_t(s->channels);
    }
    // The window's size counts samples; divided by the channel count it gives frames, 4096 for a
    // window made by playSound.
    const int capacity = int(ch->window.size() / size_t(s->channels));
    if (frame >= ch->windowStart && frame < ch->windowStart + uint64_t(ch->windowFrames))
        return ch->window.data() + (frame - ch->windowStart) * uint64_t(s->channels);
    // Interpolation asks for a frame and then its successor, and the successor may have moved the
    // window on. The next output frame can still need the earlier one; the saved copy answers it
    // without seeking the decoder backwards.
    if (ch->hasWindowBefore && frame + 1 == ch->windowStart)
        return ch->windowBefore;
    // Seeks backwards, or forwards when the target is more than one window past the end; shorter
    // gaps are cheaper to decode and skip. With frames 4096 to 8191 held and a capacity of 4096,
    // frame 9000 is read up to, while 13000 lies beyond 12288 and seeks.
    if (frame < ch->windowStart || frame > ch->windowStart + uint64_t(ch->windowFrames) + uint64_t(capacity))
    {
        if (!ch->decoder->Seek(frame))
            return nullptr;
        // A seek makes a finished decoder readable again, which a loop back from the end depends
        // on.
        ch->decoderEnded = false;
        ch->windowStart = frame;
        ch->windowFrames = 0;
        ch->hasWindowBefore = false;
    }
    // Read forward until the frame is in the window.
    while (frame >= ch->windowStart + uint64_t(ch->windowFrames))
    {
        if (ch->decoderEnded)
            return nullptr;
        // The last frame of the outgoing window is saved before Read overwrites it. Sounds with
        // more than eight channels go without this copy.
        ch->hasWindowBefore = ch->windowFrames > 0 && s->channels <= 8;
        if (ch->hasWindowBefore)
            std::copy_n(ch->window.data() + size_t(ch->windowFrames - 1) * size_t(s->channels), s->channels, ch->windowBefore);
        // The start moves on by what was held before the refill, so it keeps naming the sound
        // frame at the front of the window, even when the read then returns nothing.
        ch->windowStart += uint64_t(ch->windowFrames);
        ch->windowFrames = ch->decoder->Read(ch->window.data(), capacity);
        if (ch->windowFrames <= 0)
        {
            // Once the decoder has ended, later requests return null straight away until a seek,
            // instead of calling Read again.
            ch->windowFrames = 0;
            ch->decoderEnded = true;
            return nullptr;
        }
    }
    return ch->window.data() + (frame - ch->windowStart) * uint64_t(s->channels);
}

// Moves a playing channel to the ended state, frees its claim on a stream, takes it out of the
// graph and queues it for DeliverEndCallbacks. Any other state returns at once, so a channel is
// not queued twice. Its sound pointer is kept for the callback.
void System::Impl::EndChannel(Channel::Impl* ch)
{
    if (ch->state != kChannelPlaying)
        return;
    ch->state = kChannelEnded;
    if (ch->sound != nullptr && ch->sound->streamOwner == ch)
        ch->sound->streamOwner = nullptr;
    DetachChannel(ch);
    ended.push_back(ch);
}

// A pause anywhere up the parent chain holds the channel, while the groups keep their own flags,
// so resuming a parent leaves a child's own pause in force.
static bool GroupPaused(ChannelGroup::Impl* g)
{
    for (; g != nullptr; g = g->parent)
        if (g->paused)
            return true;
    return false;
}

// Product of the volumes from this group to the root: 0.5 inside 0.5 gives 0.25, and a muted group
// gives 0. The dry signal gets these gains at the group heads in ProcessDSP; the reverb send
// leaves the path before them and needs the product here.
static float GroupGain(ChannelGroup::Impl* g)
{
    float v = 1.0f;
    for (; g != nullptr; g = g->parent)
        v *= g->mute ? 0.0f : g->volume;
    return v;
}

// This product scales a channel's audibility and its reverb send. The group heads do not apply it
// to the dry signal.
static float GroupMixerGain(ChannelGroup::Impl* g)
{
    float v = 1.0f;
    for (; g != nullptr; g = g->parent)
        v *= g->mixerGain;
    return v;
}

// Pitches multiply down the tree: a group at 2 inside a parent at 0.5 plays at the normal rate.
// The result scales the step through the sound.
static float GroupPitch(ChannelGroup::Impl* g)
{
    float p = 1.0f;
    for (; g != nullptr; g = g->parent)
        p *= g->pitch;
    return p;
}

// Adds one block of a channel to out, which must hold frames times the output channel count. It
// works out which part of the block may sound, then gains and position in space, then resamples
// the sound. Audibility is zeroed first so that the silent early returns report silence. The kit's
// lock must be held, as the channel and its group are changed here.
void System::Impl::RenderChannel(Channel::Impl* ch, float* out, unsigned frames)
{
    ch->audibility = 0.0f;
    if (ch->state != kChannelPlaying || (ch->sound == nullptr && ch->sourceDSP == nullptr))
        return;
    const uint64_t clock = dspClock.load(std::memory_order_relaxed);
    const uint64_t blockEnd = clock + frames;
    unsigned first = 0, last = frames;
    // Delays are absolute values of the mixer's clock, with 0 for unset. At clock 1000 and 512
    // frames, a start at 1200 gives first = 200; a start at 1512 or later leaves this block
    // silent.
    const uint64_t start = ch->delay[FMOD_DELAYTYPE_DSPCLOCK_START];
    if (start != 0)
    {
        if (start >= blockEnd)
            return;
        if (start > clock)
            first = unsigned(start - clock);
    }
    const uint64_t pauseAt = ch->delay[FMOD_DELAYTYPE_DSPCLOCK_PAUSE];
    if (pauseAt != 0 && pauseAt < blockEnd)
    {
        // A pause in mid-block shortens the block, and the flag is set in the next one. At clock
        // 1000 with 512 frames, a pause at 1300 renders up to frame 300; at clock 1512 the result
        // is 0, so the channel becomes paused and the delay is cleared, or resuming would pause it
        // again.
        last = pauseAt > clock ? unsigned(pauseAt - clock) : 0;
        if (last <= first)
        {
            ch->paused = true;
            ch->delay[FMOD_DELAYTYPE_DSPCLOCK_PAUSE] = 0;
            return;
        }
    }
    bool endAfter = false;
    const uint64_t endAt = ch->delay[FMOD_DELAYTYPE_DSPCLOCK_END];
    if (endAt != 0 && endAt < blockEnd)
    {
        // The end time can shorten the range further but not extend it past a pause. The channel
        // is ended after rendering; if it is paused, the return below comes first and the end
        // takes effect when it next plays.
        last = std::min<unsigned>(last, endAt > clock ? unsigned(endAt - clock) : 0);
        endAfter = true;
    }
    if (ch->paused || GroupPaused(ch->group))
        return;

    Sound::Impl* s = ch->sound;
    // A unit played as a sound renders the whole block from silence, at the output rate.
    const float* generated = nullptr;
    if (ch->sourceDSP != nullptr)
    {
        // The channel's window serves as scratch here, since a unit played as a sound has no
        // decoder: the first half is the silent input, the second receives the unit's output.
        const size_t samples = size_t(frames) * size_t(outputChannels);
        if (ch->window.size() < samples * 2 && !ch->window.Resize(samples * 2))
            return;
        float* silence = ch->window.data();
        float* produced = silence + samples;
        std::fill(silence, silence + samples * 2, 0.0f);
        DSP::Impl* d = ch->sourceDSP;
        // The callback is given the whole block even if the channel starts or stops within it;
        // frames outside the range are produced and dropped. A bypassed unit leaves the zeros in
        // place.
        if (!d->bypass && d->description.read != nullptr)
            d->description.read(&d->state, silence, produced, frames, outputChannels, outputChannels);
        generated = produced;
    }
    // 3D: attenuation from the rolloff callback (or inverse distance), pan from the listener.
    float attenuation = 1.0f;
    float pan = std::clamp(Finite(ch->pan) ? ch->pan : 0.0f, -1.0f, 1.0f);
    float rear = 0.0f; // 0: all on the front pair, 1: all on the rear pair
    float dopplerScale = 1.0f;
    if ((ch->mode & FMOD_3D) != 0)
    {
        // For a head-relative source the position is already an offset from the listener, so
        // neither the listener's position nor its axes are used.
        const bool headRelative = (ch->mode & FMOD_3D_HEADRELATIVE) != 0;
        const FMOD_VECTOR rel = headRelative ? ch->pos : Sub(ch->pos, listenerPos);
        // Very large coordinates can overflow to infinity; the distance then counts as zero, which
        // skips the direction and Doppler steps and their divisions.
        float distance = std::sqrt(Dot(rel, rel));
        if (!Finite(distance))
            distance = 0;
        const float minD = std::max(0.0f, ch->minDistance);
        const float maxD = std::max(minD, ch->maxDistance);
        if (rolloffCallback != nullptr)
            attenuation = rolloffCallback(&ch->facade, distance);
        else
        {
            // The distance is capped at the maximum, so a source beyond it keeps the level it had
            // there instead of fading to nothing. With a minimum of 2, scale 1 and distance 4 the
            // level is 2 / (2 + 2) = 0.5; inside the minimum it is 1.
            const float d = std::min(distance, maxD);
            attenuation = d <= minD || minD <= 0 ? 1.0f : minD / (minD + rolloffScale * (d - minD));
        }
        // The rolloff callback belongs to the program, so its result is checked and brought into 0
        // to 1 like the built-in curve.
        if (!Finite(attenuation))
            attenuation = 0;
        attenuation = std::clamp(attenuation, 0.0f, 1.0f);
        float pan3D = 0;
        if (distance > 1e-6f)
        {
            const FMOD_VECTOR right = headRelative ? FMOD_VECTOR{1, 0, 0} : Cross(listenerUp, listenerForward);
            const float rightLength = std::sqrt(Dot(right, right));
            // The projection on the right axis, divided by both lengths, is the cosine of the
            // angle to it: 1 for a source straight to the right, 0 ahead or behind. If up and
            // forward are parallel there is no right axis, and the pan stays centred.
            if (rightLength > 1e-6f)
                pan3D = std::clamp(Dot(rel, right) / (rightLength * distance), -1.0f, 1.0f);
        }
        // Behind the listener: towards the rear pair, linearly with the angle from the front.
        float rear3D = 0;
        if (distance > 1e-6f)
        {
            const FMOD_VECTOR forward = headRelative ? FMOD_VECTOR{0, 0, 1} : listenerForward;
            const float forwardLength = std::sqrt(Dot(forward, forward));
            // The angle from the front divided by pi: 0 ahead, 0.5 at the side, 1 straight behind.
            // The clamp keeps rounding from handing acos a value outside its domain, which would
            // give NaN.
            if (forwardLength > 1e-6f)
                rear3D = std::acos(std::clamp(Dot(rel, forward) / (forwardLength * distance), -1.0f, 1.0f)) / 3.14159265f;
        }
        // Spread narrows the pan towards the centre: 180 degrees halves it and 360 removes it. The
        // share sent to the rear is not affected.
        pan3D *= 1.0f - std::clamp(ch->spread, 0.0f, 360.0f) / 360.0f;
        // The pan level blends between the plain 2D settings and the 3D result. At 0.5 an
        // attenuation of 0.5 becomes 1 + (0.5 - 1) * 0.5 = 0.75; at 0 distance and direction have
        // no effect on level or pan.
        const float level = std::clamp(ch->panLevel, 0.0f, 1.0f);
        pan = pan * (1.0f - level) + pan3D * level;
        rear = Finite(rear3D) ? rear3D * level : 0.0f;
        attenuation = 1.0f + (attenuation - 1.0f) * level;
        // Doppler: the shift along the line from source to listener.
        if (distance > 1e-6f && dopplerScale > 0 && !headRelative)
        {
            const float speedOfSound = 340.0f * distanceFactor;
            const FMOD_VECTOR toListener{-rel.x / distance, -rel.y / distance, -rel.z / distance};
            // The member is the system-wide scale; it needs the explicit this because the local of
            // the same name holds the resulting rate factor.
            const float k = this->dopplerScale * std::max(0.0f, ch->dopplerLevel);
            // Speeds are taken along the line towards the listener. A source approaching at 34
            // with factors of 1 gives 340 / (340 - 34), about 1.11, so it sounds higher. A source
            // at or above the speed of sound makes the denominator zero or negative and keeps a
            // factor of 1.
            const float num = speedOfSound - k * Dot(listenerVel, toListener);
            const float den = speedOfSound - k * Dot(ch->vel, toListener);
            if (Finite(num) && Finite(den) && den > 1e-3f)
                dopplerScale = std::clamp(num / den, 0.1f, 10.0f);
        }
    }
    // A negative or non-finite volume counts as silence; there is no upper limit here, so values
    // above 1 amplify.
    const float volume = (ch->mute ? 0.0f : std::max(0.0f, Finite(ch->volume) ? ch->volume : 0.0f)) * attenuation;
    // Balance: the far side falls off linearly, the near side stays at full level.
    const float left = volume * (pan <= 0 ? 1.0f : 1.0f - pan);
    // A pan of 0.5 gives left 0.5 and right 1.0 of the volume; at the centre both sides are at
    // full level.
    const float right = volume * (pan >= 0 ? 1.0f : 1.0f + pan);
    const float mixerGain = GroupMixerGain(ch->group);
    ch->audibility = volume * mixerGain;
    // Gains move from the last block's values to the new ones across the block, which avoids
    // clicks. A negative last value marks a fresh playback, which starts at its target without a
    // fade.
    const float fromLeft = ch->lastLeft < 0 ? left : ch->lastLeft;
    const float fromRight = ch->lastRight < 0 ? right : ch->lastRight;
    ch->lastLeft = left;
    ch->lastRight = right;
    // Surround outputs: the rear pair follows the front pair (quad 2-3; 5.1 and 7.1 4-5), and a
    // source with the output's own layout plays channel for channel.
    const int rearPair = outputChannels == 4 ? 2 : outputChannels >= 6 ? 4 : -1;
    // Without a rear pair the share must be zero, or the front channels would be scaled down and
    // that part of the sound lost.
    if (rearPair < 0)
        rear = 0;
    const float fromRear = ch->lastRear < 0 ? rear : ch->lastRear;
    ch->lastRear = rear;
    // Reverb send: the room level of the channel's reverb record, after volume, 3D and groups.
    float send = 0.0f;
    // Room levels are hundredths of a decibel, so dividing by 2000 gives the exponent: -2000
    // becomes a gain of 0.1. The cap at 1000 limits the boost to about 3.16. At -10000 the send is
    // off, as it is while no reverb is heard.
    if (reverbWet > 0.0f && ch->reverb.Room > -10000 && reverbSend.size() >= frames)
        send = std::pow(10.0f, float(std::min(ch->reverb.Room, 1000)) / 2000.0f) * GroupGain(ch->group) * mixerGain;
    float* sendBuffer = send > 0.0f ? reverbSend.data() : nullptr;
    // Adds one output frame. Mono takes the average of both sides. Otherwise r of the signal goes
    // to the rear pair, where there is one, and the rest to the front; at r = 0.25 the front keeps
    // three quarters.
    auto put = [&](float* o, float sampleL, float sampleR, float gl, float gr, float r) {
        if (outputChannels == 1)
        {
            o[0] += 0.5f * (sampleL * gl + sampleR * gr);
            return;
        }
        const float l = sampleL * gl, rr = sampleR * gr;
        o[0] += l * (1.0f - r);
        o[1] += rr * (1.0f - r);
        if (rearPair >= 0)
        {
            o[rearPair] += l * r;
            o[rearPair + 1] += rr * r;
        }
    };

    // The number of source frames moved for each output frame: 22050 Hz on a 44100 Hz output gives
    // 0.5, so every source frame is used twice with interpolation between. A zero or negative
    // frequency gives 0 and the position stands still.
    double step = double(std::max(0.0f, Finite(ch->frequency) ? ch->frequency : 0.0f)) * GroupPitch(ch->group) * dopplerScale / double(sampleRate);
    if (!std::isfinite(step))
        step = 0;
    if (generated != nullptr)
    {
        for (unsigned i = first; i < last; ++i)
        {
            // The ramp reaches 1 on the last rendered frame, so the next block carries on from the
            // final gain: four frames use 0.25, 0.5, 0.75 and 1.
            const float t = float(i - first + 1) / float(last > first ? last - first : 1);
            const float gl = fromLeft + (left - fromLeft) * t;
            const float gr = fromRight + (right - fromRight) * t;
            const float* g = generated + size_t(i) * size_t(outputChannels);
            float* o = out + size_t(i) * size_t(outputChannels);
            if (sendBuffer != nullptr)
                sendBuffer[i] += send * (outputChannels == 1 ? g[0] * 0.5f * (gl + gr) : 0.5f * (g[0] * gl + g[1] * gr));
            if (outputChannels == 1)
                o[0] += g[0] * 0.5f * (gl + gr);
            else
            {
                // A generated block already has the output's layout: each channel keeps its place.
                o[0] += g[0] * gl;
                o[1] += g[1] * gr;
                for (int c = 2; c < outputChannels; ++c)
                    o[c] += g[c] * 0.5f * (gl + gr);
            }
        }
        // For a unit the position counts rendered output frames. The unit has no length, so
        // nothing in this branch ends the channel except the end delay.
        ch->position += double(last - first);
        if (endAfter)
            EndChannel(ch);
        return;
    }
    // Looping needs the mode bit, a count other than zero (-1 repeats without limit) and a range
    // that is not empty. The last test also keeps fmod from getting a length of zero.
    const bool loop = (ch->mode & FMOD_LOOP_NORMAL) != 0 && ch->loopCount != 0 && ch->loopEnd > ch->loopStart;
    const int inCh = s->channels;
    const int outCh = outputChannels;
    const unsigned span = last > first ? last - first : 1;
    // A sound held in memory is read in place; a decoder's window is reached through FrameAt.
    // Samples are read into scalars (not small arrays the compiler then loads as vectors,
    // which stalls on every frame) and the gains are ramped only when they moved.
    const bool inMemory = !ch->decoder;
    const float* const pcm = s->pcm.data();
    const uint64_t pcmFrames = s->lengthFrames;
    auto frameAt = [&](uint64_t frame) -> const float* {
        if (inMemory)
            return frame < pcmFrames && pcm != nullptr ? pcm + frame * uint64_t(inCh) : nullptr;
        return FrameAt(ch, frame);
    };
    // With steady gains the per-frame interpolation of gains can be skipped, and the fast path
    // below becomes possible.
    const bool ramp = fromLeft != left || fromRight != right || fromRear != rear;
    // Moves the play position one output frame on; true when the sound has ended.
    auto advance = [&]() {
        ch->position += step;
        if (loop && ch->position >= double(ch->loopEnd))
        {
            const double length = double(ch->loopEnd - ch->loopStart);
            // The overshoot is carried into the loop, so the pitch holds across the seam: with a
            // loop from 100 to 200, position 205 becomes 105. The fmod covers steps longer than
            // the loop: 430 is 230 past the end and lands on 130.
            ch->position = double(ch->loopStart) + std::fmod(ch->position - double(ch->loopEnd), length);
            if (ch->loopCount > 0)
                --ch->loopCount;
        }
        else if (!loop && ch->position >= double(s->lengthFrames))
            return true;
        return false;
    };
    bool finished = false;
    // All conditions must hold for the short version to give the general loop's result: the gains
    // are constant, there is no rear pair or send to fill, and at most two source channels go to
    // two outputs.
    if (inMemory && pcm != nullptr && inCh <= 2 && outCh == 2 && rearPair < 0 && !ramp && sendBuffer == nullptr)
    {
        // The common case (a sample in memory on a stereo output, steady gains, no reverb
        // send) with the play state in locals; the same arithmetic as the general loop below.
        const bool stereo = inCh > 1;
        const uint64_t loopStart = ch->loopStart, loopEnd = ch->loopEnd;
        int loopCount = ch->loopCount;
        double position = ch->position;
        float* o = out + size_t(first) * 2;
        for (unsigned i = first; i < last; ++i, o += 2)
        {
            const uint64_t index = uint64_t(position);
            // Catches a position at or past the sound's end before its samples are read.
            if (index >= pcmFrames)
            {
                finished = true;
                break;
            }
            const float* a = pcm + index * uint64_t(inCh);
            uint64_t nextIndex = index + 1;
            if (loop && nextIndex >= loopEnd)
                nextIndex = loopStart;
            const float frac = float(position - double(index));
            // The next frame is used when there is one and a fraction to blend; otherwise b equals
            // a, so the last frame of a sound is held instead of reading past the data.
            const float* b = frac > 0 && nextIndex < pcmFrames ? pcm + nextIndex * uint64_t(inCh) : a;
            const float a0 = a[0], a1 = stereo ? a[1] : a0;
            const float b0 = b[0], b1 = stereo ? b[1] : b0;
            const float sampleL = a0 + (b0 - a0) * frac;
            const float sampleR = stereo ? a1 + (b1 - a1) * frac : sampleL;
            // The starting gains are used because they equal the final ones here, as the ramp was
            // ruled out above.
            o[0] += sampleL * fromLeft;
            o[1] += sampleR * fromRight;
            position += step;
            if (loop && position >= double(loopEnd))
            {
                const double length = double(loopEnd - loopStart);
                position = double(loopStart) + std::fmod(position - double(loopEnd), length);
                if (loopCount > 0)
                    --loopCount;
            }
            else if (!loop && position >= double(pcmFrames))
            {
                finished = true;
                break;
            }
        }
        // The locals are written back once after the loop; leaving this out would replay the same
        // block for ever.
        ch->position = position;
        ch->loopCount = loopCount;
    }
    else if (inCh == outCh && outCh > 2)
    {
        // The output's own layout: channel for channel.
        for (unsigned i = first; i < last; ++i)
        {
            const uint64_t index = uint64_t(ch->position);
            const float* a = frameAt(index);
            if (a == nullptr)
            {
                finished = true;
                break;
            }
            uint64_t nextIndex = index + 1;
            if (loop && nextIndex >= ch->loopEnd)
                nextIndex = ch->loopStart;
            const float frac = float(ch->position - double(index));
            // The samples are copied out before the second lookup, which may refill the window
            // that a points into. Eight places are enough because this branch needs as many source
            // as output channels, and the settings allow at most eight outputs.
            float va[8], vb[8];
            for (int c = 0; c < inCh; ++c)
                va[c] = a[c];
            // A missing next frame, at the end of the sound, falls back to the current one, so the
            // value is held.
            const float* b = frac > 0 ? frameAt(nextIndex) : nullptr; // may move the window
            for (int c = 0; c < inCh; ++c)
                vb[c] = b != nullptr ? b[c] : va[c];
            const float t = float(i - first + 1) / float(span);
            const float gl = fromLeft + (left - fromLeft) * t;
            const float gr = fromRight + (right - fromRight) * t;
            float* o = out + size_t(i) * size_t(outCh);
            if (sendBuffer != nullptr)
            {
                const float sampleL = va[0] + (vb[0] - va[0]) * frac;
                const float sampleR = va[1] + (vb[1] - va[1]) * frac;
                sendBuffer[i] += send * 0.5f * (sampleL * gl + sampleR * gr);
            }
            // Channels of a surround source keep their places, so left and right gains are
            // averaged into one level: a full pan to one side gives 0.5 of the volume on all
            // channels.
            const float g = 0.5f * (gl + gr);
            for (int c = 0; c < inCh; ++c)
                o[c] += (va[c] + (vb[c] - va[c]) * frac) * g;
            if (advance())
            {
                finished = true;
                break;
            }
        }
    }
    else
    {
        // Handles what the two branches above do not: decoded sounds, moving gains, reverb sends,
        // mono and surround outputs. A source with more than two channels is read by its first two
        // here.
        const bool stereo = inCh > 1;
        float gl = fromLeft, gr = fromRight, r = fromRear;
        for (unsigned i = first; i < last; ++i)
        {
            const uint64_t index = uint64_t(ch->position);
            const float* a = frameAt(index);
            if (a == nullptr)
            {
                finished = true;
                break;
            }
            // Interpolate towards the next frame (the loop start past the loop end).
            uint64_t nextIndex = index + 1;
            if (loop && nextIndex >= ch->loopEnd)
                nextIndex = ch->loopStart;
            const float frac = float(ch->position - double(index));
            // Copied into scalars before the next lookup, because that lookup may overwrite the
            // window a points into.
            const float a0 = a[0], a1 = stereo ? a[1] : a0;
            float b0 = a0, b1 = a1;
            if (frac > 0)
                if (const float* b = frameAt(nextIndex)) // may move the window
                {
                    b0 = b[0];
                    b1 = stereo ? b[1] : b0;
                }
            const float sampleL = a0 + (b0 - a0) * frac;
            const float sampleR = stereo ? a1 + (b1 - a1) * frac : sampleL;
            if (ramp)
            {
                const float t = float(i - first + 1) / float(span);
                gl = fromLeft + (left - fromLeft) * t;
                gr = fromRight + (right - fromRight) * t;
                r = fromRear + (rear - fromRear) * t;
            }
            // The send is a mono mix of both sides after the channel's own gains, so volume, mute
            // and distance reduce it too.
            if (sendBuffer != nullptr)
                sendBuffer[i] += send * 0.5f * (sampleL * gl + sampleR * gr);
            put(out + size_t(i) * size_t(outCh), sampleL, sampleR, gl, gr, r);
            if (advance())
            {
                finished = true;
                break;
            }
        }
    }
    // Ending the channel removes its connections from the graph in the middle of the mix.
    // ProcessDSP allows for this by reading what it needs from a connection before it processes
    // the input.
    if (finished || endAfter)
        EndChannel(ch);
}

// Renders one unit by pulling from its inputs: they are processed first, summed with their mix,
// and then the unit applies its own work to the sum. The returned buffer belongs to the unit and
// holds for the current block.
float* System::Impl::ProcessDSP(DSP::Impl* d, unsigned frames)
{
    const size_t samples = size_t(frames) * size_t(outputChannels);
    if (d->buffer.size() != samples)
        d->buffer.Resize(samples);
    float* buf = d->buffer.data();
    // A unit that feeds several others is rendered once a block and its buffer reused; rendering
    // it again would advance its channels twice. The visiting flag stops the recursion if a path
    // leads back to a unit still being processed.
    if (d->tick == tick || d->visiting)
        return buf;
    d->visiting = true;
    std::fill(buf, buf + samples, 0.0f);
    // Inputs may disconnect while a callback runs; walk a copy.
    std::vector<DSPConnection::Impl*> inputs = d->inputs;
    for (DSPConnection::Impl* c : inputs)
    {
        // A channel that ends while it renders takes its connection with it: read the
        // connection before processing its input.
        DSP::Impl* source = c->input;
        const float mix = c->mix;
        // An inactive input is not processed at all, so channels that are heard through it alone
        // do not advance either.
        if (!source->active)
            continue;
        // A channel's head that feeds only this unit, with no units of its own, renders
        // straight into this buffer: its own would hold the same sums (added to silence) and be
        // read by no one else. Saves clearing and adding a block per channel.
        if (mix == 1.0f && source->kind == kDSPChannelHead && source->channel != nullptr && source->inputs.empty() &&
            source->outputs.size() == 1 && source->tick != tick && !source->visiting)
        {
            // The tick is set by hand since ProcessDSP is not called for this unit; it marks the
            // channel as rendered for this block.
            source->tick = tick;
            RenderChannel(source->channel, buf, frames);
            continue;
        }
        const float* in = ProcessDSP(source, frames);
        for (size_t i = 0; i < samples; ++i)
            buf[i] += in[i] * mix;
    }
    if (d->kind == kDSPChannelHead && d->channel != nullptr)
        RenderChannel(d->channel, buf, frames);
    else if (d->kind == kDSPGroupHead && d->group != nullptr)
    {
        // The head's buffer holds the sum of the group's channels and children, so one gain covers
        // them all. A muted group is still processed, and its channels keep their place in time.
        const float gain = d->group->mute ? 0.0f : d->group->volume;
        if (gain != 1.0f)
            for (size_t i = 0; i < samples; ++i)
                buf[i] *= gain;
    }
    else if (d->kind == kDSPReverb && !d->bypass)
        RenderReverb(buf, frames);
    else if (d->kind == kDSPCustom && !d->bypass && d->description.read != nullptr)
    {
        // The plug-in gets separate input and output buffers. One scratch buffer can serve all
        // units, because the inputs have already been processed when it is filled and no other
        // unit is processed until the callback has returned.
        if (mixScratch.size() < samples)
            mixScratch.Resize(samples);
        std::copy(buf, buf + samples, mixScratch.data());
        d->description.read(&d->state, mixScratch.data(), buf, frames, outputChannels, outputChannels);
    }
    d->tick = tick;
    d->visiting = false;
    return buf;
}

// Decides, for each block, how loud the reverb is and what it sounds like from the listener's
// place among the zones. The ambient settings fill whatever weight the zones leave. The result
// goes to reverbWet, read by the channels' sends and by RenderReverb, and to the network's shape.
void System::Impl::UpdateReverbMix()
{
    // Hundredths of a decibel to a linear gain, capped at full level: 0 gives 1, -2000 gives 0.1,
    // and -10000 or less is exactly 0.
    auto level = [](int millibels) { return millibels <= -10000 ? 0.0f : std::pow(10.0f, float(std::min(millibels, 0)) / 2000.0f); };
    // Weight of each zone: 1 inside its minimum distance, falling linearly to 0 at its maximum.
    float total = 0;
    struct Part { const FMOD_REVERB_PROPERTIES* p; float weight; };
    // Room for sixteen zones and the ambient entry; the loop stops taking zones at sixteen so that
    // the ambient one still fits.
    Part parts[17];
    int count = 0;
    for (Reverb::Impl* r : reverbs)
    {
        if (!r->active || count == 16)
            continue;
        const FMOD_VECTOR d = Sub(listenerPos, r->position);
        const float distance = std::sqrt(Dot(d, d));
        float w = 0;
        // With a minimum of 10 and a maximum of 20, a distance of 15 weighs 0.5. When both
        // distances are equal, a listener beyond them fails both tests, so the division by zero is
        // not reached.
        if (distance <= r->minDistance)
            w = 1;
        else if (distance < r->maxDistance)
            w = (r->maxDistance - distance) / (r->maxDistance - r->minDistance);
        if (w > 0 && Finite(w))
        {
            parts[count++] = {&r->properties, w};
            total += w;
        }
    }
    // Overlapping zones are scaled to a sum of 1 and leave no ambient share: weights 1 and 0.5
    // become 2/3 and 1/3. Below 1 the ambient settings take the rest, so walking out of a zone
    // fades into them.
    if (total > 1)
        for (int i = 0; i < count; ++i)
            parts[i].weight /= total;
    else
        parts[count++] = {&ambientReverb, 1 - total};
    // The level adds up; the shape follows the zones in proportion to what each is heard at.
    float wet = 0, shapeWeight = 0;
    ReverbShape shape{0, 0, 0, 0};
    for (int i = 0; i < count; ++i)
    {
        const FMOD_REVERB_PROPERTIES& p = *parts[i].p;
        // Weighting by loudness keeps a near-silent zone from bending the sound. Equal weights of
        // 0.5 with gains 1 and 0.1 are heard at 0.5 and 0.05; decay times of 1 and 2 seconds then
        // average 0.6 / 0.55, about 1.09 seconds.
        const float heard = parts[i].weight * level(p.Room);
        wet += heard;
        shapeWeight += heard;
        shape.decayTime += heard * p.DecayTime;
        shape.decayHFRatio += heard * p.DecayHFRatio;
        shape.roomHF += heard * level(p.RoomHF);
        shape.diffusion += heard * p.Diffusion / 100.0f;
    }
    if (shapeWeight > 0)
    {
        shape.decayTime /= shapeWeight;
        shape.decayHFRatio /= shapeWeight;
        shape.roomHF /= shapeWeight;
        shape.diffusion /= shapeWeight;
        reverbNetwork.SetShape(shape);
    }
    else if (reverbWet > 0)
        reverbNetwork.Clear(); // out of every zone: the tail stops with the reverb
    // Stored last, because the test for clearing the tail above needs the value of the block
    // before.
    reverbWet = Finite(wet) ? wet : 0.0f;
}

// Plays the sends gathered during the previous block, one block late. The result therefore does
// not depend on whether the graph reaches the reverb unit before or after the channels that feed
// it.
void System::Impl::RenderReverb(float* out, unsigned frames)
{
    if (reverbWet <= 0 || reverbSendPrevious.size() < frames)
        return;
    const int rearPair = outputChannels == 4 ? 2 : outputChannels >= 6 ? 4 : -1;
    reverbNetwork.Process(reverbSendPrevious.data(), frames, reverbWet, out, outputChannels, rearPair);
}

// Mixes one block into out. The order matters: the new tick makes all unit buffers stale, the send
// buffers change places, the reverb level is settled before channels send to it, and the clock
// moves on after the mix, so that RenderChannel measures delays from the block's first frame. The
// lock must be held.
void System::Impl::MixBlock(float* out, unsigned frames)
{
    ++tick;
    // Last block's sends become the reverb's input, and the other buffer is cleared to gather this
    // block's.
    reverbSend.swap(reverbSendPrevious);
    reverbSend.assign(frames, 0.0f);
    UpdateReverbMix();
    // Channels that end during the block leave the graph; keep the list stable meanwhile.
    const float* mixed = ProcessDSP(soundCard, frames);
    std::copy(mixed, mixed + size_t(frames) * size_t(outputChannels), out);
    dspClock.fetch_add(frames, std::memory_order_relaxed);
}

// Runs the end callbacks and then returns the channels to the free pool. It works on the thread
// that calls update or stop, not on the mixer. The list is swapped out under the lock, so a
// channel that ends meanwhile waits for the next delivery.
void System::Impl::DeliverEndCallbacks()
{
    std::vector<Channel::Impl*> done;
    {
        Lock guard(lock);
        done.swap(ended);
    }
    for (Channel::Impl* ch : done)
    {
        FMOD_CHANNEL_CALLBACK cb;
        {
            Lock guard(lock);
            // The callback is called without the lock taken here, so the mixer can go on while the
            // program's code runs. The channel stays in the ended state meanwhile, which keeps its
            // handle valid and keeps TakeChannel from giving it to a new sound.
            cb = ch->callback;
        }
        if (cb != nullptr)
            cb(&ch->facade, FMOD_CHANNEL_CALLBACKTYPE_END, nullptr, nullptr);
        Lock guard(lock);
        ch->state = kChannelFree;
        ch->sound = nullptr;
        ch->decoder.reset();
        ch->userData = nullptr;
        ch->callback = nullptr;
        // Units added to the channel leave with it.
        while (!ch->head->outputs.empty())
            Disconnect(ch->head->outputs.back());
    }
}

// Tells whether the next block would be silent. A channel waiting for its start delay counts as
// playing, so it is not missed. Sends that the reverb has yet to process, and its tail, also keep
// the mixer going.
bool System::Impl::Quiet()
{
    for (const auto& ch : channels)
        if (ch->state == kChannelPlaying && !ch->paused && !GroupPaused(ch->group))
            return false;
    // A unit of the program's may make sound from silence, unless it says it does not.
    for (const DSP::Impl* d : dsps)
        if (d->kind == kDSPCustom && d->active && !d->bypass && d->description.read != nullptr && !d->description.passesSilence &&
            !d->outputs.empty())
            return false;
    for (float v : reverbSend)
        if (v != 0.0f)
            return false;
    return reverbNetwork.Silent();
}

// Brings the clock up to date after a rest by writing silence for as long as the output wants
// blocks. It needs an open output and the kit's lock.
void System::Impl::CatchUpSilence()
{
    // The blocks a resting output played meanwhile: silence, in the clock as if mixed.
    if (silenceBlock.size() != size_t(bufferLength) * size_t(outputChannels))
        silenceBlock.assign(size_t(bufferLength) * size_t(outputChannels), 0.0f);
    while (output->WantsBlock())
    {
        output->Write(silenceBlock.data(), bufferLength);
        dspClock.fetch_add(bufferLength, std::memory_order_relaxed);
    }
}

// Sets a flag besides signalling, so a wake that comes while the mixer is busy is seen at its next
// wait. Callers mostly hold the kit's lock here; that cannot deadlock, because the mixer does not
// take the kit's lock while it holds this one.
void System::Impl::WakeMixer()
{
    std::lock_guard<std::mutex> guard(mixerWakeLock);
    mixerWakeRequested = true;
    mixerWake.notify_one();
}

// The mixer's loop: under the kit's lock it decides whether to rest, mix, feed silence or wait,
// and then waits without that lock, so that the program's calls can get in.
void System::Impl::MixerThreadMain()
{
    std::vector<float> block;
    while (!mixerQuit.load())
    {
        {
            // The request is cleared before the state is examined. A change made after this point
            // sets it again and cuts the wait below short; clearing it later could lose that
            // change.
            std::lock_guard<std::mutex> guard(mixerWakeLock);
            mixerWakeRequested = false;
        }
        bool rest = false, again = false;
        std::chrono::steady_clock::time_point due{};
        {
            Lock guard(lock);
            if (!output)
                rest = true;
            else
            {
                const bool quiet = Quiet();
                // Done before resting is updated, so sound that starts now begins at the clock's
                // present value and not where the rest began.
                if (resting)
                    CatchUpSilence();
                // Nothing to hear: an output that keeps time alone rests until something may
                // sound; one that must be fed (a device) gets silence without mixing.
                rest = quiet && output->KeepsTimeAlone();
                resting.store(rest);
                if (!rest && output->WantsBlock())
                {
                    block.resize(size_t(bufferLength) * size_t(outputChannels));
                    if (quiet)
                    {
                        // The device still needs its block and the clock still has to move, so
                        // delays set on the clock stay right while nothing is mixed.
                        std::fill(block.begin(), block.end(), 0.0f);
                        dspClock.fetch_add(bufferLength, std::memory_order_relaxed);
                    }
                    else
                        MixBlock(block.data(), bufferLength);
                    output->Write(block.data(), bufferLength);
                    again = true;
                }
                else if (!rest)
                    due = output->NextBlockDue();
            }
        }
        // Goes round again without waiting until the output wants no more, which fills its queue
        // after a late wake-up.
        if (again)
            continue;
        std::unique_lock<std::mutex> guard(mixerWakeLock);
        auto woken = [this] { return mixerWakeRequested || mixerQuit.load(); };
        // At rest there is no next block to wait for, so just a wake or a quit ends the wait;
        // otherwise the time the next block is due ends it too.
        if (rest)
            mixerWake.wait(guard, woken);
        else
            mixerWake.wait_until(guard, due, woken);
    }
}

// Runs the sound-opening jobs one by one in the order they were queued. On quitting it returns
// when the queue is empty, so jobs already queued still finish and no sound is left in the loading
// state.
void System::Impl::LoaderThreadMain()
{
    for (;;)
    {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> guard(loaderLock);
            loaderWake.wait(guard, [&] { return loaderQuit || !loaderQueue.empty(); });
            if (loaderQueue.empty())
                return;
            job = std::move(loaderQueue.front());
            loaderQueue.pop_front();
        }
        job();
    }
}

// Stops both threads and waits for them. The kit's lock must not be held by the caller: the mixer
// and the loading jobs take it, and the joins would wait for ever.
void System::Impl::StopThreads()
{
    if (mixerThread.joinable())
    {
        {
            // The quit flag is set under the wait's mutex, so it cannot slip in between the
            // mixer's check of the condition and its going to sleep.
            std::lock_guard<std::mutex> guard(mixerWakeLock);
            mixerQuit.store(true);
        }
        mixerWake.notify_one();
        mixerThread.join();
    }
    // The flags are put back so that a later init can start the threads again.
    mixerQuit.store(false);
    resting.store(false);
    if (loaderThread.joinable())
    {
        {
            std::lock_guard<std::mutex> guard(loaderLock);
            loaderQuit = true;
        }
        loaderWake.notify_all();
        loaderThread.join();
        loaderQuit = false;
    }
}

// ---------------------------------------------------------------------------------------------
// System

FMOD_RESULT System_Create(System** system)
{
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = new System();
    return FMOD_OK;
}

// The automatic output is resolved at once, so getOutput and the driver calls have a concrete type
// before setOutput is called.
System::System() : m_Impl(new Impl())
{
    m_Impl->facade = this;
    m_Impl->outputType = ResolveAutomaticOutput(m_Impl->wavPath);
}

// Reverb zones are not removed by close and can exist before init, so the remaining ones are freed
// with the system.
System::~System()
{
    for (Reverb::Impl* r : m_Impl->reverbs)
        delete r;
    delete m_Impl;
}

// Closes first, so that the threads have stopped before the object they use is deleted. The
// pointer is invalid after the call.
FMOD_RESULT System::release()
{
    close();
    delete this;
    return FMOD_OK;
}

// The guard is a named local, so the lock lasts to the end of the enclosing block. It is
// recursive, which lets the program's callbacks call the kit while it is held.
#define KIT_LOCK Lock guard(m_Impl->lock)
// For settings that init reads when it opens the output and builds the graph; once initialised
// they are refused.
#define BEFORE_INIT KIT_LOCK; if (m_Impl->initialized) return FMOD_ERR_INITIALIZED

// Autodetection is replaced by the type it stands for on this system before the range check, so
// the stored type is a concrete one.
FMOD_RESULT System::setOutput(FMOD_OUTPUTTYPE output)
{
    BEFORE_INIT;
    if (output == FMOD_OUTPUTTYPE_AUTODETECT)
        output = ResolveAutomaticOutput(m_Impl->wavPath);
    if (output < FMOD_OUTPUTTYPE_NOSOUND || output > FMOD_OUTPUTTYPE_SDL)
        return FMOD_ERR_INVALID_PARAM;
    m_Impl->outputType = output;
    return FMOD_OK;
}

FMOD_RESULT System::getOutput(FMOD_OUTPUTTYPE* output)
{
    KIT_LOCK;
    if (output == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *output = m_Impl->outputType;
    return FMOD_OK;
}

FMOD_RESULT System::setOutputFile(const char* path)
{
    BEFORE_INIT;
    m_Impl->wavPath = path != nullptr ? path : "";
    return FMOD_OK;
}

FMOD_RESULT System::getNumDrivers(int* numdrivers)
{
    KIT_LOCK;
    if (numdrivers == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *numdrivers = CountDrivers(m_Impl->outputType);
    return FMOD_OK;
}

// The name is cut to the caller's buffer. The identifier is made from the output type in the upper
// half and the index in the lower half of its first field, so it is the same each time for the
// same pair.
FMOD_RESULT System::getDriverInfo(int id, char* name, int namelen, FMOD_GUID* guid)
{
    KIT_LOCK;
    if (id < 0 || id >= CountDrivers(m_Impl->outputType))
        return FMOD_ERR_INVALID_PARAM;
    if (name != nullptr && namelen > 0)
    {
        const char* text = m_Impl->outputType == FMOD_OUTPUTTYPE_SDL ? "Audio device" : m_Impl->outputType == FMOD_OUTPUTTYPE_NOSOUND_NRT ? "Null output" : "WAV file";
        std::snprintf(name, size_t(namelen), "%s %d", text, id);
    }
    if (guid != nullptr)
    {
        std::memset(guid, 0, sizeof(*guid));
        guid->Data1 = uint32_t(m_Impl->outputType) << 16 | uint32_t(id);
    }
    return FMOD_OK;
}

// The frequencies are the same range that setSoftwareFormat accepts, and are not asked of the
// device.
FMOD_RESULT System::getDriverCaps(int id, unsigned int* caps, int* minfrequency, int* maxfrequency, FMOD_SPEAKERMODE* mode)
{
    KIT_LOCK;
    if (id < 0)
        return FMOD_ERR_INVALID_PARAM;
    if (caps != nullptr)
        *caps = 0;
    if (minfrequency != nullptr)
        *minfrequency = 8000;
    if (maxfrequency != nullptr)
        *maxfrequency = int(192000);
    if (mode != nullptr)
        *mode = DriverSpeakerMode(m_Impl->outputType);
    return FMOD_OK;
}

// Driver 0 is accepted even when there are no drivers, so choosing the default does not fail on a
// machine without a device.
FMOD_RESULT System::setDriver(int driver)
{
    KIT_LOCK;
    if (driver < 0 || (driver > 0 && driver >= CountDrivers(m_Impl->outputType)))
        return FMOD_ERR_INVALID_PARAM;
    m_Impl->driver = driver;
    return FMOD_OK;
}

FMOD_RESULT System::getDriver(int* driver)
{
    KIT_LOCK;
    if (driver == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *driver = m_Impl->driver;
    return FMOD_OK;
}

namespace
{
// Output channels of a speaker mode; 0 when the mixer cannot render it.
int SpeakerModeChannels(FMOD_SPEAKERMODE mode)
{
    // Raw counts as stereo. The default covers the modes that the mixer has no layout for, and its
    // 0 makes setSpeakerMode refuse them.
    switch (mode)
    {
    case FMOD_SPEAKERMODE_MONO: return 1;
    case FMOD_SPEAKERMODE_RAW:
    case FMOD_SPEAKERMODE_STEREO: return 2;
    case FMOD_SPEAKERMODE_QUAD: return 4;
    case FMOD_SPEAKERMODE_5POINT1: return 6;
    case FMOD_SPEAKERMODE_7POINT1: return 8;
    default: return 0;
    }
}
}

FMOD_RESULT System::setSpeakerMode(FMOD_SPEAKERMODE mode)
{
    BEFORE_INIT;
    // Channel layouts as SDL2 orders them: quad FL FR RL RR; 5.1 FL FR C LFE RL RR; 7.1 adds
    // SL SR. Surround with five speakers and matrix-encoded modes are refused (the caller falls back).
    const int channels = SpeakerModeChannels(mode);
    if (channels == 0)
        return FMOD_ERR_INVALID_SPEAKER;
    // The mode fixes the channel count too. A later setSoftwareFormat with a count other than zero
    // replaces that count, so the order of the two calls matters.
    m_Impl->speakerMode = mode;
    m_Impl->outputChannels = channels;
    return FMOD_OK;
}

FMOD_RESULT System::getSpeakerMode(FMOD_SPEAKERMODE* mode)
{
    KIT_LOCK;
    if (mode == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *mode = m_Impl->speakerMode;
    return FMOD_OK;
}

// The length is the number of frames mixed at a time: 1024 at 48000 Hz is about 21 milliseconds.
// Volume and position changes take effect from one block to the next, so it is also the grain of
// control.
FMOD_RESULT System::setDSPBufferSize(unsigned int bufferlength, int numbuffers)
{
    BEFORE_INIT;
    if (bufferlength < 16 || bufferlength > 8192 || numbuffers < 2 || numbuffers > 16)
        return FMOD_ERR_INVALID_PARAM;
    m_Impl->bufferLength = bufferlength;
    m_Impl->numBuffers = numbuffers;
    return FMOD_OK;
}

FMOD_RESULT System::getDSPBufferSize(unsigned int* bufferlength, int* numbuffers)
{
    KIT_LOCK;
    if (bufferlength != nullptr)
        *bufferlength = m_Impl->bufferLength;
    if (numbuffers != nullptr)
        *numbuffers = m_Impl->numBuffers;
    return FMOD_OK;
}

// An output count of 0 keeps the present one, such as that set by the speaker mode. The format is
// checked but not stored, and the resampler is ignored: the mixer works in floats and interpolates
// linearly.
FMOD_RESULT System::setSoftwareFormat(int samplerate, FMOD_SOUND_FORMAT format, int numoutputchannels, int maxinputchannels, FMOD_DSP_RESAMPLER)
{
    BEFORE_INIT;
    if (samplerate < 8000 || samplerate > 192000 || maxinputchannels < 0 || maxinputchannels > 8 ||
        numoutputchannels < 0 || numoutputchannels > 8 || (format != FMOD_SOUND_FORMAT_PCM16 && format != FMOD_SOUND_FORMAT_PCMFLOAT))
        return FMOD_ERR_INVALID_PARAM;
    m_Impl->sampleRate = samplerate;
    if (numoutputchannels != 0)
        m_Impl->outputChannels = numoutputchannels;
    m_Impl->maxInputChannels = maxinputchannels;
    return FMOD_OK;
}

// The format, bits and resampler are fixed answers and do not follow what setSoftwareFormat was
// given.
FMOD_RESULT System::getSoftwareFormat(int* samplerate, FMOD_SOUND_FORMAT* format, int* numoutputchannels, int* maxinputchannels, FMOD_DSP_RESAMPLER* resamplemethod, int* bits)
{
    KIT_LOCK;
    if (samplerate != nullptr)
        *samplerate = m_Impl->sampleRate;
    if (format != nullptr)
        *format = FMOD_SOUND_FORMAT_PCM16;
    if (numoutputchannels != nullptr)
        *numoutputchannels = m_Impl->outputChannels;
    if (maxinputchannels != nullptr)
        *maxinputchannels = m_Impl->maxInputChannels;
    if (resamplemethod != nullptr)
        *resamplemethod = FMOD_DSP_RESAMPLER_LINEAR;
    if (bits != nullptr)
        *bits = 16;
    return FMOD_OK;
}

FMOD_RESULT System::setSoftwareChannels(int n)
{
    BEFORE_INIT;
    if (n < 0 || n > 4095)
        return FMOD_ERR_INVALID_PARAM;
    m_Impl->softwareChannels = n;
    return FMOD_OK;
}

FMOD_RESULT System::setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT type)
{
    KIT_LOCK;
    if (size == 0 || (type != FMOD_TIMEUNIT_RAWBYTES && type != FMOD_TIMEUNIT_MS && type != FMOD_TIMEUNIT_PCM && type != FMOD_TIMEUNIT_PCMBYTES))
        return FMOD_ERR_INVALID_PARAM;
    return FMOD_OK;
}

// CreateSound copies the callbacks for each sound it opens, so a change applies to sounds created
// afterwards.
FMOD_RESULT System::setFileSystem(FMOD_FILE_OPENCALLBACK o, FMOD_FILE_CLOSECALLBACK c, FMOD_FILE_READCALLBACK r, FMOD_FILE_SEEKCALLBACK s, int)
{
    KIT_LOCK;
    m_Impl->files = FileCallbacks{o, c, r, s};
    return FMOD_OK;
}

FMOD_RESULT System::setCallback(FMOD_SYSTEM_CALLBACK callback)
{
    KIT_LOCK;
    m_Impl->systemCallback = callback;
    return FMOD_OK;
}

FMOD_RESULT System::set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback)
{
    KIT_LOCK;
    m_Impl->rolloffCallback = callback;
    return FMOD_OK;
}

// Opens the output, builds the fixed part of the graph, makes the channels and then starts the
// threads. Everything that can fail comes first, so an error leaves the system uninitialised and
// init may be tried again.
FMOD_RESULT System::init(int maxchannels, unsigned int, void*)
{
    KIT_LOCK;
    if (m_Impl->initialized)
        return FMOD_ERR_INITIALIZED;
    if (maxchannels < 0 || maxchannels > 4095)
        return FMOD_ERR_INVALID_PARAM;
    if (gFailInit.load())
        return FMOD_ERR_OUTPUT_INIT;
    Impl& s = *m_Impl;
    s.output = CreateOutput(s.outputType, s.wavPath);
    if (!s.output || !s.output->Open(s.sampleRate, s.outputChannels, s.bufferLength, s.numBuffers))
    {
        s.output.reset();
        return FMOD_ERR_OUTPUT_INIT;
    }
    // The sound card unit is the root that MixBlock pulls from. The master group and the reverb
    // are its two inputs, so the reverb's output is not scaled by the master's volume.
    s.soundCard = s.NewDSP(kDSPSoundCard, "SoundCard Unit");
    s.master = s.NewGroup("ChannelGroup");
    s.Connect(s.soundCard, s.master->head);
    s.reverbUnit = s.NewDSP(kDSPReverb, "SFX Reverb");
    s.Connect(s.soundCard, s.reverbUnit);
    s.reverbNetwork.Prepare(s.sampleRate);
    s.reverbSend.assign(s.bufferLength, 0.0f);
    s.reverbSendPrevious.assign(s.bufferLength, 0.0f);
    s.channels.clear();
    // All channels are made here and reused until close. They are held by pointer, so the facades
    // given to the program do not move. A channel's head gets its connection when something is
    // played on it.
    for (int i = 0; i < maxchannels; ++i)
    {
        auto ch = std::make_unique<Channel::Impl>();
        ch->system = &s;
        ch->index = i;
        ch->head = s.NewDSP(kDSPChannelHead, "Channel");
        ch->head->channel = ch.get();
        s.channels.push_back(std::move(ch));
    }
    s.dspClock.store(0);
    // The threads start after the graph is complete. The mixer also needs the lock held here, so
    // it does not look at the graph before this call returns.
    s.initialized = true;
    s.loaderThread = std::thread([&s] { s.LoaderThreadMain(); });
    // An output that does not run in real time gets no mixer thread; update mixes its blocks
    // instead.
    if (IsRealTimeOutput(s.outputType))
        s.mixerThread = std::thread([&s] { s.MixerThreadMain(); });
    return FMOD_OK;
}

FMOD_RESULT System::createReverb(Reverb** reverb)
{
    KIT_LOCK;
    if (reverb == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    auto* r = new Reverb::Impl();
    r->system = m_Impl;
    m_Impl->reverbs.push_back(r);
    *reverb = &r->facade;
    return FMOD_OK;
}

namespace
{
// The comparisons are written so that NaN fails them. Both levels are hundredths of a decibel from
// -10000 to 0, and the decay time and ratio are kept away from zero.
bool ValidReverb(const FMOD_REVERB_PROPERTIES& p)
{
    return p.Room >= -10000 && p.Room <= 0 && p.RoomHF >= -10000 && p.RoomHF <= 0 && p.DecayTime >= 0.1f && p.DecayTime <= 20.0f &&
           p.DecayHFRatio >= 0.1f && p.DecayHFRatio <= 2.0f && p.Diffusion >= 0.0f && p.Diffusion <= 100.0f;
}
}

FMOD_RESULT System::setReverbAmbientProperties(const FMOD_REVERB_PROPERTIES* prop)
{
    KIT_LOCK;
    if (prop == nullptr || !ValidReverb(*prop))
        return FMOD_ERR_INVALID_PARAM;
    m_Impl->ambientReverb = *prop;
    return FMOD_OK;
}

FMOD_RESULT System::getReverbAmbientProperties(FMOD_REVERB_PROPERTIES* prop)
{
    KIT_LOCK;
    if (prop == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *prop = m_Impl->ambientReverb;
    return FMOD_OK;
}

#define REVERB_LOCK Lock guard(m_Impl->system->lock)

// The zone leaves the list under the lock, after which the mixer can no longer reach it and the
// deletion needs no lock. The facade is part of the deleted record, so this object is gone as
// well.
FMOD_RESULT Reverb::release()
{
    System::Impl* s = m_Impl->system;
    {
        Lock guard(s->lock);
        s->reverbs.erase(std::remove(s->reverbs.begin(), s->reverbs.end(), m_Impl), s->reverbs.end());
    }
    delete m_Impl;
    return FMOD_OK;
}

// A null position keeps the old one, while the distances are set each time. Equal distances are
// allowed and make a zone with a hard edge, full inside and nothing outside.
FMOD_RESULT Reverb::set3DAttributes(const FMOD_VECTOR* position, float mindistance, float maxdistance)
{
    REVERB_LOCK;
    if (!Finite(mindistance) || !Finite(maxdistance) || mindistance < 0 || maxdistance < mindistance ||
        (position != nullptr && !(Finite(position->x) && Finite(position->y) && Finite(position->z))))
        return FMOD_ERR_INVALID_PARAM;
    if (position != nullptr)
        m_Impl->position = *position;
    m_Impl->minDistance = mindistance;
    m_Impl->maxDistance = maxdistance;
    return FMOD_OK;
}

FMOD_RESULT Reverb::get3DAttributes(FMOD_VECTOR* position, float* mindistance, float* maxdistance)
{
    REVERB_LOCK;
    if (position != nullptr)
        *position = m_Impl->position;
    if (mindistance != nullptr)
        *mindistance = m_Impl->minDistance;
    if (maxdistance != nullptr)
        *maxdistance = m_Impl->maxDistance;
    return FMOD_OK;
}

FMOD_RESULT Reverb::setProperties(const FMOD_REVERB_PROPERTIES* properties)
{
    REVERB_LOCK;
    if (properties == nullptr || !ValidReverb(*properties))
        return FMOD_ERR_INVALID_PARAM;
    m_Impl->properties = *properties;
    return FMOD_OK;
}

FMOD_RESULT Reverb::getProperties(FMOD_REVERB_PROPERTIES* properties)
{
    REVERB_LOCK;
    if (properties == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *properties = m_Impl->properties;
    return FMOD_OK;
}

FMOD_RESULT Reverb::setActive(bool active)
{
    REVERB_LOCK;
    m_Impl->active = active;
    return FMOD_OK;
}

FMOD_RESULT Reverb::getActive(bool* active)
{
    REVERB_LOCK;
    if (active == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *active = m_Impl->active;
    return FMOD_OK;
}

// Shuts down in two steps. The lock is given up in between because the threads need it to finish;
// with them gone, the output and the objects can be taken down. On a system that is not
// initialised it succeeds without doing anything.
FMOD_RESULT System::close()
{
    {
        KIT_LOCK;
        if (!m_Impl->initialized)
            return FMOD_OK;
    }
    m_Impl->StopThreads();
    KIT_LOCK;
    Impl& s = *m_Impl;
    s.output->Close();
    s.output.reset();
    s.ended.clear();
    while (!s.sounds.empty())
    {
        // The last sound in the list may be a subsound. Climbing to its topmost container frees
        // the whole family at once, so no container is left pointing to a freed subsound.
        Sound::Impl* top = s.sounds.back();
        while (top->parent != nullptr)
            top = top->parent;
        s.FreeSound(top);
    }
    while (!s.groups.empty())
        s.FreeGroup(s.groups.back());
    while (!s.dsps.empty())
        s.FreeDSP(s.dsps.back());
    s.channels.clear();
    s.master = nullptr;
    s.soundCard = nullptr;
    s.reverbUnit = nullptr;
    s.reverbWet = 0;
    s.reverbNetwork.Clear();
    s.initialized = false;
    return FMOD_OK;
}

// The program's regular call. For an output without a mixer thread each call mixes and writes one
// block, so time there advances by calls and not by the clock. In either case it then delivers the
// ends of finished channels.
FMOD_RESULT System::update()
{
    {
        KIT_LOCK;
        if (!m_Impl->initialized)
            return FMOD_ERR_UNINITIALIZED;
        Impl& s = *m_Impl;
        if (!IsRealTimeOutput(s.outputType))
        {
            std::vector<float> block(size_t(s.bufferLength) * size_t(s.outputChannels));
            s.MixBlock(block.data(), s.bufferLength);
            s.output->Write(block.data(), s.bufferLength);
        }
    }
    // Called after the lock's scope has closed, so the callbacks do not run with the mixer shut
    // out.
    m_Impl->DeliverEndCallbacks();
    return FMOD_OK;
}

FMOD_RESULT System::set3DSettings(float dopplerscale, float distancefactor, float rolloffscale)
{
    KIT_LOCK;
    // Written as negations so that NaN is refused, as it fails every comparison. The distance
    // factor must be above zero, since it scales the speed of sound.
    if (!(dopplerscale >= 0) || !(distancefactor > 0) || !(rolloffscale >= 0))
        return FMOD_ERR_INVALID_PARAM;
    m_Impl->dopplerScale = dopplerscale;
    m_Impl->distanceFactor = distancefactor;
    m_Impl->rolloffScale = rolloffscale;
    return FMOD_OK;
}

FMOD_RESULT System::get3DSettings(float* dopplerscale, float* distancefactor, float* rolloffscale)
{
    KIT_LOCK;
    if (dopplerscale != nullptr)
        *dopplerscale = m_Impl->dopplerScale;
    if (distancefactor != nullptr)
        *distancefactor = m_Impl->distanceFactor;
    if (rolloffscale != nullptr)
        *rolloffscale = m_Impl->rolloffScale;
    return FMOD_OK;
}

// There is one listener, with index 0. Null pointers leave the old values, and the axes need not
// have unit length, because RenderChannel divides by it.
FMOD_RESULT System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel, const FMOD_VECTOR* forward, const FMOD_VECTOR* up)
{
    KIT_LOCK;
    if (listener != 0)
        return FMOD_ERR_INVALID_PARAM;
    if (pos != nullptr)
        m_Impl->listenerPos = *pos;
    if (vel != nullptr)
        m_Impl->listenerVel = *vel;
    if (forward != nullptr)
        m_Impl->listenerForward = *forward;
    if (up != nullptr)
        m_Impl->listenerUp = *up;
    return FMOD_OK;
}

FMOD_RESULT System::get3DListenerAttributes(int listener, FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* forward, FMOD_VECTOR* up)
{
    KIT_LOCK;
    if (listener != 0)
        return FMOD_ERR_INVALID_PARAM;
    if (pos != nullptr)
        *pos = m_Impl->listenerPos;
    if (vel != nullptr)
        *vel = m_Impl->listenerVel;
    if (forward != nullptr)
        *forward = m_Impl->listenerForward;
    if (up != nullptr)
        *up = m_Impl->listenerUp;
    return FMOD_OK;
}

// Reads the mixer's clock, in frames since init, split into two 32-bit halves: a clock of
// 4294967301 gives hi 1 and lo 5. The value advances a whole block at a time.
FMOD_RESULT System::getDSPClock(unsigned int* hi, unsigned int* lo)
{
    // Only a resting mixer leaves the clock behind; a mixing one is read without the lock.
    if (m_Impl->resting.load())
    {
        KIT_LOCK;
        // Tested again under the lock, since the mixer may have woken and caught up between the
        // first test and this point.
        if (m_Impl->resting.load() && m_Impl->output)
            m_Impl->CatchUpSilence();
    }
    const uint64_t clock = m_Impl->dspClock.load();
    if (hi != nullptr)
        *hi = unsigned(clock >> 32);
    if (lo != nullptr)
        *lo = unsigned(clock);
    return FMOD_OK;
}

FMOD_RESULT System::getMasterChannelGroup(ChannelGroup** group)
{
    KIT_LOCK;
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (!m_Impl->initialized)
        return FMOD_ERR_UNINITIALIZED;
    *group = &m_Impl->master->facade;
    return FMOD_OK;
}

FMOD_RESULT System::createChannelGroup(const char* name, ChannelGroup** group)
{
    KIT_LOCK;
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (!m_Impl->initialized)
        return FMOD_ERR_UNINITIALIZED;
    ChannelGroup::Impl* g = m_Impl->NewGroup(name);
    // A new group plays into the master until it is added elsewhere.
    m_Impl->master->children.push_back(g);
    g->parent = m_Impl->master;
    m_Impl->Connect(m_Impl->master->head, g->head);
    *group = &g->facade;
    return FMOD_OK;
}

// Opens a sound in three steps: the arguments are checked and an empty record is made under the
// lock, the data is opened without it, and the outcome is stored under it again. With the
// non-blocking flag the last two steps run on the loader thread.
FMOD_RESULT System::Impl::CreateSound(const char* name, FMOD_MODE mode, const FMOD_CREATESOUNDEXINFO* exinfo, Sound** out)
{
    if (out == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *out = nullptr;
    FMOD_CREATESOUNDEXINFO info{};
    if (exinfo != nullptr)
    {
        // The size tells that the caller was built with the same structure; a different one would
        // be read with its fields in the wrong places.
        if (exinfo->cbsize != int(sizeof(FMOD_CREATESOUNDEXINFO)))
            return FMOD_ERR_INVALID_PARAM;
        info = *exinfo;
    }
    if (name == nullptr && (mode & FMOD_OPENUSER) == 0)
        return FMOD_ERR_INVALID_PARAM;
    FileCallbacks files;
    Sound::Impl* sound = nullptr;
    {
        Lock guard(lock);
        if (!initialized)
            return FMOD_ERR_UNINITIALIZED;
        // Copied under the lock, as the opening runs outside it and setFileSystem could change the
        // callbacks meanwhile.
        files = this->files;
        sound = NewSound();
        sound->userData = info.userdata;
    }
    // The name is read as text just when it is a path. For a memory sound it points to raw bytes,
    // which need not contain a terminator.
    const std::string path = (mode & (FMOD_OPENMEMORY | FMOD_OPENUSER)) == 0 ? std::string(name) : std::string();
    const uint8_t* memory = (mode & FMOD_OPENMEMORY) != 0 ? reinterpret_cast<const uint8_t*>(name) : nullptr;
    if (mode & FMOD_NONBLOCKING)
    {
        // Memory sounds copy their bytes now; the caller's buffer may go after this call.
        std::shared_ptr<std::vector<uint8_t>> copy;
        if (memory != nullptr && info.length > 0)
            copy = std::make_shared<std::vector<uint8_t>>(memory, memory + info.length);
        // Everything is captured by value because the caller's arguments are gone when the job
        // runs. The record itself stays, since releasing a loading sound sets a flag instead of
        // deleting it.
        auto job = [this, sound, path, copy, mode, info, files]() {
            // Open outside the lock so the mixer keeps running; subsounds are created under it.
            const FMOD_RESULT r = OpenSoundData(sound, path, copy ? copy->data() : nullptr, mode, info, files);
            Lock guard(lock);
            sound->openResult = r;
            sound->openState.store(r == FMOD_OK ? FMOD_OPENSTATE_READY : FMOD_OPENSTATE_ERROR);
            // The state and the release request are handled under one lock, which Sound::release
            // takes too. Either the release finds the sound loading and leaves it to this line, or
            // it finds it done and frees it itself; it is freed once.
            if (sound->releaseRequested.load())
                FreeSound(sound);
        };
        {
            std::lock_guard<std::mutex> guard(loaderLock);
            loaderQueue.push_back(std::move(job));
        }
        // The sound is returned before it can be used: until getOpenState reports ready, playing
        // it gives FMOD_ERR_NOTREADY.
        loaderWake.notify_one();
        *out = &sound->facade;
        return FMOD_OK;
    }
    // The blocking form opens on the caller's thread, still without the lock, so music goes on
    // during a long load. On failure the record is freed and the caller's pointer stays null.
    const FMOD_RESULT r = OpenSoundData(sound, path, memory, mode, info, files);
    Lock guard(lock);
    if (r != FMOD_OK)
    {
        FreeSound(sound);
        return r;
    }
    sound->openState.store(FMOD_OPENSTATE_READY);
    *out = &sound->facade;
    return FMOD_OK;
}

FMOD_RESULT System::createSound(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound)
{
    return m_Impl->CreateSound(name, mode, exinfo, sound);
}

FMOD_RESULT System::createStream(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound)
{
    return m_Impl->CreateSound(name, mode | FMOD_CREATESTREAM, exinfo, sound);
}

// A free channel: the first free one, or the given one when it is free.
static Channel::Impl* TakeChannel(System::Impl& s, int channelid, FMOD_RESULT& error)
{
    // Ended channels do not count as free until their callbacks have been delivered, so a program
    // that does not call update can run out of channels even though the sounds are over.
    error = FMOD_OK;
    if (channelid == FMOD_CHANNEL_FREE)
    {
        for (auto& c : s.channels)
            if (c->state == kChannelFree)
                return c.get();
        error = FMOD_ERR_CHANNEL_ALLOC;
        return nullptr;
    }
    if (channelid < 0 || channelid >= int(s.channels.size()))
    {
        error = FMOD_ERR_INVALID_PARAM;
        return nullptr;
    }
    Channel::Impl* ch = s.channels[size_t(channelid)].get();
    if (ch->state != kChannelFree)
    {
        error = FMOD_ERR_CHANNEL_ALLOC;
        return nullptr;
    }
    return ch;
}

// Every parameter back to its default for a new playback.
static void ResetChannelParameters(Channel::Impl* ch, bool paused)
{
    // The window is marked empty, because the samples left in it belong to the previous sound.
    ch->windowStart = 0;
    ch->windowFrames = 0;
    ch->decoderEnded = false;
    ch->hasWindowBefore = false;
    ch->position = 0;
    ch->paused = paused;
    ch->mute = false;
    ch->volume = 1.0f;
    ch->pan = 0;
    ch->priority = 128;
    // A looping sound repeats without limit unless the program sets a count.
    ch->loopCount = -1;
    std::fill(std::begin(ch->delay), std::end(ch->delay), 0);
    ch->pos = ch->vel = FMOD_VECTOR{0, 0, 0};
    ch->minDistance = 1.0f;
    ch->maxDistance = 10000.0f;
    ch->panLevel = 1.0f;
    ch->spread = 0;
    ch->dopplerLevel = 1.0f;
    ch->reverb = FMOD_REVERB_CHANNELPROPERTIES{0, 0, 0, nullptr};
    ch->userData = nullptr;
    ch->callback = nullptr;
    // Negative values tell RenderChannel that there is no previous gain to ramp from.
    ch->lastLeft = ch->lastRight = ch->lastRear = -1.0f;
    ch->audibility = 0;
}

// Puts a sound on a channel and connects it to the master group. A caller that wants to set
// volume, position or group before anything is heard starts it paused and then resumes it.
FMOD_RESULT System::playSound(int channelid, Sound* soundFacade, bool paused, Channel** channelOut)
{
    KIT_LOCK;
    Impl& s = *m_Impl;
    if (channelOut != nullptr)
        *channelOut = nullptr;
    if (!s.initialized)
        return FMOD_ERR_UNINITIALIZED;
    if (soundFacade == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Sound::Impl* sound = soundFacade->impl();
    if (sound->openState.load() != FMOD_OPENSTATE_READY)
        return FMOD_ERR_NOTREADY;
    // A pure container has no frames of its own, so its first subsound is played in its place.
    if (!sound->subsounds.empty() && sound->lengthFrames == 0)
        sound = sound->subsounds[0];
    FMOD_RESULT error;
    Channel::Impl* ch = TakeChannel(s, channelid, error);
    if (ch == nullptr)
        return error;
    // A stream has one read position: a new playback takes it from the old one.
    if (sound->isStream && sound->streamOwner != nullptr)
        s.EndChannel(sound->streamOwner);
    std::unique_ptr<Decoder> decoder;
    // The decoder and its window are made before the channel's state changes, so a failure here
    // leaves the channel free. For two channels the window holds 8192 floats.
    if (sound->makeDecoder)
    {
        decoder = sound->makeDecoder();
        if (!decoder)
            return FMOD_ERR_FORMAT;
        if (!ch->window.Resize(size_t(4096) * size_t(sound->channels)))
            return FMOD_ERR_MEMORY;
    }
    ch->decoder = std::move(decoder);
    ch->sourceDSP = nullptr;
    ResetChannelParameters(ch, paused);
    ch->sound = sound;
    ch->mode = sound->mode;
    ch->frequency = float(sound->frequency);
    ch->loopStart = sound->loopStart;
    // Without loop points of its own the sound loops over its whole length. The values are copied,
    // so later changes on the channel do not touch the sound.
    ch->loopEnd = sound->loopEnd > sound->loopStart ? sound->loopEnd : sound->lengthFrames;
    ch->state = kChannelPlaying;
    if (sound->isStream)
        sound->streamOwner = ch;
    s.AttachChannelToGroup(ch, s.master);
    if (channelOut != nullptr)
        *channelOut = &ch->facade;
    return FMOD_OK;
}

// Plays a unit of the program as if it were a sound. RenderChannel calls it directly, so the unit
// is not connected to the graph itself and just the channel's head is.
FMOD_RESULT System::playDSP(int channelid, DSP* dspFacade, bool paused, Channel** channelOut)
{
    KIT_LOCK;
    Impl& s = *m_Impl;
    if (channelOut != nullptr)
        *channelOut = nullptr;
    if (!s.initialized)
        return FMOD_ERR_UNINITIALIZED;
    if (dspFacade == nullptr || dspFacade->impl()->kind != kDSPCustom)
        return FMOD_ERR_INVALID_PARAM;
    DSP::Impl* d = dspFacade->impl();
    // A unit still in the graph would be read twice a block.
    if (!d->inputs.empty() || !d->outputs.empty())
        return FMOD_ERR_DSP_CONNECTION;
    FMOD_RESULT error;
    Channel::Impl* ch = TakeChannel(s, channelid, error);
    if (ch == nullptr)
        return error;
    ch->decoder.reset();
    ch->sound = nullptr;
    ch->sourceDSP = d;
    ResetChannelParameters(ch, paused);
    // The loop mode carries no loop range here, as both points are zero; the unit plays on until
    // it is stopped or its end delay passes.
    ch->mode = FMOD_LOOP_NORMAL;
    ch->frequency = float(s.sampleRate);
    ch->loopStart = ch->loopEnd = 0;
    ch->state = kChannelPlaying;
    s.AttachChannelToGroup(ch, s.master);
    if (channelOut != nullptr)
        *channelOut = &ch->facade;
    return FMOD_OK;
}

// The description is copied, so the caller's structure may go after the call, though its function
// pointers must stay valid as long as the unit. The new unit feeds nothing until it is added to a
// chain, connected or played.
FMOD_RESULT System::createDSP(const FMOD_DSP_DESCRIPTION* description, DSP** dsp)
{
    KIT_LOCK;
    if (description == nullptr || dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (!m_Impl->initialized)
        return FMOD_ERR_UNINITIALIZED;
    DSP::Impl* d = m_Impl->NewDSP(kDSPCustom, description->name);
    d->description = *description;
    d->description.name[sizeof(d->description.name) - 1] = 0;
    // The unit starts with the description's user data (plug-in adaptors find their state so).
    d->userData = description->userdata;
    // Values start at zero, and the count is limited to 1024, with a negative one treated as none.
    // Parameter indexes are checked against this size afterwards.
    d->parameters.assign(size_t(std::clamp(description->numparameters, 0, 1024)), 0.0f);
    if (d->description.create != nullptr)
    {
        const FMOD_RESULT r = d->description.create(&d->state);
        if (r != FMOD_OK)
        {
            // A unit whose creation failed has nothing to release, so the callback is removed
            // before FreeDSP would call it.
            d->description.release = nullptr;
            m_Impl->FreeDSP(d);
            return r;
        }
    }
    *dsp = &d->facade;
    return FMOD_OK;
}

FMOD_RESULT System::createDSPByType(FMOD_DSP_TYPE type, DSP** dsp)
{
    KIT_LOCK;
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (!m_Impl->initialized)
        return FMOD_ERR_UNINITIALIZED;
    // A mixer unit does no work of its own: ProcessDSP sums its inputs and passes the sum on.
    if (type != FMOD_DSP_TYPE_MIXER)
        return FMOD_ERR_UNSUPPORTED;
    *dsp = &m_Impl->NewDSP(kDSPMixer, "Mixer")->facade;
    return FMOD_OK;
}

// Paused channels and those waiting for a start delay are counted too, as they are in the playing
// state.
FMOD_RESULT System::getChannelsPlaying(int* n)
{
    KIT_LOCK;
    if (n == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *n = 0;
    for (auto& c : m_Impl->channels)
        if (c->state == kChannelPlaying)
            ++*n;
    return FMOD_OK;
}

FMOD_RESULT System::setUserData(void* userdata)
{
    KIT_LOCK;
    m_Impl->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT System::getUserData(void** userdata)
{
    KIT_LOCK;
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = m_Impl->userData;
    return FMOD_OK;
}

FMOD_RESULT System::getDSPHead(DSP** dsp)
{
    KIT_LOCK;
    if (dsp == nullptr || m_Impl->soundCard == nullptr)
        return FMOD_ERR_UNINITIALIZED;
    *dsp = &m_Impl->soundCard->facade;
    return FMOD_OK;
}

#undef BEFORE_INIT
#undef KIT_LOCK

// ---------------------------------------------------------------------------------------------
// Sound

#define SOUND_LOCK Lock guard(m_Impl->system->lock)

// Frees a sound and its subsounds after ending the channels that play any of them.
FMOD_RESULT Sound::release()
{
    SOUND_LOCK;
    System::Impl& s = *m_Impl->system;
    if (m_Impl->parent != nullptr)
        return FMOD_OK; // a subsound goes with its container
    if (m_Impl->openState.load() == FMOD_OPENSTATE_LOADING)
    {
        // The loader frees it when the opening ends.
        m_Impl->releaseRequested.store(true);
        return FMOD_OK;
    }
    auto playsThis = [&](Sound::Impl* snd) {
        if (snd == m_Impl)
            return true;
        return snd != nullptr && snd->parent == m_Impl;
    };
    // Ended channels are searched as well: they keep their sound until the end callback has run,
    // and would otherwise point to freed memory. EndChannel ignores them, and the pointer and
    // decoder are cleared in both cases.
    for (auto& c : s.channels)
        if ((c->state == kChannelPlaying || c->state == kChannelEnded) && playsThis(c->sound))
        {
            s.EndChannel(c.get());
            c->sound = nullptr;
            c->decoder.reset();
        }
    s.FreeSound(m_Impl);
    return FMOD_OK;
}

FMOD_RESULT Sound::getSystemObject(System** system)
{
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = m_Impl->system->facade;
    return FMOD_OK;
}

// Reads one atomic without the lock, so polling a loading sound does not wait for the mixer. The
// percentage is 0 until the sound is ready and then 100, with nothing in between.
FMOD_RESULT Sound::getOpenState(FMOD_OPENSTATE* openstate, unsigned int* percent, bool* starving, bool* diskbusy)
{
    const int state = m_Impl->openState.load();
    if (openstate != nullptr)
        *openstate = FMOD_OPENSTATE(state);
    if (percent != nullptr)
        *percent = state == FMOD_OPENSTATE_READY ? 100 : 0;
    if (starving != nullptr)
        *starving = false;
    if (diskbusy != nullptr)
        *diskbusy = state == FMOD_OPENSTATE_LOADING;
    return FMOD_OK;
}

// The loader fills the record without the lock, so its fields may be read after the state has
// become ready and not before.
#define SOUND_READY SOUND_LOCK; if (m_Impl->openState.load() != FMOD_OPENSTATE_READY) return FMOD_ERR_NOTREADY

FMOD_RESULT Sound::getLength(unsigned int* length, FMOD_TIMEUNIT type)
{
    SOUND_READY;
    if (length == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    const Sound::Impl* s = m_Impl;
    // The largest value marks a sound of unknown length, which is reported as the largest 32-bit
    // number in whatever unit was asked for.
    if (s->lengthFrames == UINT64_MAX)
    {
        *length = 0xFFFFFFFFu;
        return FMOD_OK;
    }
    uint64_t v;
    switch (type)
    {
        case FMOD_TIMEUNIT_MS: v = s->frequency > 0 ? s->lengthFrames * 1000 / uint64_t(s->frequency) : 0; break;
        case FMOD_TIMEUNIT_PCM: v = s->lengthFrames; break;
        // Bytes are counted as 16-bit samples whatever the stored format: 88200 stereo frames give
        // 352800. In milliseconds the same sound at 44100 Hz gives 2000. Results beyond 32 bits
        // are cut to the largest value.
        case FMOD_TIMEUNIT_PCMBYTES: v = s->lengthFrames * uint64_t(s->channels) * 2; break;
        case FMOD_TIMEUNIT_RAWBYTES: v = s->source ? s->source->Size() : s->lengthFrames * uint64_t(s->channels) * 2; break;
        default: return FMOD_ERR_INVALID_PARAM;
    }
    *length = unsigned(std::min<uint64_t>(v, 0xFFFFFFFFu));
    return FMOD_OK;
}

FMOD_RESULT Sound::getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels, int* bits)
{
    SOUND_READY;
    if (type != nullptr)
        *type = m_Impl->type;
    if (format != nullptr)
        *format = m_Impl->format;
    if (channels != nullptr)
        *channels = m_Impl->channels;
    if (bits != nullptr)
        *bits = m_Impl->format == FMOD_SOUND_FORMAT_PCM8 ? 8 : m_Impl->format == FMOD_SOUND_FORMAT_PCM24 ? 24 : m_Impl->format == FMOD_SOUND_FORMAT_PCM16 ? 16 : 32;
    return FMOD_OK;
}

// Apart from the frequency these are constants, equal to what ResetChannelParameters gives a new
// playback.
FMOD_RESULT Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    SOUND_READY;
    if (frequency != nullptr)
        *frequency = float(m_Impl->frequency);
    if (volume != nullptr)
        *volume = 1.0f;
    if (pan != nullptr)
        *pan = 0;
    if (priority != nullptr)
        *priority = 128;
    return FMOD_OK;
}

FMOD_RESULT Sound::getNumSubSounds(int* n)
{
    SOUND_READY;
    if (n == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *n = int(m_Impl->subsounds.size());
    return FMOD_OK;
}

FMOD_RESULT Sound::getSubSound(int index, Sound** sub)
{
    SOUND_READY;
    if (sub == nullptr || index < 0 || index >= int(m_Impl->subsounds.size()))
        return FMOD_ERR_INVALID_PARAM;
    *sub = &m_Impl->subsounds[size_t(index)]->facade;
    return FMOD_OK;
}

// Turns a position into frames: 500 ms at 44100 Hz is 22050, and 400 bytes of stereo are 100
// frames of two 16-bit samples. The product is taken in 64 bits so that long times do not
// overflow. Other units return false.
static bool ToFrames(unsigned value, FMOD_TIMEUNIT unit, int frequency, int channels, uint64_t& frames)
{
    switch (unit)
    {
        case FMOD_TIMEUNIT_PCM: frames = value; return true;
        case FMOD_TIMEUNIT_MS: frames = uint64_t(value) * uint64_t(frequency) / 1000; return true;
        case FMOD_TIMEUNIT_PCMBYTES: frames = channels > 0 ? value / (uint64_t(channels) * 2) : 0; return true;
        default: return false;
    }
}

FMOD_RESULT Sound::setLoopPoints(unsigned int loopstart, FMOD_TIMEUNIT st, unsigned int loopend, FMOD_TIMEUNIT et)
{
    SOUND_READY;
    // A container's loop points are its subsounds'.
    if (!m_Impl->subsounds.empty() && m_Impl->lengthFrames == 0)
    {
        FMOD_RESULT result = FMOD_OK;
        // All subsounds are tried even after a failure; the last error is returned, while those
        // that accepted the points keep them.
        for (Sound::Impl* sub : m_Impl->subsounds)
        {
            const FMOD_RESULT r = sub->facade.setLoopPoints(loopstart, st, loopend, et);
            if (r != FMOD_OK)
                result = r;
        }
        return result;
    }
    uint64_t a, b;
    if (!ToFrames(loopstart, st, m_Impl->frequency, m_Impl->channels, a) || !ToFrames(loopend, et, m_Impl->frequency, m_Impl->channels, b))
        return FMOD_ERR_INVALID_PARAM;
    // The end is inclusive in the interface and past the last frame it is clamped.
    b = std::min<uint64_t>(b + 1, m_Impl->lengthFrames);
    // Inside the kit the range excludes its end: for a sound of 100 frames, 0 to 99 is stored as 0
    // and 100. A start at or behind the end is refused, so a stored loop has at least one frame.
    // Channels already playing keep the points they copied.
    if (a >= b)
        return FMOD_ERR_INVALID_PARAM;
    m_Impl->loopStart = a;
    m_Impl->loopEnd = b;
    return FMOD_OK;
}

FMOD_RESULT Sound::getLoopPoints(unsigned int* loopstart, FMOD_TIMEUNIT st, unsigned int* loopend, FMOD_TIMEUNIT et)
{
    SOUND_READY;
    if (st != FMOD_TIMEUNIT_PCM || et != FMOD_TIMEUNIT_PCM)
        return FMOD_ERR_INVALID_PARAM;
    if (loopstart != nullptr)
        *loopstart = unsigned(m_Impl->loopStart);
    // Takes off the one that setLoopPoints added, so the inclusive end comes back as it was set.
    if (loopend != nullptr)
        *loopend = unsigned(m_Impl->loopEnd > 0 ? m_Impl->loopEnd - 1 : 0);
    return FMOD_OK;
}

// Replaces the loop and 2D/3D bits as a whole, so leaving a kind out clears it; Channel::setMode
// keeps the kinds that are not given. The other bits describe how the sound was opened and stay.
// Playing channels have their own copy of the mode.
FMOD_RESULT Sound::setMode(FMOD_MODE mode)
{
    SOUND_READY;
    m_Impl->mode = (m_Impl->mode & ~FMOD_MODE(FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI | FMOD_2D | FMOD_3D)) |
                   (mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI | FMOD_2D | FMOD_3D));
    return FMOD_OK;
}

FMOD_RESULT Sound::getMode(FMOD_MODE* mode)
{
    SOUND_LOCK;
    if (mode == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *mode = m_Impl->mode;
    return FMOD_OK;
}

FMOD_RESULT Sound::setUserData(void* userdata)
{
    SOUND_LOCK;
    m_Impl->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT Sound::getUserData(void** userdata)
{
    SOUND_LOCK;
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = m_Impl->userData;
    return FMOD_OK;
}

#undef SOUND_READY
#undef SOUND_LOCK

// ---------------------------------------------------------------------------------------------
// Channel

#define CHANNEL_LOCK Lock guard(m_Impl->system->lock); if (m_Impl->state == kChannelFree) return FMOD_ERR_INVALID_HANDLE
// Stricter than the plain lock check, which lets ended channels through: these calls would act on
// a channel that has already left the graph.
#define CHANNEL_PLAYING CHANNEL_LOCK; if (m_Impl->state != kChannelPlaying) return FMOD_ERR_INVALID_HANDLE
// A channel the mixer ended stays valid until its end callback runs in the next update: values
// set on it meanwhile are taken and have no effect, as the engine cannot see the end coming.
#define CHANNEL_SETTABLE CHANNEL_LOCK; if (m_Impl->state == kChannelEnded) return FMOD_OK; if (m_Impl->state != kChannelPlaying) return FMOD_ERR_INVALID_HANDLE

FMOD_RESULT Channel::stop()
{
    {
        // The block ends the lock before the callbacks run. DeliverEndCallbacks then serves all
        // channels that have ended, not just this one, and afterwards this handle is free.
        CHANNEL_LOCK;
        m_Impl->system->EndChannel(m_Impl);
    }
    // The end callback runs within the stop call.
    m_Impl->system->DeliverEndCallbacks();
    return FMOD_OK;
}

// The result is written even for a free channel, where the call also returns an invalid handle. A
// paused channel counts as playing.
FMOD_RESULT Channel::isPlaying(bool* isplaying)
{
    if (isplaying == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Lock guard(m_Impl->system->lock);
    *isplaying = m_Impl->state == kChannelPlaying;
    return m_Impl->state == kChannelFree ? FMOD_ERR_INVALID_HANDLE : FMOD_OK;
}

// Writes a plain setter; check is an expression over value that has to hold before the field is
// stored. A refused value still appears in the trace, while a call on an ended channel returns
// before it.
#define CHANNEL_SET(name, type, field, check)      \
    FMOD_RESULT Channel::name(type value)           \
    {                                               \
        CHANNEL_SETTABLE;                           \
        Trace(#name);                               \
        if (!(check))                               \
            return FMOD_ERR_INVALID_PARAM;          \
        m_Impl->field = value;                      \
        return FMOD_OK;                             \
    }
// Getters also work on an ended channel, so its last values can be read in the end callback.
#define CHANNEL_GET(name, type, field)              \
    FMOD_RESULT Channel::name(type* value)          \
    {                                               \
        CHANNEL_LOCK;                               \
        if (value == nullptr)                       \
            return FMOD_ERR_INVALID_PARAM;          \
        *value = m_Impl->field;                     \
        return FMOD_OK;                             \
    }

// Resuming wakes a resting mixer, which would otherwise not notice; a pause needs no wake, as the
// mixer sees it at the next block.
FMOD_RESULT Channel::setPaused(bool value)
{
    CHANNEL_SETTABLE;
    Trace("setPaused");
    m_Impl->paused = value;
    if (!value)
        m_Impl->system->WakeMixer();
    return FMOD_OK;
}
// The limits sit in the check arguments. Volume and frequency take negative numbers, which
// RenderChannel treats as zero, and a loop count of -1 repeats without limit. Setters without a
// wake rely on the playing channel having kept the mixer awake, or on the resume to wake it.
CHANNEL_GET(getPaused, bool, paused)
CHANNEL_SET(setVolume, float, volume, std::isfinite(value))
CHANNEL_GET(getVolume, float, volume)
CHANNEL_SET(setFrequency, float, frequency, std::isfinite(value))
CHANNEL_GET(getFrequency, float, frequency)
CHANNEL_SET(setPan, float, pan, std::isfinite(value) && value >= -1.0f && value <= 1.0f)
CHANNEL_GET(getPan, float, pan)
CHANNEL_SET(setMute, bool, mute, true)
CHANNEL_GET(getMute, bool, mute)
CHANNEL_SET(setPriority, int, priority, value >= 0 && value <= 256)
CHANNEL_GET(getPriority, int, priority)
CHANNEL_SET(set3DPanLevel, float, panLevel, std::isfinite(value) && value >= 0 && value <= 1)
CHANNEL_SET(set3DSpread, float, spread, std::isfinite(value) && value >= 0 && value <= 360)
CHANNEL_SET(set3DDopplerLevel, float, dopplerLevel, std::isfinite(value) && value >= 0 && value <= 5)
CHANNEL_SET(setLoopCount, int, loopCount, value >= -1)
CHANNEL_GET(getAudibility, float, audibility)

FMOD_RESULT Channel::setDelay(FMOD_DELAYTYPE type, unsigned int hi, unsigned int lo)
{
    CHANNEL_PLAYING;
    Trace("setDelay");
    if (type < 0 || type >= FMOD_DELAYTYPE_MAX)
        return FMOD_ERR_INVALID_PARAM;
    // Joins the halves as getDSPClock splits them: hi 1 and lo 5 give 4294967301. The time is
    // absolute, so a caller adds its wait to the clock it has read; zero removes the delay.
    m_Impl->delay[type] = uint64_t(hi) << 32 | lo;
    return FMOD_OK;
}

FMOD_RESULT Channel::getDelay(FMOD_DELAYTYPE type, unsigned int* hi, unsigned int* lo)
{
    CHANNEL_LOCK;
    if (type < 0 || type >= FMOD_DELAYTYPE_MAX)
        return FMOD_ERR_INVALID_PARAM;
    if (hi != nullptr)
        *hi = unsigned(m_Impl->delay[type] >> 32);
    if (lo != nullptr)
        *lo = unsigned(m_Impl->delay[type]);
    return FMOD_OK;
}

// The bits fall into three kinds: loop, 2D or 3D, and head or world relative. A kind with no bit
// in the argument keeps its setting, so a caller can change the looping without losing the 3D
// mode.
FMOD_RESULT Channel::setMode(FMOD_MODE mode)
{
    CHANNEL_SETTABLE;
    Trace("setMode");
    const FMOD_MODE loopBits = FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI;
    if (mode & loopBits)
        m_Impl->mode = (m_Impl->mode & ~loopBits) | (mode & loopBits);
    if (mode & (FMOD_2D | FMOD_3D))
        m_Impl->mode = (m_Impl->mode & ~FMOD_MODE(FMOD_2D | FMOD_3D)) | (mode & (FMOD_2D | FMOD_3D));
    if (mode & (FMOD_3D_HEADRELATIVE | FMOD_3D_WORLDRELATIVE))
        m_Impl->mode = (m_Impl->mode & ~FMOD_MODE(FMOD_3D_HEADRELATIVE | FMOD_3D_WORLDRELATIVE)) | (mode & (FMOD_3D_HEADRELATIVE | FMOD_3D_WORLDRELATIVE));
    return FMOD_OK;
}

CHANNEL_GET(getMode, FMOD_MODE, mode)

FMOD_RESULT Channel::setLoopPoints(unsigned int loopstart, FMOD_TIMEUNIT st, unsigned int loopend, FMOD_TIMEUNIT et)
{
    CHANNEL_PLAYING;
    const Sound::Impl* s = m_Impl->sound;
    if (s == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    uint64_t a, b;
    if (!ToFrames(loopstart, st, s->frequency, s->channels, a) || !ToFrames(loopend, et, s->frequency, s->channels, b))
        return FMOD_ERR_INVALID_PARAM;
    // The same inclusive end as in Sound::setLoopPoints, stored for this playback alone. A
    // position already past the new end wraps into the loop when the next frame has been played.
    b = std::min<uint64_t>(b + 1, s->lengthFrames);
    if (a >= b)
        return FMOD_ERR_INVALID_PARAM;
    m_Impl->loopStart = a;
    m_Impl->loopEnd = b;
    return FMOD_OK;
}

// Only the number is changed here. A decoded sound is sought when the next block asks FrameAt for
// the frame, so a failing seek shows as the channel ending and not as an error from this call.
FMOD_RESULT Channel::setPosition(unsigned int position, FMOD_TIMEUNIT type)
{
    CHANNEL_PLAYING;
    Trace("setPosition");
    const Sound::Impl* s = m_Impl->sound;
    if (s == nullptr) // a unit has no length to place a position in; it is told the position
    {
        if (type != FMOD_TIMEUNIT_PCM)
            return FMOD_ERR_INVALID_PARAM;
        DSP::Impl* unit = m_Impl->sourceDSP;
        if (unit != nullptr && unit->description.setposition != nullptr)
            return unit->description.setposition(&unit->state, position);
        return FMOD_OK;
    }
    uint64_t frame;
    if (!ToFrames(position, type, s->frequency, s->channels, frame))
        return FMOD_ERR_INVALID_PARAM;
    // A sound of unknown length accepts any position, as there is nothing to compare with.
    if (s->lengthFrames != UINT64_MAX && frame >= s->lengthFrames)
        return FMOD_ERR_INVALID_POSITION;
    m_Impl->position = double(frame);
    return FMOD_OK;
}

FMOD_RESULT Channel::getPosition(unsigned int* position, FMOD_TIMEUNIT type)
{
    CHANNEL_LOCK;
    if (position == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    const Sound::Impl* s = m_Impl->sound;
    // The fraction between two frames is dropped. Milliseconds follow the sound's own rate, not
    // the playing frequency: frame 22050 of a 44100 Hz sound is 500 even when played at double
    // speed. For a unit there is no such rate and the answer is 0.
    const uint64_t frame = uint64_t(m_Impl->position);
    uint64_t v;
    switch (type)
    {
        case FMOD_TIMEUNIT_PCM: v = frame; break;
        case FMOD_TIMEUNIT_MS: v = s != nullptr && s->frequency > 0 ? frame * 1000 / uint64_t(s->frequency) : 0; break;
        default: return FMOD_ERR_INVALID_PARAM;
    }
    *position = unsigned(std::min<uint64_t>(v, 0xFFFFFFFFu));
    return FMOD_OK;
}

// A null group means the master, so a channel that plays is in some group. Units added to the
// channel move with it.
FMOD_RESULT Channel::setChannelGroup(ChannelGroup* group)
{
    CHANNEL_PLAYING;
    Trace("setChannelGroup");
    System::Impl& s = *m_Impl->system;
    s.AttachChannelToGroup(m_Impl, group != nullptr ? group->impl() : s.master);
    return FMOD_OK;
}

FMOD_RESULT Channel::getChannelGroup(ChannelGroup** group)
{
    CHANNEL_LOCK;
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *group = System::Impl::FacadeOf(m_Impl->group);
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel)
{
    CHANNEL_SETTABLE;
    Trace("set3DAttributes");
    if (pos != nullptr)
        m_Impl->pos = *pos;
    if (vel != nullptr)
        m_Impl->vel = *vel;
    return FMOD_OK;
}

FMOD_RESULT Channel::get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel)
{
    CHANNEL_LOCK;
    if (pos != nullptr)
        *pos = m_Impl->pos;
    if (vel != nullptr)
        *vel = m_Impl->vel;
    return FMOD_OK;
}

FMOD_RESULT Channel::set3DMinMaxDistance(float mindistance, float maxdistance)
{
    CHANNEL_SETTABLE;
    Trace("set3DMinMaxDistance");
    if (!std::isfinite(mindistance) || !std::isfinite(maxdistance) || mindistance < 0 || maxdistance < mindistance)
        return FMOD_ERR_INVALID_PARAM;
    m_Impl->minDistance = mindistance;
    m_Impl->maxDistance = maxdistance;
    return FMOD_OK;
}

FMOD_RESULT Channel::setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* prop)
{
    CHANNEL_SETTABLE;
    Trace("setReverbProperties");
    if (prop == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    m_Impl->reverb = *prop;
    return FMOD_OK;
}

FMOD_RESULT Channel::getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* prop)
{
    CHANNEL_LOCK;
    if (prop == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *prop = m_Impl->reverb;
    return FMOD_OK;
}

FMOD_RESULT Channel::getCurrentSound(Sound** sound)
{
    CHANNEL_LOCK;
    if (sound == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *sound = System::Impl::FacadeOf(m_Impl->sound);
    return FMOD_OK;
}

// Puts a unit directly above the channel's head, so the newest unit runs first: after adding A and
// then B the path is head, B, A, group. ChannelGroup::addDSP builds the opposite order.
FMOD_RESULT Channel::addDSP(DSP* dsp, DSPConnection** connection)
{
    CHANNEL_PLAYING;
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    System::Impl& s = *m_Impl->system;
    DSP::Impl* d = dsp->impl();
    // Insert the unit between the channel's head and whatever it fed.
    std::vector<DSPConnection::Impl*> outs = m_Impl->head->outputs;
    // The loop runs over a copy because Disconnect removes entries from the head's own list and
    // deletes them; the target is read before that.
    for (DSPConnection::Impl* c : outs)
    {
        DSP::Impl* target = c->output;
        s.Disconnect(c);
        s.Connect(target, d);
    }
    DSPConnection::Impl* c = s.Connect(d, m_Impl->head);
    if (connection != nullptr)
        *connection = &c->facade;
    return FMOD_OK;
}

FMOD_RESULT Channel::getDSPHead(DSP** dsp)
{
    CHANNEL_LOCK;
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *dsp = &m_Impl->head->facade;
    return FMOD_OK;
}

FMOD_RESULT Channel::setUserData(void* userdata)
{
    CHANNEL_LOCK;
    m_Impl->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT Channel::getUserData(void** userdata)
{
    CHANNEL_LOCK;
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = m_Impl->userData;
    return FMOD_OK;
}

// Allowed on an ended channel too: the callback is read when the end is delivered, so one set
// before then is still called.
FMOD_RESULT Channel::setCallback(FMOD_CHANNEL_CALLBACK callback)
{
    CHANNEL_LOCK;
    m_Impl->callback = callback;
    return FMOD_OK;
}

#undef CHANNEL_SET
#undef CHANNEL_GET
#undef CHANNEL_PLAYING
#undef CHANNEL_SETTABLE
#undef CHANNEL_LOCK

// ---------------------------------------------------------------------------------------------
// ChannelGroup

#define GROUP_LOCK Lock guard(m_Impl->system->lock)

// Dissolves a group without stopping anything in it: channels and child groups go up to its
// parent, its own chain is taken apart, and then the group and its head are deleted. The group's
// own volume and pitch no longer apply to what was in it.
void System::Impl::ReleaseGroupInternal(ChannelGroup::Impl* g)
{
    // Its channels and children move to its parent (or the master).
    ChannelGroup::Impl* to = g->parent != nullptr ? g->parent : master;
    // Attaching a channel elsewhere removes it from this group's list, so the loop needs a copy.
    std::vector<Channel::Impl*> chans = g->channels;
    for (Channel::Impl* c : chans)
        AttachChannelToGroup(c, to);
    std::vector<ChannelGroup::Impl*> kids = g->children;
    for (ChannelGroup::Impl* k : kids)
    {
        // The existing connections are moved instead of being made anew, so the mix set on them
        // and any handle the program holds stay valid.
        MoveChainOutputs(k, g->head, to->head);
        k->parent = to;
        to->children.push_back(k);
    }
    if (g->parent != nullptr)
    {
        auto& siblings = g->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), g), siblings.end());
    }
    // Whatever the group's chain fed goes; units added to it stay alive (their owners release them).
    DSP::Impl* unit = g->head;
    while (unit != nullptr)
    {
        DSP::Impl* next = nullptr;
        // Goes up the chain over copies of the outputs. The first connection to another unit shows
        // the way on, and those into the parent's head are cut, or the emptied chain would stay in
        // the mix.
        for (DSPConnection::Impl* c : std::vector<DSPConnection::Impl*>(unit->outputs))
        {
            if (c->output->kind != kDSPGroupHead && c->output->kind != kDSPSoundCard && next == nullptr)
                next = c->output;
            else if (g->parent != nullptr ? c->output == g->parent->head : true)
                Disconnect(c);
        }
        // The head loses its connections when it is freed; the added units outlive the group and
        // have to be cut loose here.
        if (unit != g->head)
            while (!unit->inputs.empty())
                Disconnect(unit->inputs.back());
        unit = next;
    }
    FreeGroup(g);
}

// The master is refused: channels without another group play into it, and it lives until close.
FMOD_RESULT ChannelGroup::release()
{
    GROUP_LOCK;
    if (m_Impl == m_Impl->system->master)
        return FMOD_ERR_INVALID_HANDLE;
    m_Impl->system->ReleaseGroupInternal(m_Impl);
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getSystemObject(System** system)
{
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = m_Impl->system->facade;
    return FMOD_OK;
}

// Like the channel setters but without a state check, since a group has no ended state. The trace
// carries the class name to tell the two apart.
#define GROUP_SET(name, type, field, check) \
    FMOD_RESULT ChannelGroup::name(type value) \
    { \
        GROUP_LOCK; \
        Trace("ChannelGroup::" #name); \
        if (!(check)) \
            return FMOD_ERR_INVALID_PARAM; \
        m_Impl->field = value; \
        return FMOD_OK; \
    }
#define GROUP_GET(name, type, field) \
    FMOD_RESULT ChannelGroup::name(type* value) \
    { \
        GROUP_LOCK; \
        if (value == nullptr) \
            return FMOD_ERR_INVALID_PARAM; \
        *value = m_Impl->field; \
        return FMOD_OK; \
    }

// Groups are stricter than channels: a negative volume is refused. The pitch limit of 10 holds for
// one group, and the product along the parents may exceed it. Volume reaches the sound in
// ProcessDSP, pitch in RenderChannel.
GROUP_SET(setVolume, float, volume, std::isfinite(value) && value >= 0)
GROUP_GET(getVolume, float, volume)
GROUP_SET(setPitch, float, pitch, std::isfinite(value) && value >= 0 && value <= 10)
GROUP_GET(getPitch, float, pitch)
GROUP_SET(setMixerGain, float, mixerGain, std::isfinite(value) && value >= 0)
GROUP_GET(getMixerGain, float, mixerGain)
FMOD_RESULT ChannelGroup::setPaused(bool value)
{
    // Resuming may make channels audible that did not change themselves, so a resting mixer is
    // woken here too.
    GROUP_LOCK;
    Trace("ChannelGroup::setPaused");
    m_Impl->paused = value;
    if (!value)
        m_Impl->system->WakeMixer();
    return FMOD_OK;
}
GROUP_GET(getPaused, bool, paused)
GROUP_SET(setMute, bool, mute, true)
GROUP_GET(getMute, bool, mute)
GROUP_SET(setUserData, void*, userData, true)
GROUP_GET(getUserData, void*, userData)

FMOD_RESULT ChannelGroup::stop()
{
    {
        GROUP_LOCK;
        // Ends the channels directly in this group; those of child groups play on. The copy is
        // needed because EndChannel takes the channel out of the list being walked.
        std::vector<Channel::Impl*> chans = m_Impl->channels;
        for (Channel::Impl* c : chans)
            m_Impl->system->EndChannel(c);
    }
    m_Impl->system->DeliverEndCallbacks();
    return FMOD_OK;
}

// A group counts as its own ancestor, which also stops a group from being added to itself.
static bool IsAncestor(ChannelGroup::Impl* maybeAncestor, ChannelGroup::Impl* g)
{
    for (; g != nullptr; g = g->parent)
        if (g == maybeAncestor)
            return true;
    return false;
}

// Makes a group a child of this one, taking it from its present parent. A group that contains this
// one is refused, since the sound would run in a circle and the parent walks would not end. Adding
// a present child again succeeds without change.
FMOD_RESULT ChannelGroup::addGroup(ChannelGroup* group)
{
    GROUP_LOCK;
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    ChannelGroup::Impl* child = group->impl();
    if (IsAncestor(child, m_Impl))
        return FMOD_ERR_DSP_CONNECTION;
    System::Impl& s = *m_Impl->system;
    if (child->parent == m_Impl)
        return FMOD_OK;
    if (child->parent != nullptr)
    {
        auto& siblings = child->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
        // Uses the old parent's head, so it has to come before the parent pointer is replaced
        // below. The child's added units and their mix come along.
        MoveChainOutputs(child, child->parent->head, m_Impl->head);
    }
    else
        s.Connect(m_Impl->head, TopOf(child->head));
    child->parent = m_Impl;
    m_Impl->children.push_back(child);
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getNumGroups(int* n)
{
    GROUP_LOCK;
    if (n == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *n = int(m_Impl->children.size());
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getGroup(int index, ChannelGroup** group)
{
    GROUP_LOCK;
    if (group == nullptr || index < 0 || index >= int(m_Impl->children.size()))
        return FMOD_ERR_INVALID_PARAM;
    *group = &m_Impl->children[size_t(index)]->facade;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getParentGroup(ChannelGroup** group)
{
    GROUP_LOCK;
    if (group == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *group = System::Impl::FacadeOf(m_Impl->parent);
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getNumChannels(int* n)
{
    GROUP_LOCK;
    if (n == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *n = int(m_Impl->channels.size());
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getChannel(int index, Channel** channel)
{
    GROUP_LOCK;
    if (channel == nullptr || index < 0 || index >= int(m_Impl->channels.size()))
        return FMOD_ERR_INVALID_PARAM;
    *channel = &m_Impl->channels[size_t(index)]->facade;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getDSPHead(DSP** dsp)
{
    GROUP_LOCK;
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *dsp = &m_Impl->head->facade;
    return FMOD_OK;
}

// Inserts a unit at the top of the group's chain, so it works on the sum of the group after its
// volume: ProcessDSP applies the gain at the head, below any added unit.
FMOD_RESULT ChannelGroup::addDSP(DSP* dsp, DSPConnection** connection)
{
    GROUP_LOCK;
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    System::Impl& s = *m_Impl->system;
    DSP::Impl* d = dsp->impl();
    if (d == m_Impl->head)
        return FMOD_ERR_DSP_CONNECTION;
    // Units run in the order they were added: the new one goes to the top of the chain, between
    // the last unit (or the head) and what it fed.
    DSP::Impl* top = TopOf(m_Impl->head);
    // A unit already at the top is refused, as it would be connected to itself.
    if (top == d)
        return FMOD_ERR_DSP_CONNECTION;
    std::vector<DSPConnection::Impl*> outs = top->outputs;
    for (DSPConnection::Impl* c : outs)
    {
        DSP::Impl* target = c->output;
        // The mix belongs to the connection being replaced and is carried over, so the level into
        // the parent does not jump when an effect is inserted.
        const float mix = c->mix;
        s.Disconnect(c);
        s.Connect(target, d)->mix = mix;
    }
    DSPConnection::Impl* c = s.Connect(d, top);
    if (connection != nullptr)
        *connection = &c->facade;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getName(char* name, int namelen)
{
    GROUP_LOCK;
    if (name == nullptr || namelen <= 0)
        return FMOD_ERR_INVALID_PARAM;
    std::snprintf(name, size_t(namelen), "%s", m_Impl->name.c_str());
    return FMOD_OK;
}

#undef GROUP_SET
#undef GROUP_GET
#undef GROUP_LOCK

// ---------------------------------------------------------------------------------------------
// DSP

#define DSP_LOCK Lock guard(m_Impl->system->lock)

// Only units the program can create may be released by it. Heads, the sound card and the reverb
// belong to the kit, which would go on using them.
FMOD_RESULT DSP::release()
{
    DSP_LOCK;
    if (m_Impl->kind != kDSPCustom && m_Impl->kind != kDSPMixer)
        return FMOD_ERR_INVALID_HANDLE;
    m_Impl->system->FreeDSP(m_Impl);
    return FMOD_OK;
}

FMOD_RESULT DSP::getSystemObject(System** system)
{
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = m_Impl->system->facade;
    return FMOD_OK;
}

// Tells whether the sound of one unit passes into another, by walking the inputs downwards; a unit
// reaches itself. The recursion ends because the graph is kept free of cycles.
static bool Reaches(DSP::Impl* from, DSP::Impl* to)
{
    if (from == to)
        return true;
    for (DSPConnection::Impl* c : from->inputs)
        if (Reaches(c->input, to))
            return true;
    return false;
}

// Makes this unit read from target. The test runs from target down: if this unit already feeds it,
// directly or through others, the new link would close a circle. The same pair may be connected
// more than once, and each link then adds its signal.
FMOD_RESULT DSP::addInput(DSP* target, DSPConnection** connection)
{
    DSP_LOCK;
    if (target == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // A connection that closes a cycle is refused.
    if (Reaches(target->impl(), m_Impl))
        return FMOD_ERR_DSP_CONNECTION;
    DSPConnection::Impl* c = m_Impl->system->Connect(m_Impl, target->impl());
    if (connection != nullptr)
        *connection = &c->facade;
    return FMOD_OK;
}

// Cuts the links in both directions and all of them if there are several. Finding none is not an
// error.
FMOD_RESULT DSP::disconnectFrom(DSP* target)
{
    DSP_LOCK;
    if (target == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    System::Impl& s = *m_Impl->system;
    for (DSPConnection::Impl* c : std::vector<DSPConnection::Impl*>(m_Impl->inputs))
        if (c->input == target->impl())
            s.Disconnect(c);
    for (DSPConnection::Impl* c : std::vector<DSPConnection::Impl*>(m_Impl->outputs))
        if (c->output == target->impl())
            s.Disconnect(c);
    return FMOD_OK;
}

FMOD_RESULT DSP::disconnectAll(bool inputs, bool outputs)
{
    DSP_LOCK;
    System::Impl& s = *m_Impl->system;
    while (inputs && !m_Impl->inputs.empty())
        s.Disconnect(m_Impl->inputs.back());
    while (outputs && !m_Impl->outputs.empty())
        s.Disconnect(m_Impl->outputs.back());
    return FMOD_OK;
}

FMOD_RESULT DSP::remove()
{
    DSP_LOCK;
    // Takes the unit out of its chain and joins what was above and below it.
    System::Impl& s = *m_Impl->system;
    // The neighbours are noted first, since disconnecting deletes the connections that name them.
    std::vector<DSP::Impl*> above, below;
    for (DSPConnection::Impl* c : m_Impl->outputs)
        above.push_back(c->output);
    for (DSPConnection::Impl* c : m_Impl->inputs)
        below.push_back(c->input);
    while (!m_Impl->inputs.empty())
        s.Disconnect(m_Impl->inputs.back());
    while (!m_Impl->outputs.empty())
        s.Disconnect(m_Impl->outputs.back());
    // Every unit above is joined to every unit below, so two above and one below give two new
    // connections. These are fresh ones, and old connection handles are invalid. The unit itself
    // stays alive and can be added again.
    for (DSP::Impl* a : above)
        for (DSP::Impl* b : below)
            s.Connect(a, b);
    return FMOD_OK;
}

FMOD_RESULT DSP::getNumInputs(int* n)
{
    DSP_LOCK;
    if (n == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *n = int(m_Impl->inputs.size());
    return FMOD_OK;
}

FMOD_RESULT DSP::getNumOutputs(int* n)
{
    DSP_LOCK;
    if (n == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *n = int(m_Impl->outputs.size());
    return FMOD_OK;
}

// Inputs are numbered in the order they were connected, and an index shifts down when an earlier
// one is cut.
FMOD_RESULT DSP::getInput(int index, DSP** input, DSPConnection** connection)
{
    DSP_LOCK;
    if (index < 0 || index >= int(m_Impl->inputs.size()))
        return FMOD_ERR_INVALID_PARAM;
    DSPConnection::Impl* c = m_Impl->inputs[size_t(index)];
    if (input != nullptr)
        *input = &c->input->facade;
    if (connection != nullptr)
        *connection = &c->facade;
    return FMOD_OK;
}

FMOD_RESULT DSP::getOutput(int index, DSP** output, DSPConnection** connection)
{
    DSP_LOCK;
    if (index < 0 || index >= int(m_Impl->outputs.size()))
        return FMOD_ERR_INVALID_PARAM;
    DSPConnection::Impl* c = m_Impl->outputs[size_t(index)];
    if (output != nullptr)
        *output = &c->output->facade;
    if (connection != nullptr)
        *connection = &c->facade;
    return FMOD_OK;
}

// Switches off the unit together with what is heard through it alone, as ProcessDSP does not go
// into an inactive input. Bypass, in contrast, leaves the signal running.
FMOD_RESULT DSP::setActive(bool active)
{
    DSP_LOCK;
    Trace("DSP::setActive");
    m_Impl->active = active;
    m_Impl->system->WakeMixer();
    return FMOD_OK;
}

FMOD_RESULT DSP::getActive(bool* active)
{
    DSP_LOCK;
    if (active == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *active = m_Impl->active;
    return FMOD_OK;
}

// A bypassed unit passes on the sum of its inputs unchanged. The mixer is woken because a unit
// that makes sound from silence may be heard again.
FMOD_RESULT DSP::setBypass(bool bypass)
{
    DSP_LOCK;
    Trace("DSP::setBypass");
    m_Impl->bypass = bypass;
    m_Impl->system->WakeMixer();
    return FMOD_OK;
}

FMOD_RESULT DSP::getBypass(bool* bypass)
{
    DSP_LOCK;
    if (bypass == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *bypass = m_Impl->bypass;
    return FMOD_OK;
}

FMOD_RESULT DSP::setParameter(int index, float value)
{
    DSP_LOCK;
    Trace("DSP::setParameter");
    if (index < 0 || index >= int(m_Impl->parameters.size()))
        return FMOD_ERR_INVALID_PARAM;
    // The value is kept here before the plug-in sees it, and stays even if the plug-in returns an
    // error. The count comes from the description given to createDSP.
    m_Impl->parameters[size_t(index)] = value;
    if (m_Impl->description.setparameter != nullptr)
        return m_Impl->description.setparameter(&m_Impl->state, index, value);
    return FMOD_OK;
}

// The stored value is the starting point, and the plug-in may replace it and supply a text of up
// to 31 characters. Without such a callback the stored value is returned with an empty text.
FMOD_RESULT DSP::getParameter(int index, float* value, char* valuestr, int valuestrlen)
{
    DSP_LOCK;
    if (index < 0 || index >= int(m_Impl->parameters.size()))
        return FMOD_ERR_INVALID_PARAM;
    float v = m_Impl->parameters[size_t(index)];
    char text[32] = {};
    if (m_Impl->description.getparameter != nullptr)
    {
        const FMOD_RESULT r = m_Impl->description.getparameter(&m_Impl->state, index, &v, text);
        if (r != FMOD_OK)
            return r;
    }
    if (value != nullptr)
        *value = v;
    if (valuestr != nullptr && valuestrlen > 0)
        std::snprintf(valuestr, size_t(valuestrlen), "%s", text);
    return FMOD_OK;
}

FMOD_RESULT DSP::getNumParameters(int* n)
{
    DSP_LOCK;
    if (n == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *n = int(m_Impl->parameters.size());
    return FMOD_OK;
}

FMOD_RESULT DSP::getInfo(char* name, unsigned int* version, int* channels, int* configwidth, int* configheight)
{
    DSP_LOCK;
    if (name != nullptr)
    {
        // Callers pass a 32-byte buffer.
        std::memcpy(name, m_Impl->description.name, 32);
        // Closes the text inside the caller's buffer even if the name fills all of it.
        name[31] = 0;
    }
    if (version != nullptr)
        *version = m_Impl->description.version;
    if (channels != nullptr)
        *channels = m_Impl->description.channels;
    if (configwidth != nullptr)
        *configwidth = 0;
    if (configheight != nullptr)
        *configheight = 0;
    return FMOD_OK;
}

// A unit without a reset callback has no state the kit knows of, so the call succeeds without
// doing anything.
FMOD_RESULT DSP::reset()
{
    DSP_LOCK;
    if (m_Impl->description.reset != nullptr)
        return m_Impl->description.reset(&m_Impl->state);
    return FMOD_OK;
}

FMOD_RESULT DSP::setUserData(void* userdata)
{
    DSP_LOCK;
    m_Impl->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT DSP::getUserData(void** userdata)
{
    DSP_LOCK;
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = m_Impl->userData;
    return FMOD_OK;
}

#undef DSP_LOCK

// ---------------------------------------------------------------------------------------------
// DSPConnection (connections belong to the graph; callers use them under the kit's lock only
// through these calls, which do not take it: a connection is touched while its units exist).

FMOD_RESULT DSPConnection::getInput(DSP** input)
{
    if (input == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *input = &m_Impl->input->facade;
    return FMOD_OK;
}

FMOD_RESULT DSPConnection::getOutput(DSP** output)
{
    if (output == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *output = &m_Impl->output->facade;
    return FMOD_OK;
}

FMOD_RESULT DSPConnection::setMix(float volume)
{
    Trace("DSPConnection::setMix");
    if (!std::isfinite(volume) || volume < 0)
        return FMOD_ERR_INVALID_PARAM;
    // The mixer reads the mix under this lock. A value of exactly 1 also lets ProcessDSP render a
    // plain channel straight into its receiver; other values take the way through the channel's
    // own buffer.
    Lock guard(m_Impl->input->system->lock);
    m_Impl->mix = volume;
    return FMOD_OK;
}

FMOD_RESULT DSPConnection::getMix(float* volume)
{
    if (volume == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    Lock guard(m_Impl->input->system->lock);
    *volume = m_Impl->mix;
    return FMOD_OK;
}

} // namespace AudioKit
