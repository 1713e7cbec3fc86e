// The program tests run against the Windows programs under Wine: the
// shared case tables and the faults Wine can produce for real. Tests that
// need a POSIX fault (resource limits, another user, a terminal, signals,
// links) are left to the POSIX run.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  GTEST_FLAG_SET(filter,
                 "Plots/QuillanConverts.*:QuillanRun.*:Codes/QuillanStops.*:QuillanChecks.*:"
                 "QuillanNames.LookupIgnoresCaseAndCreatesTheFormedName:"
                 "QuillanNames.AnExistingOutputOfOtherCaseIsOverwrittenInPlace:"
                 "QuillanNames.DirectoriesOnThePathEitherSlash:QuillanNames.ALongArgumentKeepsItsFirst32Characters:"
                 "QuillanNames.OnlyLettersAToZAreUpperCased:QuillanHost.ADirectoryInPlaceOfAFileStopsWith5:"
                 "Rasters/MervaneImage.*:Mervane.*:Codes/MervaneStops.*:Limits/MervaneGeometry.*:"
                 "Files/PenFile.*:PenFileLookup.NoFileKeepsTheDefaults:PenFileLookup.FoundWhateverItsCase:"
                 "PenFileLookup.NegativeWidthIsWrittenUnchanged:ReadOnlyOutput.*:WindowsPrograms.*:"
                 "HelpAndVersion.PrintOnePageAndTouchNothing:HelpAndVersion.AnythingElseIsAName:"
                 "-Mervane.AFileSizeLimitOrAFullDeviceStopsWith101");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
