/*
 * Supplies motion readings from scripted or SDL2 hardware and delivers accelerometer samples on a
 * worker thread. MotionManager installs a poll function on a SampleQueue; the queue's worker calls
 * it at the set interval, and the poll drains the current hardware into the handler. Gyro and
 * device motion bypass the queue and are read directly on the caller's thread. Stopping waits for
 * a running poll to end, which is what makes it possible to change the handler or destroy the
 * manager afterwards. The queue must outlive the updates started on it.
 */
#include "Platform/Sensors/MotionManager.h"

#include <SDL2/SDL.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "Runtime/Core/Threads/Thread.h"

// =====================================================================================
// [SECTION] Scripted hardware
// =====================================================================================
struct ScriptedMotionHardware::Samples
{
    // Guards the fields below, since samples may be set on one thread while a queue's worker takes
    // them on another.
    std::mutex mutex;
    bool hasGyro = false;
    MotionVector gyro;
    bool hasMotion = false;
    DeviceMotionSample motion;
    std::deque<AccelerometerSample> accelerometer;
};

ScriptedMotionHardware::ScriptedMotionHardware(bool accelerometer, bool gyro, bool deviceMotion)
    : m_Accelerometer(accelerometer), m_Gyro(gyro), m_DeviceMotion(deviceMotion), m_Samples(new Samples)
{
}

ScriptedMotionHardware::~ScriptedMotionHardware() = default;

bool ScriptedMotionHardware::ReadGyro(MotionVector& rate)
{
    std::lock_guard<std::mutex> lock(m_Samples->mutex);
    // The constructor's flag wins over stored data: a rate set on hardware built without a gyro is
    // kept but never read. On false the caller's value is left untouched.
    if (!m_Gyro || !m_Samples->hasGyro)
        return false;
    rate = m_Samples->gyro;
    return true;
}

bool ScriptedMotionHardware::ReadDeviceMotion(DeviceMotionSample& motion)
{
    std::lock_guard<std::mutex> lock(m_Samples->mutex);
    if (!m_DeviceMotion || !m_Samples->hasMotion)
        return false;
    motion = m_Samples->motion;
    return true;
}

bool ScriptedMotionHardware::TakeAccelerometerSample(AccelerometerSample& sample)
{
    std::lock_guard<std::mutex> lock(m_Samples->mutex);
    if (!m_Accelerometer || m_Samples->accelerometer.empty())
        return false;
    sample = m_Samples->accelerometer.front();
    // Samples are handed out oldest first and once each, so a caller can loop until this returns
    // false.
    m_Samples->accelerometer.pop_front();
    return true;
}

void ScriptedMotionHardware::SetGyro(const MotionVector& rate)
{
    std::lock_guard<std::mutex> lock(m_Samples->mutex);
    m_Samples->gyro = rate;
    m_Samples->hasGyro = true;
}

void ScriptedMotionHardware::SetDeviceMotion(const DeviceMotionSample& motion)
{
    std::lock_guard<std::mutex> lock(m_Samples->mutex);
    m_Samples->motion = motion;
    m_Samples->hasMotion = true;
}

void ScriptedMotionHardware::PushAccelerometerSample(const AccelerometerSample& sample)
{
    std::lock_guard<std::mutex> lock(m_Samples->mutex);
    // Holds at most 64 samples. With no one taking them, the 65th push discards the oldest.
    if (m_Samples->accelerometer.size() >= 64)
        m_Samples->accelerometer.pop_front();
    m_Samples->accelerometer.push_back(sample);
}

// =====================================================================================
// [SECTION] SDL2 sensors
// =====================================================================================
namespace
{
// SDL reports metres per second squared with gravity pointing away from the ground (+y when
// held upright); the phone reports multiples of g with gravity towards it (-y upright).
class SdlMotionHardware : public MotionHardware
{
public:
    SdlMotionHardware()
    {
        // On failure both sensor pointers stay null, so the object still works but reports no
        // sensors and its reads return false.
        if (SDL_InitSubSystem(SDL_INIT_SENSOR) != 0)
            return;
        m_Initialized = true;
        for (int i = 0, n = SDL_NumSensors(); i < n; ++i)
        {
            const SDL_SensorType type = SDL_SensorGetDeviceType(i);
            // The first sensor of each type is used. If opening it fails the pointer stays null
            // and a later one of the same type is tried.
            if (type == SDL_SENSOR_ACCEL && m_Accelerometer == nullptr)
                m_Accelerometer = SDL_SensorOpen(i);
            else if (type == SDL_SENSOR_GYRO && m_Gyro == nullptr)
                m_Gyro = SDL_SensorOpen(i);
        }
    }

    ~SdlMotionHardware() override
    {
        if (m_Accelerometer)
            SDL_SensorClose(m_Accelerometer);
        if (m_Gyro)
            SDL_SensorClose(m_Gyro);
        if (m_Initialized)
            SDL_QuitSubSystem(SDL_INIT_SENSOR);
    }

