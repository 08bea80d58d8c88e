// The audio kit: a small software mixer with the surface the audio module calls. A system owns
// sounds, channels, channel groups and DSP units wired into one graph that a mixer thread (or the
// caller of System::update, for the non-real-time outputs) pulls block by block into the output:
// SDL2 audio, a null output that consumes at real time, or a WAV file.
//
// Locking: every call takes the system's lock (recursive); the mixer holds it while it mixes one
// block, and calls the DSP read callbacks and the 3D rolloff callback with it held. Channel end
// callbacks run on the thread of System::update or Channel::stop without it. Code that holds one
// of its own locks while a DSP callback may take that lock must not call into the kit.
#pragma once

#include <cstdint>

namespace AudioKit
{

typedef int FMOD_RESULT;
typedef uint32_t FMOD_MODE;
typedef uint32_t FMOD_TIMEUNIT;

// Result codes 0..95; ErrorString gives their texts.
enum : int
{
    FMOD_OK = 0,
    FMOD_ERR_ALREADYLOCKED = 1,
    FMOD_ERR_BADCOMMAND = 2,
    FMOD_ERR_CHANNEL_ALLOC = 10,
    FMOD_ERR_CHANNEL_STOLEN = 11,
    FMOD_ERR_DSP_CONNECTION = 14,
    FMOD_ERR_DSP_FORMAT = 15,
    FMOD_ERR_DSP_NOTFOUND = 16,
    FMOD_ERR_FILE_BAD = 19,
    FMOD_ERR_FILE_COULDNOTSEEK = 20,
    FMOD_ERR_FILE_DISKEJECTED = 21,
    FMOD_ERR_FILE_EOF = 22,
    FMOD_ERR_FILE_NOTFOUND = 23,
    FMOD_ERR_FILE_UNWANTED = 24,
    FMOD_ERR_FORMAT = 25,
    FMOD_ERR_INITIALIZATION = 32,
    FMOD_ERR_INITIALIZED = 33,
    FMOD_ERR_INTERNAL = 34,
    FMOD_ERR_INVALID_ADDRESS = 35,
    FMOD_ERR_INVALID_HANDLE = 36,
    FMOD_ERR_INVALID_PARAM = 37,
    FMOD_ERR_INVALID_POSITION = 38,
    FMOD_ERR_INVALID_SPEAKER = 39,
    FMOD_ERR_MEMORY = 43,
    FMOD_ERR_NEEDS3D = 46,
    FMOD_ERR_NOTREADY = 54,
    FMOD_ERR_OUTPUT_ALLOCATED = 55,
    FMOD_ERR_OUTPUT_CREATEBUFFER = 56,
    FMOD_ERR_OUTPUT_DRIVERCALL = 57,
    FMOD_ERR_OUTPUT_FORMAT = 59,
    FMOD_ERR_OUTPUT_INIT = 60,
    FMOD_ERR_OUTPUT_NOSOFTWARE = 62,
    FMOD_ERR_SUBSOUNDS = 75,
    FMOD_ERR_UNINITIALIZED = 80,
    FMOD_ERR_UNSUPPORTED = 82,
    FMOD_ERR_VERSION = 85,
};
const int kErrorCodeCount = 96;

// The text of a result: the table for 0..95, "Unknown error." above.
const char* ResultString(FMOD_RESULT result);

enum : FMOD_MODE
{
    FMOD_DEFAULT = 0x0,
    FMOD_LOOP_OFF = 0x1,
    FMOD_LOOP_NORMAL = 0x2,
    FMOD_LOOP_BIDI = 0x4,
    FMOD_2D = 0x8,
    FMOD_3D = 0x10,
    FMOD_HARDWARE = 0x20,
    FMOD_SOFTWARE = 0x40,
    FMOD_CREATESTREAM = 0x80,
    FMOD_CREATESAMPLE = 0x100,
    FMOD_CREATECOMPRESSEDSAMPLE = 0x200,
    FMOD_OPENUSER = 0x400,
    FMOD_OPENMEMORY = 0x800,
    FMOD_OPENRAW = 0x1000,
    FMOD_OPENONLY = 0x2000,
    FMOD_ACCURATETIME = 0x4000,
    FMOD_MPEGSEARCH = 0x8000,
    FMOD_NONBLOCKING = 0x10000,
    FMOD_UNIQUE = 0x20000,
    FMOD_3D_HEADRELATIVE = 0x40000,
    FMOD_3D_WORLDRELATIVE = 0x80000,
    FMOD_IGNORETAGS = 0x2000000,
};

enum : FMOD_TIMEUNIT
{
    FMOD_TIMEUNIT_MS = 1,
    FMOD_TIMEUNIT_PCM = 2,
    FMOD_TIMEUNIT_PCMBYTES = 4,
    FMOD_TIMEUNIT_RAWBYTES = 8,
};

enum FMOD_OPENSTATE
{
    FMOD_OPENSTATE_READY = 0,
    FMOD_OPENSTATE_LOADING = 1,
    FMOD_OPENSTATE_ERROR = 2,
};

// Sound type numbers. FMOD_SOUND_TYPE_FSB is the kit's sound bank (SoundBank.h).
enum FMOD_SOUND_TYPE
{
    FMOD_SOUND_TYPE_UNKNOWN = 0,
    FMOD_SOUND_TYPE_FSB = 8,
    FMOD_SOUND_TYPE_IT = 10,
    FMOD_SOUND_TYPE_MOD = 12,
    FMOD_SOUND_TYPE_MPEG = 13,
    FMOD_SOUND_TYPE_OGGVORBIS = 14,
    FMOD_SOUND_TYPE_RAW = 16,
    FMOD_SOUND_TYPE_S3M = 17,
    FMOD_SOUND_TYPE_USER = 19,
    FMOD_SOUND_TYPE_WAV = 20,
    FMOD_SOUND_TYPE_XM = 21,
};

enum FMOD_SOUND_FORMAT
{
    FMOD_SOUND_FORMAT_NONE = 0,
    FMOD_SOUND_FORMAT_PCM8 = 1,
    FMOD_SOUND_FORMAT_PCM16 = 2,
    FMOD_SOUND_FORMAT_PCM24 = 3,
    FMOD_SOUND_FORMAT_PCM32 = 4,
    FMOD_SOUND_FORMAT_PCMFLOAT = 5,
};

enum FMOD_OUTPUTTYPE
{
    FMOD_OUTPUTTYPE_AUTODETECT = 0,
    FMOD_OUTPUTTYPE_UNKNOWN = 1,
    FMOD_OUTPUTTYPE_NOSOUND = 2,        // null output consuming at real time
    FMOD_OUTPUTTYPE_WAVWRITER = 3,      // a WAV file written at real time
    FMOD_OUTPUTTYPE_NOSOUND_NRT = 4,    // null output, one block per System::update
    FMOD_OUTPUTTYPE_WAVWRITER_NRT = 5,  // a WAV file, one block per System::update
    FMOD_OUTPUTTYPE_SDL = 6,            // the SDL2 audio device
};

enum FMOD_SPEAKERMODE
{
    FMOD_SPEAKERMODE_RAW = 0,
    FMOD_SPEAKERMODE_MONO = 1,
    FMOD_SPEAKERMODE_STEREO = 2,
    FMOD_SPEAKERMODE_QUAD = 3,
    FMOD_SPEAKERMODE_SURROUND = 4,
    FMOD_SPEAKERMODE_5POINT1 = 5,
    FMOD_SPEAKERMODE_7POINT1 = 6,
    FMOD_SPEAKERMODE_SRS5_1_MATRIX = 7,
};

enum FMOD_DSP_RESAMPLER
{
    FMOD_DSP_RESAMPLER_NOINTERP = 0,
    FMOD_DSP_RESAMPLER_LINEAR = 1,
};

enum FMOD_DELAYTYPE
{
    FMOD_DELAYTYPE_END_MS = 0,
    FMOD_DELAYTYPE_DSPCLOCK_START = 1,
    FMOD_DELAYTYPE_DSPCLOCK_END = 2,
    FMOD_DELAYTYPE_DSPCLOCK_PAUSE = 3,
    FMOD_DELAYTYPE_MAX = 4,
};

enum FMOD_CHANNEL_CALLBACKTYPE
{
    FMOD_CHANNEL_CALLBACKTYPE_END = 0,
};

enum FMOD_SYSTEM_CALLBACKTYPE
{
    FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED = 0,
};

enum FMOD_MEMORY_TYPE
{
    FMOD_MEMORY_NORMAL = 0x0,
    FMOD_MEMORY_STREAM_FILE = 0x1,
    FMOD_MEMORY_STREAM_DECODE = 0x2,
    FMOD_MEMORY_SAMPLEDATA = 0x4,
    FMOD_MEMORY_DSP_BUFFER = 0x8,
    FMOD_MEMORY_ALL = 0xFFFFFFFF,
};

enum FMOD_DSP_TYPE
{
    FMOD_DSP_TYPE_UNKNOWN = 0,
    FMOD_DSP_TYPE_MIXER = 1,
    FMOD_DSP_TYPE_LOWPASS = 2,
    FMOD_DSP_TYPE_HIGHPASS = 3,
    FMOD_DSP_TYPE_ECHO = 4,
};

const int FMOD_CHANNEL_FREE = -1;
const int FMOD_CHANNEL_REUSE = -2;

struct FMOD_VECTOR
{
    float x, y, z;
};

struct FMOD_GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// Per-channel reverb send: levels in millibels.
struct FMOD_REVERB_CHANNELPROPERTIES
{
    int Direct;
    int Room;
    unsigned int Flags;
    void* ConnectionPoint;
};

// A room's reverb. Levels in millibels (-10000 is silence, 0 full level).
struct FMOD_REVERB_PROPERTIES
{
    int Room = -10000;          // level of the reverb [-10000, 0]
    int RoomHF = 0;             // level of its high frequencies [-10000, 0]
    float DecayTime = 1.49f;    // seconds for the tail to fall by 60 dB [0.1, 20]
    float DecayHFRatio = 0.83f; // high-frequency decay against the low one [0.1, 2]
    float Diffusion = 100.0f;   // echo density in percent [0, 100]
};

class System;
class Sound;
class Reverb;
class Channel;
class ChannelGroup;
class DSP;
class DSPConnection;
struct DSPState;

typedef void* (*FMOD_MEMORY_ALLOCCALLBACK)(unsigned int size, unsigned int type, const char* source);
typedef void* (*FMOD_MEMORY_REALLOCCALLBACK)(void* ptr, unsigned int size, unsigned int type, const char* source);
typedef void (*FMOD_MEMORY_FREECALLBACK)(void* ptr, unsigned int type, const char* source);

typedef FMOD_RESULT (*FMOD_FILE_OPENCALLBACK)(const char* name, int unicode, unsigned int* filesize, void** handle, void** userdata);
typedef FMOD_RESULT (*FMOD_FILE_CLOSECALLBACK)(void* handle, void* userdata);
typedef FMOD_RESULT (*FMOD_FILE_READCALLBACK)(void* handle, void* buffer, unsigned int sizebytes, unsigned int* bytesread, void* userdata);
typedef FMOD_RESULT (*FMOD_FILE_SEEKCALLBACK)(void* handle, unsigned int pos, void* userdata);

typedef FMOD_RESULT (*FMOD_SOUND_PCMREADCALLBACK)(Sound* sound, void* data, unsigned int datalen);
typedef FMOD_RESULT (*FMOD_SOUND_PCMSETPOSCALLBACK)(Sound* sound, int subsound, unsigned int position, FMOD_TIMEUNIT postype);
typedef FMOD_RESULT (*FMOD_CHANNEL_CALLBACK)(Channel* channel, FMOD_CHANNEL_CALLBACKTYPE type, void* commanddata1, void* commanddata2);
typedef FMOD_RESULT (*FMOD_SYSTEM_CALLBACK)(System* system, FMOD_SYSTEM_CALLBACKTYPE type, void* commanddata1, void* commanddata2);
typedef float (*FMOD_3D_ROLLOFFCALLBACK)(Channel* channel, float distance);

typedef FMOD_RESULT (*FMOD_DSP_CREATECALLBACK)(DSPState* state);
typedef FMOD_RESULT (*FMOD_DSP_RELEASECALLBACK)(DSPState* state);
typedef FMOD_RESULT (*FMOD_DSP_RESETCALLBACK)(DSPState* state);
// Reads length frames of inchannels from inbuffer and writes length frames of outchannels.
typedef FMOD_RESULT (*FMOD_DSP_READCALLBACK)(DSPState* state, float* inbuffer, float* outbuffer, unsigned int length, int inchannels, int outchannels);
typedef FMOD_RESULT (*FMOD_DSP_SETPARAMCALLBACK)(DSPState* state, int index, float value);
typedef FMOD_RESULT (*FMOD_DSP_GETPARAMCALLBACK)(DSPState* state, int index, float* value, char* valuestr);
typedef FMOD_RESULT (*FMOD_DSP_SETPOSITIONCALLBACK)(DSPState* state, unsigned int position);

// One parameter of a unit description; the texts belong to whoever built the description.
struct FMOD_DSP_PARAMETERDESC
{
    float min;
    float max;
    float defaultval;
    char name[16];
    char label[16];
    const char* description;
};
static_assert(sizeof(FMOD_DSP_PARAMETERDESC) == 56, "a parameter description is 56 bytes");

struct FMOD_DSP_DESCRIPTION
{
    char name[32];
    unsigned int version;
    int channels; // 0: the unit's output has the mixer's channel count
    FMOD_DSP_CREATECALLBACK create;
    FMOD_DSP_RELEASECALLBACK release;
    FMOD_DSP_RESETCALLBACK reset;
    FMOD_DSP_READCALLBACK read;
    FMOD_DSP_SETPOSITIONCALLBACK setposition; // a channel playing the unit was placed (PCM frames)
    int numparameters;
    FMOD_DSP_PARAMETERDESC* paramdesc; // numparameters entries, or null
    FMOD_DSP_SETPARAMCALLBACK setparameter;
    FMOD_DSP_GETPARAMCALLBACK getparameter;
    void* userdata;
    // Ours: the unit's output is silent whenever its input is (it filters or watches, it makes
    // no sound of its own), so the mixer may rest while nothing plays.
    bool passesSilence;
};

// What a DSP callback receives: the unit, and the plug-in data the create callback may set.
struct DSPState
{
    DSP* instance;
    void* plugindata;
};

struct FMOD_CREATESOUNDEXINFO
{
    int cbsize;
    unsigned int length;             // bytes of the file to use (0: to its end)
    unsigned int fileoffset;         // where the data starts in the file
    int numchannels;                 // user and raw sounds
    int defaultfrequency;            // user and raw sounds
    FMOD_SOUND_FORMAT format;        // user and raw sounds
    unsigned int decodebuffersize;   // frames decoded at once for streams and user sounds
    int initialsubsound;
    int numsubsounds;
    FMOD_SOUND_PCMREADCALLBACK pcmreadcallback;
    FMOD_SOUND_PCMSETPOSCALLBACK pcmsetposcallback;
    void* userdata;
    FMOD_SOUND_TYPE suggestedsoundtype;
    FMOD_FILE_OPENCALLBACK useropen;
    FMOD_FILE_CLOSECALLBACK userclose;
    FMOD_FILE_READCALLBACK userread;
    FMOD_FILE_SEEKCALLBACK userseek;
};

// Process-wide memory callbacks; install before the first system is created.
FMOD_RESULT Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                              FMOD_MEMORY_REALLOCCALLBACK userrealloc, FMOD_MEMORY_FREECALLBACK userfree,
                              FMOD_MEMORY_TYPE memtypeflags = FMOD_MEMORY_ALL);

