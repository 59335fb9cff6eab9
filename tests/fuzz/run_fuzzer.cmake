# Runs the fuzzer for RUNS inputs with a fixed seed. The inputs it finds go into a fresh folder
# under WORK, never into the committed corpus SEEDS, which it only reads; a crashing input is
# kept in WORK as crash-<hash> for the report.
if(NOT DEFINED MAX_LEN)
  set(MAX_LEN 1024)
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -max_total_time=300 -timeout=20 -rss_limit_mb=4096
          -len_control=0 -max_len=${MAX_LEN} -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the fuzzer stopped with ${result}; the input that did it is in ${WORK}")
endif()
