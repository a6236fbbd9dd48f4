# Small helpers so each folder's CMakeLists.txt stays a few lines.
include(GoogleTest)

# A layer's static library from the sources it names; the layer's folder's parent is its include
# root, so every include reads "layer/file.h".
function(velmora_layer_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC velmora_options)
endfunction()

# A GoogleTest program from every .cpp in the calling folder, registered with CTest.
function(velmora_glob_test name)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE velmora_options GTest::gtest GTest::gmock)
    target_compile_definitions(${name} PRIVATE
        VELMORA_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300)
endfunction()