FMOD_RESULT System_Create(System** system);

// What an output of the automatic kind becomes for every system created after the call
// (tests and `--audio-out FILE` choose the WAV writer; a null path restores the default).
void SetDefaultOutput(FMOD_OUTPUTTYPE type, const char* wavPath);

// Test hooks: a recorder of channel calls (the call's name, in order, on the calling thread), and
// a switch that makes System::init fail as a missing output would.
typedef void (*CallTraceFunction)(const char* call);
void SetCallTraceForTests(CallTraceFunction trace);
void SetFailInitForTests(bool fail);

class System
{
public:
    FMOD_RESULT release();

    // Before init.
    FMOD_RESULT setOutput(FMOD_OUTPUTTYPE output);
    FMOD_RESULT getOutput(FMOD_OUTPUTTYPE* output);
    FMOD_RESULT setOutputFile(const char* path); // the WAV writers' file
    FMOD_RESULT getNumDrivers(int* numdrivers);
    FMOD_RESULT getDriverInfo(int id, char* name, int namelen, FMOD_GUID* guid);
    FMOD_RESULT getDriverCaps(int id, unsigned int* caps, int* minfrequency, int* maxfrequency, FMOD_SPEAKERMODE* controlpanelspeakermode);
    FMOD_RESULT setDriver(int driver);
    FMOD_RESULT getDriver(int* driver);
    FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE mode);
    FMOD_RESULT getSpeakerMode(FMOD_SPEAKERMODE* mode);
    FMOD_RESULT setDSPBufferSize(unsigned int bufferlength, int numbuffers);
    FMOD_RESULT getDSPBufferSize(unsigned int* bufferlength, int* numbuffers);
    FMOD_RESULT setSoftwareFormat(int samplerate, FMOD_SOUND_FORMAT format, int numoutputchannels, int maxinputchannels, FMOD_DSP_RESAMPLER resamplemethod);
    FMOD_RESULT getSoftwareFormat(int* samplerate, FMOD_SOUND_FORMAT* format, int* numoutputchannels, int* maxinputchannels, FMOD_DSP_RESAMPLER* resamplemethod, int* bits);
    FMOD_RESULT setSoftwareChannels(int numsoftwarechannels);
    FMOD_RESULT setStreamBufferSize(unsigned int filebuffersize, FMOD_TIMEUNIT filebuffersizetype);
    FMOD_RESULT setFileSystem(FMOD_FILE_OPENCALLBACK useropen, FMOD_FILE_CLOSECALLBACK userclose,
                              FMOD_FILE_READCALLBACK userread, FMOD_FILE_SEEKCALLBACK userseek, int blockalign);
    FMOD_RESULT setCallback(FMOD_SYSTEM_CALLBACK callback);
    FMOD_RESULT set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback);

    FMOD_RESULT init(int maxchannels, unsigned int flags, void* extradriverdata);
    FMOD_RESULT close();
    FMOD_RESULT update();

    FMOD_RESULT set3DSettings(float dopplerscale, float distancefactor, float rolloffscale);
    FMOD_RESULT get3DSettings(float* dopplerscale, float* distancefactor, float* rolloffscale);
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel, const FMOD_VECTOR* forward, const FMOD_VECTOR* up);
    FMOD_RESULT get3DListenerAttributes(int listener, FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* forward, FMOD_VECTOR* up);
    FMOD_RESULT getDSPClock(unsigned int* hi, unsigned int* lo);
    FMOD_RESULT getMasterChannelGroup(ChannelGroup** channelgroup);
    FMOD_RESULT createChannelGroup(const char* name, ChannelGroup** channelgroup);
    FMOD_RESULT createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound);
    FMOD_RESULT createStream(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound);
    FMOD_RESULT playSound(int channelid, Sound* sound, bool paused, Channel** channel);
    // Plays a unit as a sound: each block the channel renders what the unit's read callback
    // writes from silence. The unit must not sit in the graph; the channel plays until stopped.
    FMOD_RESULT playDSP(int channelid, DSP* dsp, bool paused, Channel** channel);
    FMOD_RESULT createDSP(const FMOD_DSP_DESCRIPTION* description, DSP** dsp);
    FMOD_RESULT createDSPByType(FMOD_DSP_TYPE type, DSP** dsp);
    // Reverb zones: spheres around a point; the listener inside one hears its reverb, between its
    // minimum and maximum distance fading out, and where zones overlap a blend of them. Outside
    // every zone the ambient reverb plays (silent until set). Channels feed the reverb through
    // their reverb send (the room level of Channel::setReverbProperties).
    FMOD_RESULT createReverb(Reverb** reverb);
    FMOD_RESULT setReverbAmbientProperties(const FMOD_REVERB_PROPERTIES* prop);
    FMOD_RESULT getReverbAmbientProperties(FMOD_REVERB_PROPERTIES* prop);
    FMOD_RESULT getChannelsPlaying(int* channels);
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);

    // Kit-specific: blocks mixed so far (tests and benchmarks), and the SoundCard unit.
    FMOD_RESULT getDSPHead(DSP** dsp);

    struct Impl;
    Impl* impl() const { return m_Impl; }

