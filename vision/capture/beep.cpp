// System beep. (being written)
#include "capture.h"
namespace capture {
void beep() {}
}
