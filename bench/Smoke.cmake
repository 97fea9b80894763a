# Runs one benchmark with its shortest settings: it passes when it ends with 0
# (the benchmark's own checks, CHECKS, held) and prints its figure (the
# regular expression EXPECT) with no figure that is not a number. No timing
# counts.
#   cmake -DPROGRAM=... -DARGS="1 2" -DEXPECT=... -DCHECKS=... -P Smoke.cmake
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGS} ended with ${rc}: one of its checks failed (${CHECKS})")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "${PROGRAM} ${ARGS} printed no figure (nothing matched ${EXPECT})")
endif()
if(out MATCHES "[^a-z](nan|inf)[^a-z]")
  message(FATAL_ERROR "${PROGRAM} ${ARGS} printed a figure that is not a number (${CMAKE_MATCH_0})")
endif()