private:
    friend FMOD_RESULT System_Create(System** system);
    System();
    ~System();
    Impl* m_Impl;
};

class Sound
{
public:
    FMOD_RESULT release();
    FMOD_RESULT getSystemObject(System** system);
    FMOD_RESULT getOpenState(FMOD_OPENSTATE* openstate, unsigned int* percentbuffered, bool* starving, bool* diskbusy);
    FMOD_RESULT getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype);
    FMOD_RESULT getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels, int* bits);
    FMOD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority);
    FMOD_RESULT getNumSubSounds(int* numsubsounds);
    FMOD_RESULT getSubSound(int index, Sound** subsound);
    FMOD_RESULT setLoopPoints(unsigned int loopstart, FMOD_TIMEUNIT loopstarttype, unsigned int loopend, FMOD_TIMEUNIT loopendtype);
    FMOD_RESULT getLoopPoints(unsigned int* loopstart, FMOD_TIMEUNIT loopstarttype, unsigned int* loopend, FMOD_TIMEUNIT loopendtype);
    FMOD_RESULT setMode(FMOD_MODE mode);
    FMOD_RESULT getMode(FMOD_MODE* mode);
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);

    struct Impl;
    Impl* impl() const { return m_Impl; }

private:
    friend struct System::Impl;
    explicit Sound(Impl* impl) : m_Impl(impl) {}
    ~Sound() = default;
    Impl* m_Impl;
};

