#include "app/Launcher.h"

int main(int argc, char *argv[])
{
    return tunebox::runApplication(argc, argv);
}
