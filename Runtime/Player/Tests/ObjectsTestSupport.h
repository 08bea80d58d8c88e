// Shared helpers of the object-services tests (Objects*, Director*, Geometry* files): captured
// error lines and the class registry with the player's object classes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Objects/GameObject.h"

namespace objects_test
{
// Collects every logged message while alive; the log state is reset on destruction.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string>& Messages() const;
    bool Contains(const std::string& text) const;
    size_t Count() const { return Messages().size(); }
    void Clear();
};

// Builds the class registry once per process: the object model, physics, audio, scripting and
// director classes, plus stand-ins for the renderer, camera and text classes that live in modules
// the player does not link.
void EnsureClassRegistry();

// A component whose deactivation runs a test's function.
class HookedComponent : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(HookedComponent, Component, 325)
public:
    explicit HookedComponent(MemLabelId label) : Component(label) {}
    void Deactivate(int operation) override;
    template<class TransferFunction> void Transfer(TransferFunction& t) { Super::Transfer(t); }
    static void (*onDeactivate)(HookedComponent*);
    // Receives "OnDidModifyAvatar" (registered when this support builds the registry).
    static void (*onMessage)(HookedComponent*);
    static void InitializeClass();
};
}
