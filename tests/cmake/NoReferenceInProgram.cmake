# Checks that a program carries no code of the reference engine: no symbol of the namespace
# kelo::reference in its symbol table. The engine the program runs must be listed, so that a
# stripped program, or an nm that lists nothing, fails instead of passing for want of symbols.
#   cmake -DNM=<nm> -DPROGRAM=<program> -P NoReferenceInProgram.cmake
execute_process(COMMAND "${NM}" -C "${PROGRAM}" RESULT_VARIABLE result OUTPUT_VARIABLE symbols ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} -C ${PROGRAM} failed (${result}): ${errors}")
endif()
if(NOT symbols MATCHES "kelo::MotionEngine::StepScene")
  message(FATAL_ERROR "${PROGRAM} lists no symbol of MotionEngine (stripped?): what it links cannot be told")
endif()
string(REGEX MATCHALL "[^\n]*kelo::reference::[^\n]*" found "${symbols}")
if(found)
  list(JOIN found "\n" listing)
  list(LENGTH found count)
  message("${listing}")
  message(FATAL_ERROR "${PROGRAM} links code of the reference engine: ${count} symbols, listed above")
endif()
message(STATUS "ok: ${PROGRAM} links no code of the reference engine")
