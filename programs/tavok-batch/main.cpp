// tavok-batch's entry point; run.h says what it does.

#include "engine/settings.h"
#include "run.h"

int main(int argc, char** argv) { return tavok::batch::run(argc, argv, tavok::Settings().pieceSize); }
