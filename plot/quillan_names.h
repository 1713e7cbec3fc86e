// quillan's names: the program, its files' extensions, and the outcome
// only it gives, a malformed pen width file.
#pragma once

#include <array>

#include "shell/translator_names.h"

namespace plot {

inline constexpr std::int16_t kPenFileError = 106;

inline constexpr std::array<shell::Outcome, 1> kQuillanOwnOutcomes{{
    {kPenFileError, "Illegal Characters in QUILLAN.PEN?", "a pen width that is not a number"},
}};

inline constexpr shell::TranslatorNames kQuillanNames{
    .ProgramName = "quillan",
    .InputExt = ".PLT",
    .OutputExt = ".GEM",
    .OwnOutcomes = kQuillanOwnOutcomes,
};

}  // namespace plot
