// Camera settings dialog. (being written)
#include "capture.h"
namespace capture {
Status settingsDialog(Grabber*, VideoChannel*) { return kOk; }
}
