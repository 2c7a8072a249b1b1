// A C++ program outside the project, built against the installed engine with find_package.
#include <cstdio>

#include <vistel/vistel.h>
#include <vistel/vistel_c.h>

int main()
{
    Vistel engine;
    int status = engine.start(160, 120);
    engine.findGlobs(0);
    engine.adaptivity(5.0f);
    for (int i = 0; i < 10 && engine.waitFrame(20000) == 1; ++i) engine.update();
    std::printf("version %s\n", engine.version());
    std::printf("new frames %lld\n", engine.frameNumber());
    std::printf("start %d\n", status);
    std::printf("size %dx%d\n", engine.width(), engine.height());
    engine.stop();
    std::printf("c version \"%s\"\n", vistel_version());
    return 0;
}