class Channel
{
public:
    FMOD_RESULT stop();
    FMOD_RESULT isPlaying(bool* isplaying);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    FMOD_RESULT setFrequency(float frequency);
    FMOD_RESULT getFrequency(float* frequency);
    FMOD_RESULT setPan(float pan);
    FMOD_RESULT getPan(float* pan);
    FMOD_RESULT setMute(bool mute);
    FMOD_RESULT getMute(bool* mute);
    FMOD_RESULT setPriority(int priority);
    FMOD_RESULT getPriority(int* priority);
    FMOD_RESULT setDelay(FMOD_DELAYTYPE delaytype, unsigned int delayhi, unsigned int delaylo);
    FMOD_RESULT getDelay(FMOD_DELAYTYPE delaytype, unsigned int* delayhi, unsigned int* delaylo);
    FMOD_RESULT setMode(FMOD_MODE mode);
    FMOD_RESULT getMode(FMOD_MODE* mode);
    FMOD_RESULT setLoopPoints(unsigned int loopstart, FMOD_TIMEUNIT loopstarttype, unsigned int loopend, FMOD_TIMEUNIT loopendtype);
    FMOD_RESULT setLoopCount(int loopcount);
    FMOD_RESULT setPosition(unsigned int position, FMOD_TIMEUNIT postype);
    FMOD_RESULT getPosition(unsigned int* position, FMOD_TIMEUNIT postype);
    FMOD_RESULT setChannelGroup(ChannelGroup* channelgroup);
    FMOD_RESULT getChannelGroup(ChannelGroup** channelgroup);
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel);
    FMOD_RESULT get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel);
    FMOD_RESULT set3DMinMaxDistance(float mindistance, float maxdistance);
    FMOD_RESULT set3DPanLevel(float level);
    FMOD_RESULT set3DSpread(float angle);
    FMOD_RESULT set3DDopplerLevel(float level);
    FMOD_RESULT setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* prop);
    FMOD_RESULT getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* prop);
    FMOD_RESULT getCurrentSound(Sound** sound);
    FMOD_RESULT addDSP(DSP* dsp, DSPConnection** connection);
    FMOD_RESULT getDSPHead(DSP** dsp);
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);
    FMOD_RESULT setCallback(FMOD_CHANNEL_CALLBACK callback);
    // The gain the last mixed block applied (volume, groups, 3D attenuation), for tests.
    FMOD_RESULT getAudibility(float* audibility);

    struct Impl;
    Impl* impl() const { return m_Impl; }

