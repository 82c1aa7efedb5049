// tavok-join's entry point; run.h says what it does.

#include "run.h"

int main(int argc, char** argv) { return tavok::joinprogram::run(argc, argv); }
