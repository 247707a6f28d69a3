# The main job on the sample disk image: writes sample.d88 with the sample maker into the
# folder DEMO_DIR, runs soundext-a on it there and lists the files it wrote.
#   cmake -DSAMPLE_MAKER=<make-sample-d88> -DPROGRAM=<soundext-a> -DDEMO_DIR=<folder> -P demo.cmake
file(REMOVE_RECURSE ${DEMO_DIR})
file(MAKE_DIRECTORY ${DEMO_DIR})
execute_process(COMMAND ${SAMPLE_MAKER} sample.d88 WORKING_DIRECTORY ${DEMO_DIR}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the sample disk image could not be written")
endif()

get_filename_component(program_name ${PROGRAM} NAME)
message("$ ${program_name} sample.d88")
execute_process(COMMAND ${PROGRAM} sample.d88 WORKING_DIRECTORY ${DEMO_DIR} RESULT_VARIABLE status)
message("(exit status ${status})")

message("Files in ${DEMO_DIR}:")
file(GLOB written RELATIVE ${DEMO_DIR} ${DEMO_DIR}/*)
list(SORT written)
foreach(name IN LISTS written)
  file(SIZE ${DEMO_DIR}/${name} size)
  string(LENGTH "${size}" digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT " " ${pad} padding)
  message("${padding}${size}  ${name}")
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${program_name} failed")
endif()
