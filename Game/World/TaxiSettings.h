// The driving table of the master data seen by its roles: 36 values in a fixed order. Every
// reader asks anew at each use, so a reload of the master data takes effect at once.
#pragma once

#include "Game/Common/Singleton.h"
#include "Game/MasterData/MasterDataManager.h"

namespace Game
{
struct TaxiSettings
{
    static float Value(int32_t order) // 1-based, as the table is laid out
    {
        return Singleton<MasterDataManager>::GetInstance()->GetData()->GetDrivingSettings()->Get(order - 1);
    }
    static float WaitTimeMin() { return Value(1); }
    static float WaitTimeMax() { return Value(2); }
    static float TargetWaitTime() { return Value(3); }
    static float LaunchChance() { return Value(4); }
    static float DistrictShowChance() { return Value(5); }
    static float MaxSpeed() { return Value(9); }
    static float Acceleration() { return Value(10); }
    static float ArrivalRadius() { return Value(11); }
    static float StopDistance() { return Value(12); }
    static float BrakeMinDistance() { return Value(13); }
    static float BrakeMinSpeed() { return Value(14); }
    static float CornerRadius() { return Value(15); }
    static float TurnDragFactor() { return Value(16); }
    static float TurnDragFalloff() { return Value(17); }
    static float LateralGrip() { return Value(18); }
    static float TurnRate() { return Value(19); }
    static float MinTurnSpeed() { return Value(20); }
    static float ReverseSpeedLimit() { return Value(21); }
    static float ReverseAngle() { return Value(22); }
    static float LeanFactor() { return Value(23); }
    static float LeanSmoothing() { return Value(24); }
    static float LeanMinSpeed() { return Value(25); }
    static float TripMaxSpeed() { return Value(26); }
    static float TripAcceleration() { return Value(27); }
    static float CornerTriggerChance() { return Value(28); }
    static float LandingSpeed() { return Value(29); }
    static float BoostMaxSpeed() { return Value(30); }
    static float BoostAcceleration() { return Value(31); }
    static float SlowMaxSpeed() { return Value(32); }
    static float SlowAcceleration() { return Value(33); }
    static float SlowDuration() { return Value(34); }
    static float StuckDistance() { return Value(35); }
    static float StuckTime() { return Value(36); }
};
} // namespace Game
