#include "Platform/Foundation/NotificationCenter.h"

#include <memory>
#include <mutex>
#include <vector>

struct NotificationCenter::Impl
{
    struct Registration
    {
        const void* observer;
        std::string name;
        const void* object;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex lock;
    std::vector<Registration> registrations;
};

NotificationCenter::NotificationCenter() : m_Impl(new Impl) {}
NotificationCenter::~NotificationCenter() { delete m_Impl; }

NotificationCenter& NotificationCenter::Default()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::AddObserver(const void* observer, const std::string& name, Handler handler, const void* object)
{
    if (!handler)
        return;
    std::lock_guard<std::mutex> guard(m_Impl->lock);
    m_Impl->registrations.push_back({observer, name, object, std::make_shared<Handler>(std::move(handler))});
}

void NotificationCenter::RemoveObserver(const void* observer)
{
    std::lock_guard<std::mutex> guard(m_Impl->lock);
    std::erase_if(m_Impl->registrations, [&](const Impl::Registration& r) { return r.observer == observer; });
}

void NotificationCenter::RemoveObserver(const void* observer, const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_Impl->lock);
    std::erase_if(m_Impl->registrations,
                  [&](const Impl::Registration& r) { return r.observer == observer && r.name == name; });
}

void NotificationCenter::Post(const std::string& name, const void* object, const void* userInfo)
{
    // Handlers run outside the lock: they may register or unregister.
    std::vector<std::shared_ptr<Handler>> matching;
    {
        std::lock_guard<std::mutex> guard(m_Impl->lock);
        for (const Impl::Registration& r : m_Impl->registrations)
            if (r.name == name && (r.object == nullptr || r.object == object))
                matching.push_back(r.handler);
    }
    Notification n;
    n.name = name;
    n.object = object;
    n.userInfo = userInfo;
    for (const std::shared_ptr<Handler>& h : matching)
        (*h)(n);
}

size_t NotificationCenter::GetObserverCount(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_Impl->lock);
    size_t count = 0;
    for (const Impl::Registration& r : m_Impl->registrations)
        count += r.name == name;
    return count;
}

bool NotificationCenter::IsObserving(const void* observer, const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_Impl->lock);
    for (const Impl::Registration& r : m_Impl->registrations)
        if (r.observer == observer && r.name == name)
            return true;
    return false;
}

void NotificationCenter::Reset()
{
    std::lock_guard<std::mutex> guard(m_Impl->lock);
    m_Impl->registrations.clear();
}
