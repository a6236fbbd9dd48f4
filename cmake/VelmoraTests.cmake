# How every test folder builds and registers its programs. A GoogleTest program is one per layer,
# its tests listed to CTest one by one; a Qt Test program holds one test class, so each class is a
# CTest entry of its own and any of its functions runs alone by name.
include(GoogleTest)

# What every test program sees: the layers' include root, the tests' own, where the sources and
# fixtures are.
function(velmora_test_program name sources libraries definitions)
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE
        ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE velmora_options ${libraries})
    target_compile_definitions(${name} PRIVATE
        VELMORA_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        ${definitions})
endfunction()

# velmora_gtest(NAME program SOURCES ... [LIBRARIES ...] [DEFINITIONS ...] [PREFIX prefix.]
#               [TIMEOUT seconds])
# A GoogleTest program; each test is a CTest entry, named PREFIX<Suite>.<Test>.
function(velmora_gtest)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;PREFIX;TIMEOUT" "SOURCES;LIBRARIES;DEFINITIONS")
    velmora_test_program(${arg_NAME} "${arg_SOURCES}" "${arg_LIBRARIES}" "${arg_DEFINITIONS}")
    target_link_libraries(${arg_NAME} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(${arg_NAME} PROPERTIES AUTOMOC OFF)
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    set(prefix)
    if(arg_PREFIX)
        set(prefix TEST_PREFIX ${arg_PREFIX})
    endif()
    gtest_discover_tests(${arg_NAME} ${prefix} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${arg_TIMEOUT})
endfunction()

# velmora_qtest(NAME program SOURCES ... [LIBRARIES ...] [ENVIRONMENT VAR=value ...]
#               [DEFINITIONS ...] [TIMEOUT seconds] [COMMAND_PREFIX command ...] [ARGS ...]
#               [BUILD_ONLY])
# A Qt Test program of one test class, registered as the CTest entry of the same name; CTest runs
# COMMAND_PREFIX program ARGS. BUILD_ONLY builds it where the tools it runs under are missing.
function(velmora_qtest)
    cmake_parse_arguments(PARSE_ARGV 0 arg "BUILD_ONLY" "NAME;TIMEOUT"
        "SOURCES;LIBRARIES;DEFINITIONS;ENVIRONMENT;COMMAND_PREFIX;ARGS")
    velmora_test_program(${arg_NAME} "${arg_SOURCES}" "${arg_LIBRARIES}" "${arg_DEFINITIONS}")
    target_link_libraries(${arg_NAME} PRIVATE Qt6::Test)
    if(arg_BUILD_ONLY)
        return()
    endif()
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND_PREFIX} $<TARGET_FILE:${arg_NAME}> ${arg_ARGS})
    set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT})
    if(arg_ENVIRONMENT)
        set_tests_properties(${arg_NAME} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
endfunction()

# velmora_fake_engine(NAME target DIRECTORY dir [WITHOUT_BASIS])
# The recording stand-in engine, built as libtransfer.so into `dir`, the run directory the tests
# bind it from. WITHOUT_BASIS leaves elibBasisInterface out: an engine the program cannot bind.
function(velmora_fake_engine)
    cmake_parse_arguments(PARSE_ARGV 0 arg "WITHOUT_BASIS" "NAME;DIRECTORY" "")
    add_library(${arg_NAME} SHARED ${PROJECT_SOURCE_DIR}/tests/common/fake_engine/fake_transfer.cpp)
    target_include_directories(${arg_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${arg_NAME} PRIVATE velmora_options)
    set_target_properties(${arg_NAME} PROPERTIES OUTPUT_NAME transfer
        LIBRARY_OUTPUT_DIRECTORY ${arg_DIRECTORY} CXX_VISIBILITY_PRESET hidden)
    if(arg_WITHOUT_BASIS)
        target_compile_definitions(${arg_NAME} PRIVATE FAKE_WITHOUT_BASIS)
    endif()
endfunction()
