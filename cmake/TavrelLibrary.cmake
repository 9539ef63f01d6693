# One static library per source folder: every .cpp/.h of the folder is part of it, so adding a file
# needs no CMake change.
#
# A library's headers are reachable only through linking it: each library gets an include root of
# its own holding just its folder (a link under the build tree), published to whoever links it. An
# include across a forbidden line therefore fails to build; `tavrel_include_root` does the same for
# the libraries made elsewhere (app, sandbox).
function(tavrel_include_root target folder source_dir)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${source_dir} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

function(tavrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(tavrel_${name} STATIC ${sources})
  tavrel_include_root(tavrel_${name} ${name} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(tavrel_${name} PUBLIC ${ARG_DEPS})
endfunction()

# One test executable per library: every .cpp of tests/<name>/ plus the shared test support.
function(tavrel_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;ENV" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE tavrel_testsupport ${ARG_DEPS})
  add_test(NAME ${name} COMMAND test_${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;${ARG_ENV}" TIMEOUT 1800)
endfunction()
