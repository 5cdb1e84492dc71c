# Import libraries that bind a system library on the first call into it instead of at process start.
#
# The loader resolves a program's static imports before any of its code runs, searching the program's own
# folder first for every library that is not on the system's list of known libraries. A setup program
# usually runs elevated from a downloads folder, where anyone could have left a library of such a name.
# Bound late, the library is loaded after the program has restricted the search to the system folder
# (platform::RestrictLibrarySearch), and through the program's load hook by its system path.
#
# ferry_delay_import(<variable> <dll>...): sets <variable> to the delay-import libraries of the DLLs named
# (base names, as in mingw's lib<name>.a), made at configure time from the toolchain's own import
# libraries, so that they list every entry the system library has.
function(ferry_delay_import out)
  find_program(FERRY_DLLTOOL NAMES i686-w64-mingw32-dlltool REQUIRED)
  find_program(FERRY_NM NAMES i686-w64-mingw32-nm REQUIRED)
  set(dir ${CMAKE_BINARY_DIR}/delay-import)
  file(MAKE_DIRECTORY ${dir})
  set(libs)
  foreach(dll ${ARGN})
    find_library(import_${dll} NAMES lib${dll}.a REQUIRED NO_CACHE)
    execute_process(COMMAND ${FERRY_NM} ${import_${dll}} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "Cannot list the entries of ${import_${dll}}")
    endif()
    # "__imp__Name@16": the import thunk of the stdcall entry Name; the library exports it as "Name".
    string(REGEX MATCHALL "__imp__[A-Za-z0-9_@?$]+" thunks "${symbols}")
    list(REMOVE_DUPLICATES thunks)
    set(def "LIBRARY ${dll}.dll\nEXPORTS\n")
    foreach(thunk ${thunks})
      string(SUBSTRING "${thunk}" 7 -1 name)
      string(APPEND def "${name}\n")
    endforeach()
    file(WRITE ${dir}/${dll}.def "${def}")
    set(lib ${dir}/lib${dll}_delay.a)
    execute_process(COMMAND ${FERRY_DLLTOOL} -k -d ${dir}/${dll}.def -D ${dll}.dll -y ${lib}
                    RESULT_VARIABLE rc ERROR_VARIABLE error)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "Cannot make the delay-import library of ${dll}.dll: ${error}")
    endif()
    list(APPEND libs ${lib})
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
