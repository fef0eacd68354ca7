// Camera access: finds the device's camera, creates the platform's capture filter for it,
// lists the capture formats the camera offers, selects the configured one and sets the zoom.
// Formats are named by their "%d x %d @ %d" text (width, height, frames per second).
//
// Threads: all of it runs on the user-interface thread, while no movie runs (GetCameraSettings)
// or while a movie's graph is being built (OpenCamera, GetCameraSettingsImpl).
#pragma once

#include "media/framework/Interfaces.h"

#include <string>
#include <vector>

constexpr size_t kCameraDriverNameChars = 260; // characters of a camera driver name buffer

// Fills name (kCameraDriverNameChars characters) with the device name of the first camera;
// every camera found is logged. E_POINTER for a null buffer, E_FAIL when there is no camera
// (the buffer is then left as it was).
HRESULT FindCameraDriver(wchar_t* name);

// Creates the capture filter and tells it the camera driver ("CAM*" when none was found). On
// success the caller owns one reference to *sourceFilter, even when the filter did not take
// its properties.
HRESULT OpenCamera(IBaseFilter** sourceFilter);

// Sets the camera's zoom to its minimum and lists its capture formats in the order it reports
// them, without repeats; the first capability whose text equals wanted becomes the capture
// pin's format. An empty list when the formats cannot be read.
std::vector<std::string> GetCameraSettingsImpl(ICaptureGraphBuilder2* capture, IBaseFilter* camera,
                                               const std::string& wanted);

// The camera's formats for the settings page, from a graph of its own that is discarded again.
std::vector<std::string> GetCameraSettings();

// Where GetCameraSettings keeps the graph it builds: a graph builder slot holding one reference
// while the list is made, null again afterwards. The slot is the running movie's graph builder,
// which is free while the settings page is open; until a movie record provides it, a slot of
// this module's own is used. Null puts that one back.
using GraphBuilderSlot = IGraphBuilder** (*)();
void SetCameraSettingsGraphSlot(GraphBuilderSlot slot);
