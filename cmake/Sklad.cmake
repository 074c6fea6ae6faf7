# Helpers shared by every room: warnings as errors for the project's own code, one line per
# library and one line per test executable.

include(GoogleTest)

function(sklad_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /WX /utf-8)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
    endif()
endfunction()

# sklad_add_library(<room> SOURCES ... [DEPENDS ...])
function(sklad_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}
                                              ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/include)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    sklad_warnings(${name})
endfunction()

# sklad_add_test(<name> SOURCES ... [DEPENDS ...] [RUN_WITH command...]): one GoogleTest
# executable, run by ctest without a display, or through RUN_WITH (a wrapper that gives it one).
function(sklad_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;RUN_WITH" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock Qt6::Test)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    sklad_warnings(${name})
    sklad_add_test_run(${name} ${name} RUN_WITH ${ARG_RUN_WITH})
endfunction()

# sklad_add_test_run(<run> <test executable> [FILTER pattern] [RUN_WITH command...]
#                    [ENVIRONMENT name=value...]): runs the cases of a test executable (those the
# GoogleTest pattern takes, or all) through RUN_WITH, a wrapper that gives them a display or a
# locale; ENVIRONMENT comes on top of the offscreen platform and the source and build folders.
# On Linux ctest lists each case as a test of its own, "<run>.<Suite>.<Case>", run in a process
# of its own, so that a failure names its case. The Windows build keeps one test per run, the
# executable with all its cases: scripts/windows leaves cases out through GTEST_FILTER, which
# the --gtest_filter of a single case would override.
function(sklad_add_test_run run target)
    cmake_parse_arguments(ARG "" "FILTER" "RUN_WITH;ENVIRONMENT" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "sklad_add_test_run(${run}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}"
                            " (the cases are chosen with FILTER <GoogleTest pattern>)")
    endif()
    set(environment QT_QPA_PLATFORM=offscreen SKLAD_SOURCE_DIR=${PROJECT_SOURCE_DIR}
                    SKLAD_BUILD_DIR=${PROJECT_BINARY_DIR} ${ARG_ENVIRONMENT})
    if(WIN32 OR CMAKE_CROSSCOMPILING)
        set(filter)
        if(ARG_FILTER)
            set(filter --gtest_filter=${ARG_FILTER})
        endif()
        if(ARG_RUN_WITH)
            add_test(NAME ${run} COMMAND ${ARG_RUN_WITH} $<TARGET_FILE:${target}> ${filter})
        else()
            # Named as a target, the test runs through CMAKE_CROSSCOMPILING_EMULATOR (Wine for
            # the Windows build).
            add_test(NAME ${run} COMMAND ${target} ${filter})
        endif()
        set_tests_properties(${run} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 900)
        return()
    endif()
    # The cases are listed once the executable is built, and ctest learns them then; whatever
    # sklad_test_environment adds to the run in this folder counts for them, so the listing
    # is set up at the end of the folder.
    set_property(GLOBAL PROPERTY SKLAD_RUN_${run} ${target})
    set_property(GLOBAL PROPERTY SKLAD_RUN_${run}_FILTER "${ARG_FILTER}")
    set_property(GLOBAL PROPERTY SKLAD_RUN_${run}_RUN_WITH "${ARG_RUN_WITH}")
    set_property(GLOBAL PROPERTY SKLAD_RUN_${run}_ENVIRONMENT "${environment}")
    cmake_language(EVAL CODE "cmake_language(DEFER CALL sklad_discover_cases [[${run}]])")
endfunction()

# sklad_test_environment(<test or run> name=value...): adds to the environment of a test, or of
# every case of a run of sklad_add_test_run (called in the same folder).
function(sklad_test_environment test)
    get_property(run GLOBAL PROPERTY SKLAD_RUN_${test} SET)
    if(run)
        set_property(GLOBAL APPEND PROPERTY SKLAD_RUN_${test}_ENVIRONMENT ${ARGN})
    else()
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${ARGN})
    endif()
endfunction()

function(sklad_discover_cases run)
    get_property(target GLOBAL PROPERTY SKLAD_RUN_${run})
    get_property(filter GLOBAL PROPERTY SKLAD_RUN_${run}_FILTER)
    get_property(wrapper GLOBAL PROPERTY SKLAD_RUN_${run}_RUN_WITH)
    get_property(environment GLOBAL PROPERTY SKLAD_RUN_${run}_ENVIRONMENT)
    set(filter_option)
    if(filter)
        set(filter_option TEST_FILTER ${filter})
    endif()
    # GoogleTest's discovery starts the executable through the target's emulator, for the
    # listing after the build (which needs no display, but takes the wrapper too) and for each
    # case: set to this run's wrapper for the call, and given back afterwards, where add_test
    # would read it.
    get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${wrapper}")
    gtest_discover_tests(${target}
        TEST_PREFIX ${run}.
        ${filter_option}
        TEST_LIST sklad_cases
        NO_PRETTY_VALUES
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 900)
    # The environment is set on the listed cases by a file of its own, read by ctest after the
    # listing: handed to the discovery, its list would be taken apart at every ';'.
    set(environment_file ${CMAKE_CURRENT_BINARY_DIR}/${run}_environment.cmake)
    file(WRITE ${environment_file}
        "foreach(test IN LISTS sklad_cases)\n"
        "    set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_file})
    if(emulator)
        set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
    else()
        set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
    endif()
endfunction()

# sklad_add_xcb_run(<test name> <test executable> [FILTER pattern]): runs a test executable's
# cases again on the xcb platform under a fresh Xvfb (tests/support/with-xvfb), where focus,
# popups and keys come from the window system itself.
# The Windows build has no X server: there the call adds nothing.
function(sklad_add_xcb_run name target)
    if(WIN32)
        return()
    endif()
    sklad_add_test_run(${name} ${target} ${ARGN}
        RUN_WITH ${PROJECT_SOURCE_DIR}/tests/support/with-xvfb)
endfunction()
