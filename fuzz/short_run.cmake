# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# One short, repeatable fuzz run: FUZZER for RUNS executions from the seed corpus SEEDS and the
# saved failing inputs CRASHES (a folder that may not exist), all replayed before any mutation.
# New inputs go to a fresh folder under WORK, never into the committed seeds; a failing input
# is saved there as crash-<hash> (or leak-, timeout-, oom-).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
set(inputs ${SEEDS})
if(IS_DIRECTORY ${CRASHES})
  list(APPEND inputs ${CRASHES})
endif()
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -max_len=4096 -timeout=10 -print_final_stats=1
          -artifact_prefix=${WORK}/ ${WORK}/corpus ${inputs}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the input is in ${WORK}")
endif()
