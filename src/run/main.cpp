// main.cpp -- one sensor executable; the dialect it speaks is compiled in.
#include "run/entry.h"

int main(int argc, char** argv) { return tolvimark::RunProcess(argc, argv, tolvimark::OutputDialect::TOLVIMARK_DIALECT); }
