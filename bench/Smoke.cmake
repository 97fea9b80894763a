# Runs one benchmark with its shortest settings: it passes when it ends well
# and prints its figures (the regular expression EXPECT). No timing counts.
#   cmake -DPROGRAM=... -DARGS="1 2" -DEXPECT=... -P Smoke.cmake
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGS} ended with ${rc}")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "${PROGRAM} ${ARGS} printed no figures (nothing matched ${EXPECT})")
endif()