    bool HasAccelerometer() const override { return m_Accelerometer != nullptr; }
    bool HasGyro() const override { return m_Gyro != nullptr; }
    // SDL gives raw sensors only; no fused attitude or gravity.
    bool HasDeviceMotion() const override { return false; }

    bool ReadGyro(MotionVector& rate) override
    {
        float data[3];
        if (m_Gyro == nullptr)
            return false;
        // Refreshes SDL's sensor state here, so the reading is current without an event loop.
        SDL_SensorUpdate();
        if (SDL_SensorGetData(m_Gyro, data, 3) != 0)
            return false;
        rate = {data[0], data[1], data[2]};
        return true;
    }

    bool ReadDeviceMotion(DeviceMotionSample&) override { return false; }

    bool TakeAccelerometerSample(AccelerometerSample& sample) override
    {
        float data[3];
        Uint64 timestamp = 0;
        if (m_Accelerometer == nullptr)
            return false;
        SDL_SensorUpdate();
        // An unchanged timestamp means the reading was already delivered. Returning false then is
        // what ends the loop in PollAccelerometer, which would otherwise spin on one sample.
        if (SDL_SensorGetDataWithTimestamp(m_Accelerometer, &timestamp, data, 3) != 0 || timestamp == m_LastTimestamp)
            return false;
        m_LastTimestamp = timestamp;
        const double toG = -1.0 / SDL_STANDARD_GRAVITY;
        // The negative factor converts the unit and flips the direction together: +9.80665 on y,
        // held upright, becomes -1 g.
        sample.acceleration = {data[0] * toG, data[1] * toG, data[2] * toG};
        // Microseconds to seconds: 2500000 becomes 2.5.
        sample.timestamp = timestamp / 1e6;
        return true;
    }

private:
    bool m_Initialized = false;
    SDL_Sensor* m_Accelerometer = nullptr;
    SDL_Sensor* m_Gyro = nullptr;
    Uint64 m_LastTimestamp = 0;
};

// Kept to the end of the process on purpose: SDL may already be shut down when static
// destructors run, and closing its sensors then would touch freed state.
MotionHardware* s_Hardware = nullptr;
}

MotionHardware& GetMotionHardware()
{
    if (s_Hardware == nullptr)
        s_Hardware = new SdlMotionHardware;
    return *s_Hardware;
}

void SetMotionHardware(std::unique_ptr<MotionHardware> hardware)
{
    // The old hardware is destroyed here, so references from GetMotionHardware end with this call,
    // and no poll may be using it. Passing null makes the next GetMotionHardware create the SDL
    // one.
    delete s_Hardware;
    s_Hardware = hardware.release();
}

// =====================================================================================
// [SECTION] Sample queue
// =====================================================================================
// Lock order: pollMutex (held while a poll runs) before mutex (the schedule).
struct SampleQueue::Worker
{
    Thread thread;
    // Held for the whole poll call. A poll must therefore not call SetPoll on its own queue,
    // directly or by stopping the updates, as it would wait for itself.
    std::mutex pollMutex;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable flushed;
    void (*poll)(void*) = nullptr;
    void* userData = nullptr;
    double interval = 0.0;
    bool quit = false;
    // Count of flushes asked for. A request is pending while this is ahead of flushesDone.
    uint64_t flushRequests = 0;
    uint64_t flushesDone = 0;

    static void* Run(void* self)
    {
        static_cast<Worker*>(self)->Loop();
        return nullptr;
    }

    void Loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;)
        {
            const uint64_t requests = flushRequests;
            // A flush that arrived during the last poll makes the counts differ, so the wait is
            // skipped and another poll starts at once.
            if (requests == flushesDone)
            {
                // Without a poll the worker sleeps until told; with one it wakes each interval.
                const double seconds = interval > 0.0 ? interval : 0.01;
                // A newly installed poll ends this wait and first runs right away, not after one
                // interval. A changed interval does not end the timed wait below and counts from
                // the next one.
                if (poll == nullptr)
                    wake.wait(lock, [&] { return quit || flushRequests != flushesDone || poll != nullptr; });
                else
                    wake.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [&] { return quit || flushRequests != flushesDone; });
            }
            if (quit)
                break;
            // Fixed before the poll starts, so only requests made by now are marked done. If
            // ticket 4 arrives while the poll serving 3 runs, flushesDone becomes 3 and the next
            // pass serves 4.
            const uint64_t serving = flushRequests;
            // Released first because pollMutex must be taken before mutex. It also lets other
            // threads change the schedule or ask for a flush during a long poll.
            lock.unlock();
            {
                std::lock_guard<std::mutex> running(pollMutex);
                void (*current)(void*) = nullptr;
                void* data = nullptr;
                {
                    std::lock_guard<std::mutex> schedule(mutex);
                    // Read with pollMutex already held, so SetPoll cannot replace the function
                    // between this copy and the call.
                    current = poll;
                    data = userData;
                }
                if (current)
                    current(data);
            }
            lock.lock();
            // Reached even when no poll is installed, so a flush on an idle queue returns too.
            flushesDone = serving;
            flushed.notify_all();
        }
        // Releases threads still waiting in Flush, since no further pass will serve them.
        flushesDone = flushRequests;
        flushed.notify_all();
    }
};

