# Helpers every package's CMakeLists.txt uses.

# tarn_embed(<target> <function> [FOLDERS dir...] [ROOT dir [BUILT file...]])
# Compiles the package's files under the given folders (default: migrations sql web)
# into a generated source that defines `const tarn::embed::Tree& <function>()`,
# where <function> may be namespace-qualified (tarn::stock::Files).
# ROOT dir: instead, every file under the package's folder <dir>, with paths relative to it,
#   so that the tree can be laid under an address prefix as it stands ("app/till.html").
# BUILT file...: with ROOT, paths of files that custom commands of the same CMakeLists.txt
#   make at build time under <dir> of the package's build folder; they join the tree.
function(tarn_embed target func)
  cmake_parse_arguments(E "" "ROOT" "FOLDERS;BUILT" ${ARGN})
  set(files)
  set(deps)
  if(E_ROOT)
    set(base ${CMAKE_CURRENT_SOURCE_DIR}/${E_ROOT})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${base} ${base}/*)
    foreach(f ${E_BUILT})
      if(f IN_LIST files)
        message(FATAL_ERROR "tarn_embed: ${E_ROOT}/${f} is both in the source and built")
      endif()
    endforeach()
    list(APPEND files ${E_BUILT})
    list(SORT files)
    set(lines)
    foreach(f ${files})
      if(f IN_LIST E_BUILT)
        set(src ${CMAKE_CURRENT_BINARY_DIR}/${E_ROOT}/${f})
      else()
        set(src ${base}/${f})
      endif()
      list(APPEND deps ${src})
      list(APPEND lines "${f}\t${src}")
    endforeach()
  else()
    if(NOT E_FOLDERS)
      set(E_FOLDERS migrations sql web)
    endif()
    foreach(dir ${E_FOLDERS})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
           ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
      list(APPEND files ${found})
    endforeach()
    list(SORT files)
    set(lines ${files})
    foreach(f ${files})
      list(APPEND deps ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endforeach()
  endif()
  string(MAKE_C_IDENTIFIER "${func}" id)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${id}_embed.cpp)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${id}_embed.list)
  string(REPLACE ";" "\n" lines "${lines}")
  file(GENERATE OUTPUT ${list_file} CONTENT "${lines}\n")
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

# A browser test of a page served outside the program by a small show server: node runs the
# script with the server program; skipped (77) without Chromium or the node modules.
function(tarn_show_browser_test name script program)
  find_program(NODE_PROGRAM node)
  if(NODE_PROGRAM)
    add_test(NAME ${name} COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/${script} $<TARGET_FILE:${program}>)
  else()
    add_test(NAME ${name} COMMAND sh -c "echo 'node is not installed' >&2; exit 1")
  endif()
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endfunction()
