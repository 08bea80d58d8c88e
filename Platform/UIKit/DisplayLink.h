// A frame timer synchronised with the screen's refresh: it calls its action on the main run loop
// every `frameInterval` refreshes. Unthrottled, it fires on every pass of the loop, as fast as
// frames complete (headless and fixed-time runs). Main thread only.
#pragma once

#include <cstdint>
#include <functional>

class UIApplication;

class DisplayLink
{
public:
    explicit DisplayLink(std::function<void()> action);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Refreshes between calls; values below 1 count as 1.
    void SetFrameInterval(int interval) { m_FrameInterval = interval < 1 ? 1 : interval; }
    int GetFrameInterval() const { return m_FrameInterval; }
    // A paused link keeps its schedule but does not call its action.
    void SetPaused(bool paused) { m_Paused = paused; }
    bool IsPaused() const { return m_Paused; }
    // The screen's refresh rate in hertz (from the device's screen; 60 by default).
    void SetRefreshRate(int hertz) { m_RefreshRate = hertz < 1 ? 60 : hertz; }
    void SetUnthrottled(bool unthrottled) { m_Unthrottled = unthrottled; }
    bool IsUnthrottled() const { return m_Unthrottled; }

    void AddToRunLoop(UIApplication& application);
    // Leaves the run loop for good.
    void Invalidate();

    // Seconds between calls.
    double GetPeriod() const { return (double)m_FrameInterval / (double)m_RefreshRate; }
    // The run loop's side: whether the link is due at `now` (monotonic seconds), and firing it.
    bool IsDue(double now) const;
    double GetNextFireTime() const { return m_NextFire; }
    void Fire(double now);
    // Calls of the action so far, and the time of the last.
    uint64_t GetFireCount() const { return m_Fired; }
    double GetTimestamp() const { return m_Timestamp; }

private:
    std::function<void()> m_Action;
    UIApplication* m_Application = nullptr;
    int m_FrameInterval = 1;
    int m_RefreshRate = 60;
    bool m_Paused = false;
    bool m_Unthrottled = false;
    double m_NextFire = -1.0; // -1: at the first look
    double m_Timestamp = 0.0;
    uint64_t m_Fired = 0;
};

// Monotonic seconds since an arbitrary start.
double MonotonicSeconds();
