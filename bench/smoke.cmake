# ctest's bench_smoke: every benchmark program once on tiny tables, so that they keep building
# and running. Not a timing: the figures are thrown away.
#   cmake -DBENCHMARKS="a;b" -DTABLES=<folder> -P smoke.cmake
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{SKLAD_BENCH_TABLES} ${TABLES})
foreach(benchmark ${BENCHMARKS})
    execute_process(COMMAND ${benchmark} --smoke --benchmark_min_time=0.001
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${benchmark} failed (${result}):\n${out}")
    endif()
endforeach()
