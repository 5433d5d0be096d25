// vocaryx: the program.
#include "app/ProgramMain.h"

int main(int argc, char** argv) { return RunVocaryx(argc, argv); }
