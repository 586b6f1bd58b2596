# Run by CTest before it runs anything (each test program's TEST_INCLUDE_FILES
# entry includes this with KV_TEST_PROGRAM, KV_TEST_LIST and KV_TEST_TIMEOUT
# set, and for a display program KV_TEST_WRAPPER, KV_TEST_PREFIX,
# KV_TEST_LABELS, KV_TEST_ENVIRONMENT and KV_TEST_PROCESSORS). Lists the program's tests once per
# build of the program (or change of how its suites are run) and adds one
# CTest test per GoogleTest suite: a process per suite instead of a process per
# test, which is most of the cost of the short tests, while suites still run in
# parallel with each other.
if(NOT EXISTS "${KV_TEST_PROGRAM}")
  get_filename_component(kv_name "${KV_TEST_PROGRAM}" NAME)
  add_test("${kv_name}_NOT_BUILT" "${kv_name}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${KV_TEST_LIST}" OR "${KV_TEST_PROGRAM}" IS_NEWER_THAN "${KV_TEST_LIST}"
   OR "${CMAKE_PARENT_LIST_FILE}" IS_NEWER_THAN "${KV_TEST_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${KV_TEST_LIST}")
  execute_process(COMMAND "${KV_TEST_PROGRAM}" --gtest_list_tests
                  OUTPUT_VARIABLE kv_out RESULT_VARIABLE kv_rc TIMEOUT 60)
  if(NOT kv_rc EQUAL 0)
    message(FATAL_ERROR "${KV_TEST_PROGRAM} --gtest_list_tests failed (${kv_rc})")
  endif()
  get_filename_component(kv_name "${KV_TEST_PROGRAM}" NAME)
  set(kv_script "")
  string(REPLACE "\n" ";" kv_lines "${kv_out}")
  if(NOT KV_TEST_LABELS)
    set(KV_TEST_LABELS "${kv_name}")
  endif()
  foreach(kv_line IN LISTS kv_lines)
    # A suite line starts in the first column and ends its name with a dot;
    # typed and parameterised suites add a comment after it.
    if(kv_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(kv_suite "${CMAKE_MATCH_1}")
      set(kv_test "${KV_TEST_PREFIX}${kv_suite}")
      if(KV_TEST_WRAPPER)
        set(kv_command "[==[${KV_TEST_WRAPPER}]==] [==[${KV_TEST_PROGRAM}]==]")
      else()
        set(kv_command "[==[${KV_TEST_PROGRAM}]==]")
      endif()
      string(APPEND kv_script
        "add_test([==[${kv_test}]==] ${kv_command} [==[--gtest_filter=${kv_suite}.*]==])\n"
        "set_tests_properties([==[${kv_test}]==] PROPERTIES TIMEOUT ${KV_TEST_TIMEOUT} LABELS [==[${KV_TEST_LABELS}]==])\n")
      if(KV_TEST_PROCESSORS)
        string(APPEND kv_script
          "set_tests_properties([==[${kv_test}]==] PROPERTIES PROCESSORS ${KV_TEST_PROCESSORS})\n")
      endif()
      if(KV_TEST_ENVIRONMENT)
        string(APPEND kv_script
          "set_tests_properties([==[${kv_test}]==] PROPERTIES ENVIRONMENT [==[${KV_TEST_ENVIRONMENT}]==])\n")
      endif()
    endif()
  endforeach()
  file(WRITE "${KV_TEST_LIST}.tmp" "${kv_script}")
  file(RENAME "${KV_TEST_LIST}.tmp" "${KV_TEST_LIST}")
endif()
include("${KV_TEST_LIST}")