SampleQueue::SampleQueue() : m_Worker(new Worker)
{
    m_Worker->thread.SetName("SampleQueue");
    // Started last, when the worker's fields are all constructed, because the thread uses them
    // immediately.
    m_Worker->thread.Run(&Worker::Run, m_Worker.get());
}

SampleQueue::~SampleQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_Worker->mutex);
        m_Worker->quit = true;
    }
    m_Worker->wake.notify_all();
    // A poll in progress runs to its end first. The worker's mutexes and conditions may be freed
    // only after the thread has left them.
    m_Worker->thread.WaitForExit();
}

void SampleQueue::SetPoll(void (*poll)(void*), void* userData, double interval)
{
    // Taking pollMutex waits out a poll in progress, so the old handler is never called after.
    std::lock_guard<std::mutex> running(m_Worker->pollMutex);
    {
        std::lock_guard<std::mutex> lock(m_Worker->mutex);
        m_Worker->poll = poll;
        m_Worker->userData = userData;
        m_Worker->interval = interval;
    }
    m_Worker->wake.notify_all();
}

void SampleQueue::SetPollInterval(double seconds)
{
    std::lock_guard<std::mutex> lock(m_Worker->mutex);
    // Takes only the schedule lock, so unlike SetPoll it does not wait for a running poll.
    m_Worker->interval = seconds;
}

void SampleQueue::Flush()
{
    std::unique_lock<std::mutex> lock(m_Worker->mutex);
    // Waits for a pass that begins after this call; a poll already under way does not count.
    // Calling it from within a poll would block forever, since that pass cannot finish.
    const uint64_t ticket = ++m_Worker->flushRequests;
    m_Worker->wake.notify_all();
    m_Worker->flushed.wait(lock, [&] { return m_Worker->flushesDone >= ticket; });
}

// =====================================================================================
// [SECTION] Motion manager
// =====================================================================================
MotionManager::MotionManager() = default;

MotionManager::~MotionManager() { StopAccelerometerUpdates(); }

bool MotionManager::IsAccelerometerAvailable() const { return GetMotionHardware().HasAccelerometer(); }
bool MotionManager::IsGyroAvailable() const { return GetMotionHardware().HasGyro(); }
bool MotionManager::IsDeviceMotionAvailable() const { return GetMotionHardware().HasDeviceMotion(); }

void MotionManager::StartAccelerometerUpdates(SampleQueue& queue, AccelerometerHandler handler)
{
    // Ends earlier updates first, even on another queue, so the handler is not rewritten while a
    // poll may be reading it.
    StopAccelerometerUpdates();
    m_AccelerometerQueue = &queue;
    m_AccelerometerHandler = handler;
    // Comes after the handler is stored, because the worker may poll before this call returns.
    queue.SetPoll(&MotionManager::PollAccelerometer, this, m_AccelerometerInterval);
}

void MotionManager::StopAccelerometerUpdates()
{
    if (m_AccelerometerQueue == nullptr)
        return;
    // Returns only when no poll is running, so the handler can be cleared below. For the same
    // reason this must not be called from the handler itself.
    m_AccelerometerQueue->SetPoll(nullptr, nullptr, 0.0);
    m_AccelerometerQueue = nullptr;
    m_AccelerometerHandler = nullptr;
}

void MotionManager::SetAccelerometerUpdateInterval(double seconds)
{
    // Kept even when no updates run, and used by the next start.
    m_AccelerometerInterval = seconds;
    if (m_AccelerometerQueue)
        m_AccelerometerQueue->SetPollInterval(seconds);
}

// On the sample queue's thread. The handler is fixed while the poll is installed.
void MotionManager::PollAccelerometer(void* self)
{
    MotionManager* manager = static_cast<MotionManager*>(self);
    AccelerometerSample sample;
    // Empties the hardware in one poll: three queued samples give three handler calls, in order.
    while (GetMotionHardware().TakeAccelerometerSample(sample))
        manager->m_AccelerometerHandler(sample);
}

bool MotionManager::GetGyroData(MotionVector& rate) const
{
    // While the gyro is inactive the hardware is not asked at all, and rate keeps its old value.
    return m_GyroActive && GetMotionHardware().ReadGyro(rate);
}

bool MotionManager::GetDeviceMotion(DeviceMotionSample& motion) const
{
    return m_DeviceMotionActive && GetMotionHardware().ReadDeviceMotion(motion);
}
