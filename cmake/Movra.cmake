# movra_library(NAME [DEPS lib...])
# Builds every .cpp of the calling folder (not its sub-folders, which are
# separate targets) into the static library NAME. A folder that has no
# sources yet gives an INTERFACE library so that dependants still link.
function(movra_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
  set_property(GLOBAL APPEND PROPERTY MOVRA_HEADLESS_LIBS ${name})
endfunction()

find_package(Threads REQUIRED)
