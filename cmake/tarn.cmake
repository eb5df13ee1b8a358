# Helpers every package's CMakeLists.txt uses.

# tarn_embed(<target> <function> [FOLDERS dir...])
# Compiles the package's files under the given folders (default: migrations sql web)
# into a generated source that defines `const tarn::embed::Tree& <function>()`,
# where <function> may be namespace-qualified (tarn::stock::Files).
function(tarn_embed target func)
  cmake_parse_arguments(E "" "" "FOLDERS" ${ARGN})
  if(NOT E_FOLDERS)
    set(E_FOLDERS migrations sql web)
  endif()
  set(files)
  foreach(dir ${E_FOLDERS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  string(MAKE_C_IDENTIFIER "${func}" id)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${id}_embed.cpp)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${id}_embed.list)
  string(REPLACE ";" "\n" lines "${files}")
  file(GENERATE OUTPUT ${list_file} CONTENT "${lines}\n")
  set(deps)
  foreach(f ${files})
    list(APPEND deps ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND tarn_embed_tool ${func} ${CMAKE_CURRENT_SOURCE_DIR} ${list_file} ${out}
    DEPENDS tarn_embed_tool ${deps} ${list_file}
    COMMENT "Embedding files of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PUBLIC tarn_embed)
endfunction()

# tarn_test(<name> SOURCES ... LIBS ...): one GoogleTest binary registered with CTest.
function(tarn_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