private:
    friend struct System::Impl;
    explicit Channel(Impl* impl) : m_Impl(impl) {}
    ~Channel() = default;
    Impl* m_Impl;
};

class ChannelGroup
{
public:
    FMOD_RESULT release();
    FMOD_RESULT getSystemObject(System** system);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    FMOD_RESULT setPitch(float pitch);
    FMOD_RESULT getPitch(float* pitch);
    // The mixer's fader gain for the group (and the groups below it): applied to the channels'
    // reverb sends and audibility, not to their direct signal.
    FMOD_RESULT setMixerGain(float gain);
    FMOD_RESULT getMixerGain(float* gain);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    FMOD_RESULT setMute(bool mute);
    FMOD_RESULT getMute(bool* mute);
    FMOD_RESULT stop();
    FMOD_RESULT addGroup(ChannelGroup* group);
    FMOD_RESULT getNumGroups(int* numgroups);
    FMOD_RESULT getGroup(int index, ChannelGroup** group);
    FMOD_RESULT getParentGroup(ChannelGroup** group);
    FMOD_RESULT getNumChannels(int* numchannels);
    FMOD_RESULT getChannel(int index, Channel** channel);
    FMOD_RESULT getDSPHead(DSP** dsp);
    FMOD_RESULT addDSP(DSP* dsp, DSPConnection** connection);
    FMOD_RESULT getName(char* name, int namelen);
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);

    struct Impl;
    Impl* impl() const { return m_Impl; }

