/*
 * Runs the same shared translator on the raster-print-to-PCX profile instead.
 */
#include "raster/print_reader.h"

int main(int argc, char** argv) { shell::RunTranslation(raster::MervaneProfile, argc, argv); }
