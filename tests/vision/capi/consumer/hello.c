/* A program outside the project, built against the installed engine with pkg-config. */
#include <stdio.h>
#include <stdlib.h>

#include <vistel/vistel_c.h>

int main(void)
{
    int status = vistel_start(160, 120);
    int i;
    for (i = 0; i < 10 && vistel_waitFrame(20000) == 1; ++i) vistel_update();
    printf("version %s\n", vistel_version());
    printf("new frames %lld\n", vistel_frameNumber());
    printf("start %d\n", status);
    printf("globCount %d\n", vistel_globCount());
    vistel_stop();
    printf("after stop \"%s\"\n", vistel_version());
    return 0;
}
