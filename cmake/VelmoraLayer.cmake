# Small helpers so each folder's CMakeLists.txt stays a few lines.

# A layer's static library from the sources it names; the layer's folder's parent is its include
# root, so every include reads "layer/file.h".
function(velmora_layer_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC velmora_options)
endfunction()
