if(VUR_ROVU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# vur_rovu_add_gtest(<name> LABELS l1 [l2...] SOURCES s1 [s2...] LIBS lib1 [...])
# One gtest executable whose cases are registered with CTest under the given labels.
function(vur_rovu_add_gtest name)
  cmake_parse_arguments(ARG "" "" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VUR_ROVU_TESTDATA_DIR="${VUR_ROVU_TESTDATA_DIR}")
  vur_rovu_warnings(${name})
  # gtest_discover_tests writes its PROPERTIES unquoted, so a list of labels would split; set
  # them from a script that runs after the discovered cases are known.
  # Parameterised cases are named by their suite's name generator; the printed parameter that
  # CMake would otherwise append stays out of the names.
  gtest_discover_tests(${name} TEST_LIST ${name}_cases DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  set(labels_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${labels_script}"
    "foreach(c IN LISTS ${name}_cases)\n"
    "  set_tests_properties(\"\${c}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_script}")
endfunction()