private:
    friend struct System::Impl;
    explicit ChannelGroup(Impl* impl) : m_Impl(impl) {}
    ~ChannelGroup() = default;
    Impl* m_Impl;
};

class DSP
{
public:
    FMOD_RESULT release();
    FMOD_RESULT getSystemObject(System** system);
    FMOD_RESULT addInput(DSP* target, DSPConnection** connection);
    FMOD_RESULT disconnectFrom(DSP* target);
    FMOD_RESULT disconnectAll(bool inputs, bool outputs);
    FMOD_RESULT remove();
    FMOD_RESULT getNumInputs(int* numinputs);
    FMOD_RESULT getNumOutputs(int* numoutputs);
    FMOD_RESULT getInput(int index, DSP** input, DSPConnection** inputconnection);
    FMOD_RESULT getOutput(int index, DSP** output, DSPConnection** outputconnection);
    FMOD_RESULT setActive(bool active);
    FMOD_RESULT getActive(bool* active);
    FMOD_RESULT setBypass(bool bypass);
    FMOD_RESULT getBypass(bool* bypass);
    FMOD_RESULT setParameter(int index, float value);
    FMOD_RESULT getParameter(int index, float* value, char* valuestr, int valuestrlen);
    FMOD_RESULT getNumParameters(int* numparams);
    FMOD_RESULT getInfo(char* name, unsigned int* version, int* channels, int* configwidth, int* configheight);
    FMOD_RESULT reset();
    FMOD_RESULT setUserData(void* userdata);
    FMOD_RESULT getUserData(void** userdata);

