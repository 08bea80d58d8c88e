// What the 3D physics reads of the player's time manager: the fixed step, the current and fixed
// times and the frame delta. The player installs its time manager here; until then the physics
// uses a fixed 50 Hz step with frame time equal to fixed time.
#pragma once

struct PhysicsTimeSource
{
    virtual ~PhysicsTimeSource() = default;
    virtual float GetFixedDeltaTime() const = 0;
    virtual double GetCurTime() const = 0;   // current frame time
    virtual double GetFixedTime() const = 0; // time of the last fixed step
    virtual float GetDeltaTime() const = 0;
    virtual float GetInvDeltaTime() const = 0;
};

// Null restores the default source.
void SetPhysicsTimeSource(PhysicsTimeSource* source);
PhysicsTimeSource& GetPhysicsTime();

// The five player-loop hooks the physics fills at start-up (InitializePhysics): A each fixed
// step after the scripts' fixed update, B once after the fixed-step loop, C nothing, D late in
// the frame, E before the first fixed step of a frame.
struct PhysicsPlayerLoopHooks
{
    void (*fixedUpdate)() = nullptr;             // A
    void (*interpolate)() = nullptr;             // B
    void (*none)() = nullptr;                    // C
    void (*updateCloth)() = nullptr;             // D
    void (*resetInterpolatedTransforms)() = nullptr; // E
};
PhysicsPlayerLoopHooks& GetPhysicsPlayerLoopHooks();
