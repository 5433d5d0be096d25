// vocaryx: the program, with its window where there is a display.
#include "app/ProgramMain.h"
#include "gui/DisplayHost.h"

int main(int argc, char** argv) { return RunVocaryx(argc, argv, MakeDisplayHost); }
