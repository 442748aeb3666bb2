/*
 * Hands the command line to the runtime and returns its result.
 */
#include "core/startup.h"

int main(int argc, char** argv) { return zuk::run::runtime_entry(argc, argv); }
