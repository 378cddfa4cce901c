# Compiles one language's translation of the game's texts, run by the build:
#   cmake -DLUPDATE=... -DLRELEASE=... -DTS=<the language's file in the tree>
#         -DWORK_TS=<a copy in the build> -DQM=<the compiled file>
#         -DSOURCES=<a file listing the sources, one a line> -P translate.cmake
# The copy takes in every text the sources mark now, so that a text marked
# since the file was last brought up to date counts as unfinished; and the
# build fails while any text is unfinished, naming it, or while a text is
# marked in another context than the one the game looks its texts up in.
file(COPY_FILE ${TS} ${WORK_TS} ONLY_IF_DIFFERENT)
execute_process(
    COMMAND ${LUPDATE} -silent -tr-function-alias QT_TRANSLATE_NOOP+=ZTEXT -locations none
            -no-obsolete @${SOURCES} -ts ${WORK_TS}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${TS}:\n${out}")
endif()

file(READ ${WORK_TS} ts)
string(REGEX MATCHALL "<name>[^<]*</name>" contexts "${ts}")
list(REMOVE_DUPLICATES contexts)
if(NOT contexts STREQUAL "<name>Zumpling</name>")
    message(FATAL_ERROR "${TS}: every text is marked ZTEXT(\"Zumpling\", ...); found ${contexts}")
endif()
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\"" unfinished "${ts}")
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation>[ \n]*</translation>" empty "${ts}")
list(APPEND unfinished ${empty})
if(unfinished)
    string(REGEX REPLACE "<source>([^<]*)</source>[^;]*" "    \\1\n" names "${unfinished}")
    string(REPLACE ";" "" names "${names}")
    message(FATAL_ERROR "${TS} has no finished translation of:\n${names}"
                        "Translate them there (lupdate brings the file up to date).")
endif()

execute_process(COMMAND ${LRELEASE} -silent ${WORK_TS} -qm ${QM}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT EXISTS ${QM})
    message(FATAL_ERROR "lrelease failed on ${TS}:\n${out}")
endif()
