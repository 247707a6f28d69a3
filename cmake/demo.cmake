# The main job on the sample disk image: writes sample.d88 with the sample maker into the
# folder DEMO_DIR, asks soundext-which which programs fit, runs soundext-a on the image there,
# then soundext, which extracts it into the folder sample/, and lists the files they wrote.
#   cmake -DSAMPLE_MAKER=<make-sample-d88> -DPROGRAM=<soundext-a> -DWHICH=<soundext-which>
#         -DCOLLECTION=<soundext> -DDEMO_DIR=<folder> -P demo.cmake
file(REMOVE_RECURSE ${DEMO_DIR})
file(MAKE_DIRECTORY ${DEMO_DIR})
execute_process(COMMAND ${SAMPLE_MAKER} sample.d88 WORKING_DIRECTORY ${DEMO_DIR}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the sample disk image could not be written")
endif()

# Runs the program at path $1 on the sample image in DEMO_DIR, showing the command and its exit
# status, and stops the demo if the status is not 0.
function(run_on_sample program)
  get_filename_component(program_name ${program} NAME)
  message("$ ${program_name} sample.d88")
  execute_process(COMMAND ${program} sample.d88 WORKING_DIRECTORY ${DEMO_DIR} RESULT_VARIABLE status)
  message("(exit status ${status})")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${program_name} failed")
  endif()
endfunction()

run_on_sample(${WHICH})
run_on_sample(${PROGRAM})
run_on_sample(${COLLECTION})

message("Files in ${DEMO_DIR}:")
file(GLOB_RECURSE written RELATIVE ${DEMO_DIR} ${DEMO_DIR}/*)
list(SORT written)
foreach(name IN LISTS written)
  file(SIZE ${DEMO_DIR}/${name} size)
  string(LENGTH "${size}" digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT " " ${pad} padding)
  message("${padding}${size}  ${name}")
endforeach()
