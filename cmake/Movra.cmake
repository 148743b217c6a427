# movra_library(NAME [FOLDERS folder...] [DEPS lib...])
# Builds every .cpp of the calling folder (not its sub-folders, which are
# separate targets), and of each of the FOLDERS named, into the static
# library NAME. A folder that has no sources yet gives an INTERFACE library
# so that dependants still link.
function(movra_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(_f IN LISTS ARG_FOLDERS)
    file(GLOB _fsrc CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${_f}/*.cpp")
    list(APPEND _src ${_fsrc})
  endforeach()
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

# movra_qt_library(NAME SOURCES... DEPS lib... QT component...)
# A static library of Qt code (windows, host layers) with moc; the GUI
# tests link every one of them.
function(movra_qt_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;QT" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  set(_qt)
  foreach(_c IN LISTS ARG_QT)
    list(APPEND _qt Qt6::${_c})
  endforeach()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${_qt} Threads::Threads ${CMAKE_DL_LIBS})
  set_property(GLOBAL APPEND PROPERTY MOVRA_QT_LIBS ${name})
endfunction()

# movra_plugin(NAME SOURCE DEFINE... QT component...)
# A renderer plug-in: a shared library "NAME.so" in the program folder's
# "Dll" folder, exporting its factory.
function(movra_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINES;QT" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" AUTOMOC ON
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Dll"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  set(_qt)
  foreach(_c IN LISTS ARG_QT)
    list(APPEND _qt Qt6::${_c})
  endforeach()
  target_link_libraries(${name} PRIVATE ${_qt})
  set_property(GLOBAL APPEND PROPERTY MOVRA_PLUGINS ${name})
endfunction()
