/*
 * Hands the command line to the application and returns its exit code.
 */
#include "cmd/tarn/app.h"

int main(int argc, char** argv) { return tarn::app::Main(argc, argv); }
