# Read by CTest before the tests run (a TEST_INCLUDE_FILES of tests/): tests
# that CTest runs alone, with nothing else beside them. The monitor stall
# test paces a monitor that stops reading and reads again against a pass of
# 1.5 million packets: on a machine loaded by thirty other test processes
# (the sanitizer suite) the monitor may not take the rest of a packet within
# the link's grace at the close, and its capture then ends in a cut packet.
if(DEFINED e2e_fault_monitor_test_TESTS)
  set_tests_properties(MonitorFault.StallsThenReadsAgain PROPERTIES RUN_SERIAL TRUE)
endif()
# The two-runs-at-once test needs its two runs to overlap: under that load a
# run may end before the other opens its run log of the same name, and the
# later one then appends to it as runs one after another do.
if(DEFINED e2e_fault_trust_test_TESTS)
  set_tests_properties(TwoRunsAtOnce.EachRunFilesAllItsPacketsInFilesOfItsOwn PROPERTIES RUN_SERIAL TRUE)
endif()
