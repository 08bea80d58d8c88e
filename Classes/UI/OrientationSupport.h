// Orientation helpers of the view controllers and the splash: interface orientations to rotation
// transforms and back. Codes: 1 portrait, 2 upside down, 3 landscape left, 4 landscape right;
// the arithmetic lives in ViewOrientation, these are the names the shell's parts call it by.
#pragma once

#include "Classes/UI/ViewOrientation.h"

class UIViewController;

inline CGAffineTransform TransformForOrientation(int orientation) { return ViewOrientation::TransformFor(orientation); }
inline CGAffineTransform TransformBetweenOrientations(int from, int to) { return ViewOrientation::TransformBetween(from, to); }
inline int EngineToIosOrientation(int orientation) { return ViewOrientation::EngineToIos(orientation); }
inline int IosToEngineOrientation(int orientation) { return ViewOrientation::IosToEngine(orientation); }
inline int OrientationAfterTransform(int orientation, const CGAffineTransform& transform)
{
    return ViewOrientation::AfterTransform(orientation, transform);
}
// The controller's interface orientation; 1 when it is above 4.
int ViewControllerOrientation(const UIViewController* controller);
// The device's interface idiom: 0 phone, 1 pad.
int GetUserInterfaceIdiom();
