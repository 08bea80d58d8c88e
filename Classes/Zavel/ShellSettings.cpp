/*
 * Reads the engine's managers anew at each call and keeps no copy, so a changed setting shows the
 * next time the shell asks. A null manager gives a fixed default or the caller's own.
 */
#include "Classes/Zavel/ShellSettings.h"

#include <algorithm>

#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"

int GetBackgroundBehavior()
{
    const PlayerSettings* s = GetPlayerSettings();
    return s != nullptr ? s->iosAppInBackgroundBehavior : 0;
}

bool GetUseOSAutorotation()
{
    const PlayerSettings* s = GetPlayerSettings();
    return s != nullptr ? s->useOSAutorotation : true;
}

bool GetDisableDepthAndStencil()
{
    const PlayerSettings* s = GetPlayerSettings();
    return s != nullptr && s->disableDepthAndStencilBuffers;
}

bool GetSRGBRequested() { return GetActiveColorSpace() == 1; }

int GetDesiredMSAASampleCount(int defaultSamples)
{
    const QualitySettings* q = GetQualitySettings();
    const int samples = q != nullptr ? q->GetCurrent().antiAliasing : defaultSamples;
    // The clamp also covers the caller's default and only bounds the count: 8 becomes 4, while 3
    // stays 3.
    return std::clamp(samples, 0, 4);
}

int GetClampedTargetFrameRate()
{
    const int rate = GetTargetFrameRate();
    if (rate <= 0)
        return 30;
    return std::min(rate, 60);
}
