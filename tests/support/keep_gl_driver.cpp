/*
 * Pins the loaded GL driver: the module walk collects the matching paths, then each one is opened
 * again by its path.
 */
#include "keep_gl_driver.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

void keepGLDriverLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium"))) {
                static_cast<std::vector<std::string>*>(data)->push_back(name);
            }
            return 0;
        },
        &drivers);
    // RTLD_NOLOAD brings in nothing new, and RTLD_NODELETE keeps the module mapped even after a
    // dlclose.
    for (const std::string& d : drivers) dlopen(d.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
