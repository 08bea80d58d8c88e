// Internal calls of ZavelEngine.RectTransform (the start-up list registers them).
#pragma once

void RegisterRectTransformInternalCalls();
