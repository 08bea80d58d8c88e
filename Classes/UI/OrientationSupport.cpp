/*
 * Reads a controller's orientation, taking portrait when there is no controller, and reduces the
 * device profile to an idiom code.
 */
#include "Classes/UI/OrientationSupport.h"

#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/UIViews.h"

int ViewControllerOrientation(const UIViewController* controller)
{
    int o = controller != nullptr ? controller->GetInterfaceOrientation() : kUIInterfaceOrientationPortrait;
    return o > 4 ? 1 : o;
}

int GetUserInterfaceIdiom() { return GetDeviceProfile().isTablet ? 1 : 0; }
