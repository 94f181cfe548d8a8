/*
 * Builds the application object and returns InitInstance's result as the exit code.
 */
#include "window/CPlovermistApp.h"

int main(int argc, char** argv) {
    plovermist::CPlovermistApp app;
    return app.InitInstance(argc, argv);
}
