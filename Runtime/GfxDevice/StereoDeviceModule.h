// The optional display-device module: a display that drives stereo output and may pace frames
// itself. None is registered in this system; every client takes its no-module path when the
// getter returns null.
//
// Threads: registered and cleared on the main thread, before and after graphics run.
#pragma once

class IStereoDeviceModule
{
public:
    virtual ~IStereoDeviceModule() = default;
    // True when the display decides when a frame starts: the device client then does not wait
    // for the previous frame's present.
    virtual bool PacesFramesItself() const = 0;
};

IStereoDeviceModule* GetStereoDeviceModule();
// Null removes the module.
void SetStereoDeviceModule(IStereoDeviceModule* module);
