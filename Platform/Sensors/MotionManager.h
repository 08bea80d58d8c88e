// Stand-in for the phone's motion framework: a motion manager over the device's sensors and the
// operation queue its accelerometer samples arrive on. The hardware behind it is SDL2's sensors
// where the machine has any (most Linux machines have none), or a scripted source that a test or
// a tool feeds.
//
// Threads: the manager is created, started, stopped and read on the main thread. Accelerometer
// handlers run on the sample queue's own thread. Scripted hardware may be fed from any thread.
#pragma once

#include <cstdint>
#include <memory>

struct MotionVector
{
    double x = 0.0, y = 0.0, z = 0.0;
};

struct MotionAttitude
{
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
};

// Rates in radians per second, accelerations in multiples of g.
struct DeviceMotionSample
{
    MotionVector rotationRate;
    MotionVector gravity;
    MotionVector userAcceleration;
    MotionAttitude attitude;
};

struct AccelerometerSample
{
    MotionVector acceleration; // g
    double timestamp = 0.0;    // seconds
};

// What the device offers. Readers return false while there is nothing to read.
class MotionHardware
{
public:
    virtual ~MotionHardware() = default;
    virtual bool HasAccelerometer() const = 0;
    virtual bool HasGyro() const = 0;
    virtual bool HasDeviceMotion() const = 0;
    // The latest rotation rate.
    virtual bool ReadGyro(MotionVector& rate) = 0;
    virtual bool ReadDeviceMotion(DeviceMotionSample& motion) = 0;
    // The next accelerometer sample not yet taken (each is given once).
    virtual bool TakeAccelerometerSample(AccelerometerSample& sample) = 0;
};

// A source fed by hand: every sensor it is told to have, with the values last given.
class ScriptedMotionHardware : public MotionHardware
{
public:
    ScriptedMotionHardware(bool accelerometer, bool gyro, bool deviceMotion);
    ~ScriptedMotionHardware() override;

    bool HasAccelerometer() const override { return m_Accelerometer; }
    bool HasGyro() const override { return m_Gyro; }
    bool HasDeviceMotion() const override { return m_DeviceMotion; }
    bool ReadGyro(MotionVector& rate) override;
    bool ReadDeviceMotion(DeviceMotionSample& motion) override;
    bool TakeAccelerometerSample(AccelerometerSample& sample) override;

    void SetGyro(const MotionVector& rate);
    void SetDeviceMotion(const DeviceMotionSample& motion);
    // Queued until the manager's sample queue takes it (at most 64 wait; older ones drop).
    void PushAccelerometerSample(const AccelerometerSample& sample);

private:
    struct Samples;
    bool m_Accelerometer, m_Gyro, m_DeviceMotion;
    std::unique_ptr<Samples> m_Samples;
};

// The hardware managers are made over. By default SDL2's sensors, opened on first use.
MotionHardware& GetMotionHardware();
// Replaces the hardware (null goes back to SDL2's). Only while no manager exists.
void SetMotionHardware(std::unique_ptr<MotionHardware> hardware);

// An operation queue with one worker thread; the accelerometer's samples are handed over on it.
class SampleQueue
{
public:
    SampleQueue();
    ~SampleQueue();
    SampleQueue(const SampleQueue&) = delete;
    SampleQueue& operator=(const SampleQueue&) = delete;

    // Runs `poll` on the worker about every `interval()` seconds until cleared (null poll).
    void SetPoll(void (*poll)(void* userData), void* userData, double interval);
    void SetPollInterval(double seconds);
    // Runs one poll now and waits for it (tests and shutdown use it).
    void Flush();

private:
    struct Worker;
    std::unique_ptr<Worker> m_Worker;
};

// Stand-in for the platform's motion manager.
class MotionManager
{
public:
    typedef void (*AccelerometerHandler)(const AccelerometerSample& sample);

    MotionManager();
    ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    bool IsAccelerometerAvailable() const;
    bool IsGyroAvailable() const;
    bool IsDeviceMotionAvailable() const;

    void StartGyroUpdates() { m_GyroActive = true; }
    void StopGyroUpdates() { m_GyroActive = false; }
    bool IsGyroActive() const { return m_GyroActive; }
    void SetGyroUpdateInterval(double seconds) { m_GyroInterval = seconds; }
    double GetGyroUpdateInterval() const { return m_GyroInterval; }

    void StartDeviceMotionUpdates() { m_DeviceMotionActive = true; }
    void StopDeviceMotionUpdates() { m_DeviceMotionActive = false; }
    bool IsDeviceMotionActive() const { return m_DeviceMotionActive; }
    void SetDeviceMotionUpdateInterval(double seconds) { m_DeviceMotionInterval = seconds; }
    double GetDeviceMotionUpdateInterval() const { return m_DeviceMotionInterval; }

    // Samples go to `handler` on `queue`'s thread until stopped. The queue must outlive the
    // updates.
    void StartAccelerometerUpdates(SampleQueue& queue, AccelerometerHandler handler);
    void StopAccelerometerUpdates();
    bool IsAccelerometerActive() const { return m_AccelerometerQueue != nullptr; }
    void SetAccelerometerUpdateInterval(double seconds);
    double GetAccelerometerUpdateInterval() const { return m_AccelerometerInterval; }

    // The latest readings; false when the updates are off or nothing was measured yet.
    bool GetGyroData(MotionVector& rate) const;
    bool GetDeviceMotion(DeviceMotionSample& motion) const;

private:
    static void PollAccelerometer(void* self);

    bool m_GyroActive = false;
    bool m_DeviceMotionActive = false;
    double m_GyroInterval = 0.0;
    double m_DeviceMotionInterval = 0.0;
    double m_AccelerometerInterval = 0.0;
    SampleQueue* m_AccelerometerQueue = nullptr;
    AccelerometerHandler m_AccelerometerHandler = nullptr;
};
