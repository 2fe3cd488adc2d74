// The program: everything happens in runProgram, whose seams the pieces built elsewhere fill.
#include "app/shell/RunProgram.h"

int main(int argc, char** argv) { return tovik::app::runProgram(argc, argv); }
