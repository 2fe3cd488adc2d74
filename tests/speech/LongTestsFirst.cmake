# Included by ctest after the speech tests are listed. A clean build directory has no record of
# how long each test took, so ctest would start these whole-model checks in the order they are
# listed, some near the end, and a run on every core would wait minutes for its last one. A
# cost starts them first. The figures are seconds under the sanitizers; only their order counts.
# A name ctest did not list (a prefix a run leaves out) is passed over.
set(long_tests
  WhisperAccuracyTest.OutlierChannelsKeepTheDefaultProductsCloseToFloat32 260
  WhisperAccuracyTest.StandardQuantisedModelsKeepTheDefaultAsCloseAsBf16 230
  WhisperLoadTest.AStopEndsTheLoadWhereItIsAsked 150
  WhisperRuntimeTest.EachCallReportsItsPeakAndGivesItsMemoryBack 90
  WhisperRuntimeTest.BudgetWindowsAreNumberedAndTheLanguageIsDetectedOnTheFirstWindow 50
  WhisperLoadTest.TheWeightsHeaderIsComparedAsItIsRead 45
  WhisperAccuracyTest.WithoutOutliersTheDefaultProductsStayClose 30
  WhisperDecoderVariants.AnEndlessChainHitsTheBudgetAndADoubtfulOneIsUnsure 30)
while(long_tests)
  list(POP_FRONT long_tests name cost)
  foreach(prefix "" "avx2:")
    set_tests_properties("${prefix}${name}" PROPERTIES COST ${cost})
  endforeach()
endwhile()
