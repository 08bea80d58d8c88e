// High-quality image resizing with format conversion (blit mode 3): both images are brought to
// a common resizable format, resampled with the Mitchell filter on a shrinking axis and the
// cubic B-spline otherwise, edges clamped.
#pragma once

#include "Runtime/Images/ImageBlitter.h"

namespace Images
{
// The resizable format both images can meet in, or 0 when there is none.
int CommonResizeFormat(int sourceFormat, int destinationFormat);
// False (destination untouched, an error reported) for empty views or formats without a
// common resizable format.
bool ResizeImage(const ImageRef& source, const ImageRef& destination, bool sRGB = false);
} // namespace Images
