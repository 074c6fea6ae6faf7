# ctest's bench_smoke: every benchmark program once on tiny tables, so that they keep building
# and running; then each job of sklad-work (the save on a copy of the tables) and each bare C
# anchor once on tiny generated tables, the worksheet's outstanding quantities checked against the
# C join's. Not a timing: the figures are thrown away.
#   cmake -DBENCHMARKS="a;b" -DTABLES=<folder> -DMAKE_TABLES=<sklad-bench-tables>
#         -DWORK=<sklad-work> -DBARE=<sklad-bare-scan> -P smoke.cmake
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{SKLAD_BENCH_TABLES} ${TABLES})
foreach(benchmark ${BENCHMARKS})
    execute_process(COMMAND ${benchmark} --smoke --benchmark_min_time=0.001
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${benchmark} failed (${result}):\n${out}")
    endif()
endforeach()

function(run_job)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed (${result}):\n${out}${err}")
    endif()
    # Everything before the seconds, which are last.
    string(STRIP "${out}" out)
    string(REGEX REPLACE " [0-9.]+$" "" out "${out}")
    set(job_result "${out}" PARENT_SCOPE)
endfunction()

set(folder ${TABLES}/work/2000)
run_job(${MAKE_TABLES} ${TABLES}/work 2000)
foreach(job like search list)
    run_job(${WORK} ${job} ${folder} --check)
endforeach()
run_job(${BARE} scan ${folder}/KACZCH.DBF NCHTO Шестерня)
run_job(${BARE} decode ${folder}/KACZCH.DBF)
run_job(${WORK} start ${folder})
run_job(${WORK} worksheet ${folder} --check)
# lines, total, weighted total: the program's own fourth figure is its grid's checksum
string(REGEX REPLACE " [0-9]+$" "" program "${job_result}")
run_job(${BARE} join ${folder}/ARA.DBF ${folder}/Prin.dbf)
if(NOT program STREQUAL job_result)
    message(FATAL_ERROR "worksheet ${program} differs from the C join's ${job_result}")
endif()
# The receipt save writes its tables: it runs on a copy, so the tables above stay as made.
file(REMOVE_RECURSE ${TABLES}/work/save)
file(COPY ${folder}/ DESTINATION ${TABLES}/work/save)
run_job(${WORK} save ${TABLES}/work/save 100)
