/*
 * Schedules repeated calls of an action on a monotonic clock: a link belongs to one application at
 * a time, whose run loop asks IsDue and then calls Fire, and it unregisters itself on destruction.
 */
#include "Platform/UIKit/DisplayLink.h"

#include <chrono>

#include "Platform/UIKit/UIApplication.h"

double MonotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

DisplayLink::DisplayLink(std::function<void()> action) : m_Action(std::move(action)) {}

DisplayLink::~DisplayLink() { Invalidate(); }

void DisplayLink::AddToRunLoop(UIApplication& application)
{
    if (m_Application == &application)
        return;
    Invalidate();
    m_Application = &application;
    application.AddDisplayLink(this);
}

void DisplayLink::Invalidate()
{
    if (m_Application != nullptr)
        m_Application->RemoveDisplayLink(this);
    m_Application = nullptr;
}

bool DisplayLink::IsDue(double now) const { return m_Unthrottled || m_NextFire < 0.0 || now >= m_NextFire; }

// With a period of 0.1 and a call due at 1.0, firing at 1.04 makes the next due at 1.1, but firing
// at 1.25 makes it 1.35.
void DisplayLink::Fire(double now)
{
    const double period = GetPeriod();
    // Keep to the refresh grid; a late frame does not make the next ones fire in a burst.
    if (m_NextFire < 0.0 || now - m_NextFire > period)
        m_NextFire = now + period;
    else
        m_NextFire += period;
    if (m_Paused)
        return;
    m_Timestamp = now;
    ++m_Fired;
    if (m_Action)
        m_Action();
}
