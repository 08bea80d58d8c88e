// The shell's cameras for the engine's web-camera textures: every captured frame goes to the
// texture the capture is for (its user data), as a texture and as pixels. The cameras are the
// machine's V4L2 devices (named by their paths) and, when one is set, a movie file standing in for
// a camera (named by its file name, listed first). Main thread.
#pragma once

#include <string>

// Installs the frame callback and the engine's camera backend.
void ConnectWebCamToShell();
// A movie file that stands in for a camera ("" none).
void SetWebCamMovieFile(const std::string& path);
// The movie camera's name: the file name of its movie ("" without one).
std::string GetWebCamMovieCameraName();
