// The player tests run frames against the test-support recording device; its library is linked
// only by the graphics tests, so this binary compiles the device's source itself.
#include "TestSupport/GfxDevice/RecordingGfxDevice.cpp"
