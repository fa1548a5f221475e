# Run by ctest for a test program with marked cases (vkr_test_kinds in the root
# CMakeLists.txt): lists the cases of each kind from the program itself, once after each
# build of it, and makes a ctest test of each, with the labels and properties of its kinds.
# Set by the program's generated *_kinds.cmake: vkr_target, vkr_binary, vkr_cases (the list
# made here), vkr_kinds, vkr_program, vkr_timed, vkr_own (gtest filters), vkr_directory,
# vkr_environment and vkr_timeout.

# The cases of the program that the filter names.
function(vkr_list_cases filter out)
  set(cases)
  if(filter)
    execute_process(COMMAND "${vkr_binary}" --gtest_list_tests "--gtest_filter=${filter}"
                    WORKING_DIRECTORY "${vkr_directory}" TIMEOUT 120
                    OUTPUT_VARIABLE listed RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      set(vkr_listing_failed "${status}: ${errors}" PARENT_SCOPE)
    endif()
    string(REPLACE ";" "\\;" listed "${listed}")
    string(REPLACE "\n" ";" listed "${listed}")
    set(suite)
    foreach(line IN LISTS listed)
      string(REGEX REPLACE " *#.*" "" line "${line}")
      if(line MATCHES "^  +([^ ]+)$")
        list(APPEND cases "${suite}${CMAKE_MATCH_1}")
      elseif(line MATCHES "^([^ ]+\\.)$")
        set(suite "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
  set(${out} "${cases}" PARENT_SCOPE)
endfunction()

# A program that is missing or cannot list its cases fails in every pass, saying why.
if(NOT EXISTS "${vkr_binary}")
  add_test("${vkr_target}_NOT_BUILT" "${vkr_binary}")
  set_tests_properties("${vkr_target}_NOT_BUILT" PROPERTIES LABELS "unit;program")
  return()
endif()

if(NOT EXISTS "${vkr_cases}" OR "${vkr_binary}" IS_NEWER_THAN "${vkr_cases}" OR
   "${vkr_kinds}" IS_NEWER_THAN "${vkr_cases}" OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${vkr_cases}")
  set(vkr_listing_failed)
  vkr_list_cases("${vkr_program}" program)
  vkr_list_cases("${vkr_timed}" timed)
  vkr_list_cases("${vkr_own}" own)
  set(all ${program} ${timed} ${own})
  list(REMOVE_DUPLICATES all)
  set(script "")
  if(vkr_listing_failed)
    string(APPEND script "add_test([==[${vkr_target}_NOT_LISTED]==] sh -c [==[echo \"$1\"; exit 1]==] sh "
           "[==[${vkr_binary} --gtest_list_tests: ${vkr_listing_failed}]==])\n"
           "set_tests_properties([==[${vkr_target}_NOT_LISTED]==] PROPERTIES LABELS [==[unit;program]==])\n")
  endif()
  foreach(case IN LISTS all)
    # ctest reads this file under the old policies: no IN_LIST.
    list(FIND program "${case}" in_program)
    list(FIND timed "${case}" in_timed)
    if(in_program GREATER -1)
      set(labels program)
    else()
      set(labels unit)
    endif()
    set(properties "ENVIRONMENT [==[${vkr_environment}]==] WORKING_DIRECTORY [==[${vkr_directory}]==]")
    string(APPEND properties " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
    if(in_timed GREATER -1)
      list(APPEND labels timing)
      string(APPEND properties " RUN_SERIAL TRUE")
    endif()
    if(vkr_timeout)
      string(APPEND properties " TIMEOUT ${vkr_timeout}")
    endif()
    if(case MATCHES "(^|\\.)DISABLED_")
      string(APPEND properties " DISABLED TRUE")
    endif()
    string(APPEND script "add_test([==[${case}]==] [==[${vkr_binary}]==] [==[--gtest_filter=${case}]==])\n"
           "set_tests_properties([==[${case}]==] PROPERTIES LABELS [==[${labels}]==] ${properties})\n")
  endforeach()
  file(WRITE "${vkr_cases}" "${script}")
endif()
include("${vkr_cases}")
