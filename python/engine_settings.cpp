// vistel.Engine's camera settings dialog.
#include <mutex>
#include <thread>

#include "binding.h"

namespace binding {

namespace {

// GTK works on one thread: the first that opened the dialog.
std::mutex dialogMutex;
// Shared by all engines of the process and guarded by dialogMutex; dialogThread means something
// only once this is true.
bool dialogOpened = false;
std::thread::id dialogThread;

void openSettings(EngineHandle& e)
{
    {
        std::lock_guard<std::mutex> lock(dialogMutex);
        if (!dialogOpened) {
            // The first caller is recorded before its dialog opens and is never cleared, so the
            // choice of thread lasts for the life of the process.
            dialogOpened = true;
            dialogThread = std::this_thread::get_id();
        } else if (dialogThread != std::this_thread::get_id()) {
            throw std::runtime_error("settings() shows a GTK dialog, and GTK works on one thread: "
                                     "call it from the thread that called it first");
        }
    }
    // dialogMutex is already free here. Held during the modal dialog, it would make a second
    // thread wait instead of getting its error.
    withEngineReleased(e, [](Vistel& v) { v.settings(); });
}

} // namespace

void bindEngineSettings(EngineClass& engine)
{
    engine.def("settings", openSettings,
        "Opens the modal camera settings dialog and stores the choice for the next start.\n"
        "Returns when the dialog is closed; does nothing without a display. Other Python\n"
        "threads run meanwhile. Call it from one thread only (GTK's rule).");
}

} // namespace binding
