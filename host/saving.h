// What the host saves of a sketch's frames: a PNG of the window (F12), a WebM recording
// (Shift-F12) and a vector file of one frame (Ctrl-P). Every saved file prints one line with
// its path on standard output; a failure prints one line on standard error. Files go to
// save_files.h's folder, named by program and time.
//
// Needs the host's GL context; runs on the host's thread only.
#pragma once

#include <string>

namespace saving {

//------------------------------------------------------------------------------------------
// Requests (from the host keys)
//------------------------------------------------------------------------------------------
void setProgram(const std::string& name);      // the name files start with
void setRecordingRate(double framesPerSecond); // of the recordings to come; 30 by default
void requestScreenshot();                      // the next frame shown goes to a PNG
void toggleRecording();                        // recording starts with the next frame, or ends now
void requestVectorExport();                    // the next frame goes to a PDF or SVG file

//------------------------------------------------------------------------------------------
// Frame hooks (from the host's frame)
//------------------------------------------------------------------------------------------
// Before the frame is drawn: starts the vector file when one was asked for. Such a frame is
// only recorded (GL's feedback mode draws no pixels); endFrame then says not to show it.
void beginFrame(int width, int height);
// After the sketch has drawn, before the swap: writes the PNG or the recording's frame from
// the back buffer, or completes the vector file. True when the frame is to be shown.
bool endFrame(int width, int height);
// Ends a running recording so that its file is complete; for the host's exits.
void finishAll();

//------------------------------------------------------------------------------------------
// Settings
//------------------------------------------------------------------------------------------
// "pdf" or "svg" from VISTEL_VECTOR_FORMAT (unset or empty: "pdf"); empty for other values.
std::string vectorFormat(const char* variable);

} // namespace saving
