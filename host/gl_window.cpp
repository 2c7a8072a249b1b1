#include "gl_window.h"
#include "glstate.h"

#include <GL/freeglut.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <thread>

namespace glwindow {

namespace {
int window = 0;

// Mesa unloads its driver at exit before LeakSanitizer looks, and the driver's one-time
// allocations would then come from an unknown module that no suppression can name. Pinned,
// they keep the driver's name.
void keepDriverLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
                static_cast<std::vector<std::string>*>(data)->push_back(name);
            return 0;
        },
        &drivers);
    for (const std::string& d : drivers) dlopen(d.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void ignoreReshape(int, int) {}
void ignoreDisplay() {}
} // namespace

bool open(int width, int height)
{
    if (!std::getenv("DISPLAY")) return false;
    if (window == 0) {
        int argc = 1;
        char name[] = "gl-window";
        char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_DEPTH);
        glutInitWindowSize(width, height);
        glutInitWindowPosition(0, 0);
        window = glutCreateWindow(" ");
        glutDisplayFunc(ignoreDisplay);
        glutReshapeFunc(ignoreReshape);
        setFixedGlState();
        keepDriverLoaded();
    } else {
        glutReshapeWindow(width, height);
    }
    // Wait until the server has the new size (30 s at most: a loaded machine is slow), then
    // let a swap pick up the new buffers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        pump();
        if (glutGet(GLUT_WINDOW_WIDTH) == width && glutGet(GLUT_WINDOW_HEIGHT) == height) break;
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 2; ++i) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glutSwapBuffers();
        glFinish();
        pump();
    }
    setProjection(width, height);
    return glutGet(GLUT_WINDOW_WIDTH) == width && glutGet(GLUT_WINDOW_HEIGHT) == height;
}

void pump() { glutMainLoopEvent(); }

std::vector<unsigned char> readBack(int width, int height)
{
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

} // namespace glwindow
