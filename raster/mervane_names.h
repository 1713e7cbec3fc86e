// mervane's names: the program and its files' extensions; it gives no
// outcome of its own.
#pragma once

#include "shell/translator_names.h"

namespace raster {

inline constexpr shell::TranslatorNames kMervaneNames{
    .ProgramName = "mervane",
    .InputExt = ".PRP",
    .OutputExt = ".PCX",
    .OwnOutcomes = {},
};

}  // namespace raster