    struct Impl;
    Impl* impl() const { return m_Impl; }

private:
    friend struct System::Impl;
    explicit DSP(Impl* impl) : m_Impl(impl) {}
    ~DSP() = default;
    Impl* m_Impl;
};

class Reverb
{
public:
    FMOD_RESULT release();
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* position, float mindistance, float maxdistance);
    FMOD_RESULT get3DAttributes(FMOD_VECTOR* position, float* mindistance, float* maxdistance);
    FMOD_RESULT setProperties(const FMOD_REVERB_PROPERTIES* properties);
    FMOD_RESULT getProperties(FMOD_REVERB_PROPERTIES* properties);
    FMOD_RESULT setActive(bool active);
    FMOD_RESULT getActive(bool* active);

    struct Impl;
    Impl* impl() const { return m_Impl; }

private:
    friend struct System::Impl;
    explicit Reverb(Impl* impl) : m_Impl(impl) {}
    ~Reverb() = default;
    Impl* m_Impl;
};

class DSPConnection
{
public:
    FMOD_RESULT getInput(DSP** input);
    FMOD_RESULT getOutput(DSP** output);
    FMOD_RESULT setMix(float volume);
    FMOD_RESULT getMix(float* volume);

    struct Impl;
    Impl* impl() const { return m_Impl; }

private:
    friend struct System::Impl;
    explicit DSPConnection(Impl* impl) : m_Impl(impl) {}
    ~DSPConnection() = default;
    Impl* m_Impl;
};

} // namespace AudioKit
