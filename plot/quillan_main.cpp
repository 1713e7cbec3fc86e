/*
 * Hands the command line to the shared translator, with the plot-to-GEM profile.
 */
#include "plot/plot_reader.h"

int main(int argc, char** argv) { shell::RunTranslation(plot::QuillanProfile, argc, argv); }
