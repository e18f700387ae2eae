# Installs the build tree into a scratch prefix and uses it as a separate project would: every
# installed header compiles alone, and the README's example (examples/suite_process, which the
# README must show as it is) builds with find_package and runs on a fresh demo database. Called
# by ctest with BUILD_DIR, PROJECT_DIR, WORK_DIR, GENERATOR and DEMODB set.
file(REMOVE_RECURSE ${WORK_DIR})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
  set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

set(example ${PROJECT_DIR}/examples/suite_process)
file(READ ${PROJECT_DIR}/README.md readme)
foreach(file CMakeLists.txt main.cpp)
  file(READ ${example}/${file} text)
  string(FIND "${readme}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md does not show examples/suite_process/${file} as it is")
  endif()
endforeach()

set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

run(${CMAKE_COMMAND} -S ${PROJECT_DIR}/tests/install/headers -B ${WORK_DIR}/headers
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DVELORA_PREFIX=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/headers)

run(${CMAKE_COMMAND} -S ${example} -B ${WORK_DIR}/example -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/example)

# Two runs on one demo database: each takes the next log number of company 1.
set(database ${WORK_DIR}/velora-demo.db)
run(${DEMODB} --sqlite ${database})
foreach(expected 1 2)
  run(${CMAKE_COMMAND} -E env VELORA_DB_DRIVER=SQLITE VELORA_DB_DATABASE=${database}
      VELORA_ROOT=${WORK_DIR}/suite ${WORK_DIR}/example/suite_process)
  if(NOT RUN_OUTPUT MATCHES "^Log ${expected} del [0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9]: [1-9][0-9]* empleados, ")
    message(FATAL_ERROR "unexpected output of run ${expected}: ${RUN_OUTPUT}")
  endif()
  message(STATUS "suite_process: ${RUN_OUTPUT}")
endforeach()
