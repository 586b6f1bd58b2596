# Run by CTest before it runs anything (each test program's TEST_INCLUDE_FILES
# entry includes this with KV_TEST_PROGRAM, KV_TEST_LIST and KV_TEST_TIMEOUT
# set). Lists the program's tests once per build of the program and adds one
# CTest test per GoogleTest suite: a process per suite instead of a process per
# test, which is most of the cost of the short tests, while suites still run in
# parallel with each other.
if(NOT EXISTS "${KV_TEST_PROGRAM}")
  get_filename_component(kv_name "${KV_TEST_PROGRAM}" NAME)
  add_test("${kv_name}_NOT_BUILT" "${kv_name}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${KV_TEST_LIST}" OR "${KV_TEST_PROGRAM}" IS_NEWER_THAN "${KV_TEST_LIST}")
  execute_process(COMMAND "${KV_TEST_PROGRAM}" --gtest_list_tests
                  OUTPUT_VARIABLE kv_out RESULT_VARIABLE kv_rc TIMEOUT 60)
  if(NOT kv_rc EQUAL 0)
    message(FATAL_ERROR "${KV_TEST_PROGRAM} --gtest_list_tests failed (${kv_rc})")
  endif()
  get_filename_component(kv_name "${KV_TEST_PROGRAM}" NAME)
  set(kv_script "")
  string(REPLACE "\n" ";" kv_lines "${kv_out}")
  foreach(kv_line IN LISTS kv_lines)
    # A suite line starts in the first column and ends its name with a dot;
    # typed and parameterised suites add a comment after it.
    if(kv_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(kv_suite "${CMAKE_MATCH_1}")
      string(APPEND kv_script
        "add_test([==[${kv_suite}]==] [==[${KV_TEST_PROGRAM}]==] [==[--gtest_filter=${kv_suite}.*]==])\n"
        "set_tests_properties([==[${kv_suite}]==] PROPERTIES TIMEOUT ${KV_TEST_TIMEOUT} LABELS [==[${kv_name}]==])\n")
      # The suites of a program that holds something of the user's (a named
      # service) run one at a time, and never beside tests holding the same.
      if(KV_TEST_LOCK)
        string(APPEND kv_script
          "set_tests_properties([==[${kv_suite}]==] PROPERTIES RESOURCE_LOCK [==[${KV_TEST_LOCK}]==])\n")
      endif()
    endif()
  endforeach()
  file(WRITE "${KV_TEST_LIST}.tmp" "${kv_script}")
  file(RENAME "${KV_TEST_LIST}.tmp" "${KV_TEST_LIST}")
endif()
include("${KV_TEST_LIST}")
