// Stands in for the platform's default notification centre: observers register for a name
// (optionally only for one posting object) and every post calls them in registration order.
// The shell posts its life-cycle, view-controller and plug-in notifications here. Posting and
// registering take a lock, but handlers run on the posting thread without it, so a handler may
// add or remove observers (its removal takes effect from the next post).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct Notification
{
    std::string name;
    const void* object = nullptr;   // the poster, as the poster documents it
    const void* userInfo = nullptr; // the payload, as each notification name documents it
};

class NotificationCenter
{
public:
    typedef std::function<void(const Notification&)> Handler;

    // The process-wide centre.
    static NotificationCenter& Default();

    // `observer` only identifies the registration for removal. A non-null `object` limits the
    // registration to posts by that object.
    void AddObserver(const void* observer, const std::string& name, Handler handler, const void* object = nullptr);
    // Removes every registration of the observer, or only those for `name`.
    void RemoveObserver(const void* observer);
    void RemoveObserver(const void* observer, const std::string& name);
    void Post(const std::string& name, const void* object = nullptr, const void* userInfo = nullptr);

    size_t GetObserverCount(const std::string& name) const;
    bool IsObserving(const void* observer, const std::string& name) const;
    // Tests: drop every registration.
    void Reset();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    struct Impl;
    Impl* m_Impl;
};
