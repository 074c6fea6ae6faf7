# Helpers shared by every room: warnings as errors for the project's own code, one line per
# library and one line per test executable.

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
    if(ARG_RUN_WITH)
        add_test(NAME ${name} COMMAND ${ARG_RUN_WITH} $<TARGET_FILE:${name}>)
    else()
        # Named as a target, the test runs through CMAKE_CROSSCOMPILING_EMULATOR (Wine for the
        # Windows build).
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SKLAD_SOURCE_DIR=${PROJECT_SOURCE_DIR};SKLAD_BUILD_DIR=${PROJECT_BINARY_DIR}"
        TIMEOUT 900)
endfunction()

# sklad_add_xcb_run(<test name> <test executable> [arguments...]): runs a test executable again
# on the xcb platform under a fresh Xvfb (tests/support/with-xvfb), where focus, popups and keys
# come from the window system itself.
# The Windows build has no X server: there the call adds nothing.
function(sklad_add_xcb_run name target)
    if(WIN32)
        return()
    endif()
    add_test(NAME ${name}
        COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-xvfb $<TARGET_FILE:${target}> ${ARGN})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=xcb;SKLAD_SOURCE_DIR=${PROJECT_SOURCE_DIR};SKLAD_BUILD_DIR=${PROJECT_BINARY_DIR}"
        TIMEOUT 900)
endfunction()
