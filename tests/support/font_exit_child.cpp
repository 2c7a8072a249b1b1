// Opens the font directory given as the argument, which has no kerning file: the open prints
// its message and ends the program with status 0, so the last lines never run.
#include "keep_gl_driver.h"
#include "text.h"

#include <GL/freeglut.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA);
    glutCreateWindow("font exit");
    keepGLDriverLoaded();
    BitmapFont font;
    font.open(argv[1], 2);
    std::printf("open returned\n");
    return 1;
}
