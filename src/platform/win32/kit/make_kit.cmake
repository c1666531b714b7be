# Makes the update kit NAME.zip in OUT: the exe, READ-ME.txt and SHA256SUMS in a folder NAME.
# Run with cmake -P; EXE, README, NAME, VERSION, WIDTH, OUT, SOURCE and PYTHON are given with -D.
# The same exe gives the same zip: fixed order, and every entry dated by the commit.
set(stage ${OUT}/kit-stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/${NAME})

file(COPY_FILE ${EXE} ${stage}/${NAME}/kestrune-updater.exe)

set(KIT_VERSION ${VERSION})
set(KIT_WIDTH ${WIDTH})
configure_file(${README} ${stage}/readme-lf.txt @ONLY)
# Notepad of older Windows shows a text with bare line feeds as one line.
file(READ ${stage}/readme-lf.txt text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${stage}/${NAME}/READ-ME.txt "${text}")
file(REMOVE ${stage}/readme-lf.txt)

set(sums "")
foreach(file kestrune-updater.exe READ-ME.txt)
    file(SHA256 ${stage}/${NAME}/${file} hash)
    string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE ${stage}/${NAME}/SHA256SUMS "${sums}")

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${SOURCE}
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR epoch STREQUAL "")
        set(epoch 0)
    endif()
endif()

file(REMOVE ${OUT}/${NAME}.zip)
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/write_zip.py ${OUT}/${NAME}.zip ${stage} ${epoch}
                        ${NAME}/kestrune-updater.exe ${NAME}/READ-ME.txt ${NAME}/SHA256SUMS
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${stage})
message(STATUS "Update kit: ${OUT}/${NAME}.zip")
