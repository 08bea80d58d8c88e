// Every component of the taxi world at once. Their fields refer to each other; a file that uses
// one includes this so that every referenced class is complete where its fields are described.
#pragma once

#include "Game/World/CabFleet.h"
#include "Game/World/DispatchStand.h"
#include "Game/World/KindOnePassengerPin.h"
#include "Game/World/PassengerPin.h"
#include "Game/World/PassengerSpawner.h"
#include "Game/World/QueuedDestination.h"
#include "Game/World/TaxiCab.h"
#include "Game/World/TaxiController.h"
#include "Game/World/TaxiSide.h"
#include "Game/World/TrafficCar.h"
#include "Game/World/TrafficDriver.h"
#include "Game/World/WorldEffects.h"
#include "Game/World/WorldPanels.h"
#include "Game/World/WorldDirector.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Navigation/Navigation.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
