/*
 * Checks which observers a post reaches, in what order, and how removal works. Handlers append to
 * a string or add to a counter, so one comparison covers both the choice of observers and their
 * order.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>

TEST(NotificationCenter, PostsReachMatchingObserversInRegistrationOrder)
{
    NotificationCenter center;
    std::string seen;
    int sender = 0, other = 0, info = 7;
    // Only the addresses matter: they identify the observers.
    const int a = 0, b = 0, c = 0;
    center.AddObserver(&a, "n", [&](const Notification& n) { seen += "a" + std::to_string(*static_cast<const int*>(n.userInfo)); });
    center.AddObserver(&b, "n", [&](const Notification&) { seen += "b"; }, &sender); // only posts by `sender`
    center.AddObserver(&c, "m", [&](const Notification& n) { seen += "c" + n.name; });
    // This post gives "a7b", the next one "a7" because b listens to `sender` only, and the last
    // one "cm".
    center.Post("n", &sender, &info);
    center.Post("n", &other, &info);
    center.Post("m");
    EXPECT_EQ(seen, "a7ba7cm");
    EXPECT_EQ(center.GetObserverCount("n"), 2u);
    EXPECT_TRUE(center.IsObserving(&b, "n"));

    // Removal by name keeps the observer's other registrations; plain removal takes them all.
    center.AddObserver(&a, "m", [&](const Notification&) { seen += "A"; });
    center.RemoveObserver(&a, "n");
    seen.clear();
    center.Post("n", &sender, &info);
    center.Post("m");
    EXPECT_EQ(seen, "bcmA");
    // Only b's registration for "n" is left after this, and Reset then removes it.
    center.RemoveObserver(&a);
    EXPECT_FALSE(center.IsObserving(&a, "m"));
    center.Reset();
    EXPECT_EQ(center.GetObserverCount("n"), 0u);
}

TEST(NotificationCenter, HandlersMayChangeTheRegistrationsWhileAPostRuns)
{
    NotificationCenter center;
    int calls = 0;
    const int self = 0, late = 0;
    // The handler goes on using its captures after removing its own registration, so the center
    // has to keep a running handler alive until it returns.
    center.AddObserver(&self, "n", [&](const Notification&) {
        ++calls;
        center.RemoveObserver(&self);
        center.AddObserver(&late, "n", [&](const Notification&) { calls += 10; });
    });
    center.Post("n");
    EXPECT_EQ(calls, 1); // the new observer hears the next post, not this one
    // Only the late observer is left, so 1 becomes 11.
    center.Post("n");
    EXPECT_EQ(calls, 11);
}
