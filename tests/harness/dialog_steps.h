// The settings dialog as the tests meet it: found on the screen by its title, its preview
// read from the screen, and steps a test takes while settings() waits in the dialog's
// modal loop, run in turn by a timer of that loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xsession.h"

namespace dialog_steps {

//------------------------------------------------------------------------------------------
// The dialog on the screen
//------------------------------------------------------------------------------------------
extern const char* const kTitle; // "Camera settings"
xsession::Window dialogWindow(); // the dialog while it is on the screen, else 0
double previewMean(
    xsession::Window dialog); // mean brightness of its preview's middle, -1: off screen

//------------------------------------------------------------------------------------------
// Steps
//------------------------------------------------------------------------------------------
// A step returns true once done, and says in *seen what it sees.
struct Step {
    std::string awaited;
    std::function<bool(std::string* seen)> run;
};

// Calls openDialog, which returns when the dialog closes, while a timer of the dialog's modal
// loop takes the steps in turn, each until it is done. A dialog still open after patienceMs
// is cancelled. Fails the test, naming the step and what it last saw, when the dialog closed
// before the last step was done. Returns true when the dialog was cancelled at the deadline.
bool run(const std::vector<Step>& steps, const std::function<void()>& openDialog,
    int patienceMs = xsession::kPatienceMs);

} // namespace dialog_steps
