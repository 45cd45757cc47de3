# The archiver program on musl's C library.
#
# Every archive a tool works on costs one start of an archiver (two for a
# re-pack), and glibc's static start-up asks the processor for its features
# and caches dozens of times: under a hypervisor each of those asks traps, and
# they cost more than the test of a small archive. musl's start-up asks none.
# So where musl is installed (Debian: musl, musl-dev, musl-tools) the one
# archiver program is built a second way: the sources it needs (archivers/,
# arcfmt/, machine/) compiled again against musl's headers with g++'s own C++
# headers, and linked statically against musl's libc.a with g++'s
# libstdc++.a, libgcc.a and libgcc_eh.a. The unit tests keep the glibc
# libraries. Elsewhere, in the sanitizer build and with
# -DARCSWEEP_ARCHIVER_LIBC=glibc the program stays on glibc.
#
# libc_shim.h (included ahead of every source) gives the C++ library's
# headers, configured for glibc, the few glibc names they expect;
# libc_compat.cc supplies the glibc functions the C++ run time and machine/
# call that musl lacks, and a getenv that reads TZ as glibc does; heap.cc
# replaces musl's allocator, which maps and unmaps memory for nearly every
# size. runtime_test.cc, built the same way, checks them under ctest.
#
# Sets ARCSWEEP_ARCHIVER_ON_MUSL and, when it is true, the INTERFACE target
# musl_runtime: linking it gives a target the compile options, start files
# and libraries of a static musl program.
set(ARCSWEEP_ARCHIVER_LIBC auto CACHE STRING
    "C library of the archiver program: auto (musl where installed), musl or glibc")
set_property(CACHE ARCSWEEP_ARCHIVER_LIBC PROPERTY STRINGS auto musl glibc)

set(ARCSWEEP_ARCHIVER_ON_MUSL OFF)
if(ARCSWEEP_SANITIZE OR ARCSWEEP_ARCHIVER_LIBC STREQUAL "glibc")
  return()
endif()
if(NOT ARCSWEEP_ARCHIVER_LIBC MATCHES "^(auto|musl)$")
  message(FATAL_ERROR "ARCSWEEP_ARCHIVER_LIBC is auto, musl or glibc, not ${ARCSWEEP_ARCHIVER_LIBC}")
endif()

# musl_unavailable(REASON): stays on glibc, or stops when musl was asked for.
macro(musl_unavailable reason)
  if(ARCSWEEP_ARCHIVER_LIBC STREQUAL "musl")
    message(FATAL_ERROR "ARCSWEEP_ARCHIVER_LIBC=musl: ${reason}")
  endif()
  message(STATUS "Archiver program on glibc: ${reason}")
  return()
endmacro()

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_LIBRARY_ARCHITECTURE MATCHES "-linux-gnu$")
  musl_unavailable("needs g++ on a GNU/Linux target")
endif()
string(REGEX REPLACE "-linux-gnu$" "-linux-musl" musl_triple "${CMAKE_LIBRARY_ARCHITECTURE}")
set(ARCSWEEP_MUSL_LIBDIR /usr/lib/${musl_triple} CACHE PATH "musl's libc.a and start files")
set(ARCSWEEP_MUSL_INCLUDEDIR /usr/include/${musl_triple} CACHE PATH "musl's C headers")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE musl_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(musl_gcclib "${musl_libgcc}" DIRECTORY)
foreach(file ${ARCSWEEP_MUSL_LIBDIR}/libc.a ${ARCSWEEP_MUSL_LIBDIR}/crt1.o ${ARCSWEEP_MUSL_LIBDIR}/crti.o
             ${ARCSWEEP_MUSL_LIBDIR}/crtn.o ${ARCSWEEP_MUSL_INCLUDEDIR}/stdio.h ${musl_gcclib}/crtbeginT.o
             ${musl_gcclib}/crtend.o ${musl_gcclib}/libstdc++.a ${musl_gcclib}/libgcc_eh.a)
  if(NOT EXISTS ${file})
    musl_unavailable("${file} not found")
  endif()
endforeach()

# The C++ headers of g++ (its own folders, as it reports them), then g++'s
# freestanding C headers, then musl's instead of glibc's.
set(musl_compile_options -nostdinc -include ${CMAKE_CURRENT_LIST_DIR}/libc_shim.h)
foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
  if(dir MATCHES "/c\\+\\+/")
    list(APPEND musl_compile_options -isystem${dir})
  endif()
endforeach()
list(APPEND musl_compile_options -isystem${musl_gcclib}/include -isystem${ARCSWEEP_MUSL_INCLUDEDIR})

# glibc's start files and libraries are replaced by musl's (crtbeginT.o is
# g++'s start file of a static program). The unwinder is given the sorted
# index of the unwind data (--eh-frame-hdr, which a static link otherwise
# leaves out) for the lookup of libc_compat.cc.
set(musl_start_files -static -nostdlib -Wl,--eh-frame-hdr ${ARCSWEEP_MUSL_LIBDIR}/crt1.o
    ${ARCSWEEP_MUSL_LIBDIR}/crti.o ${musl_gcclib}/crtbeginT.o)
set(musl_libraries ${musl_gcclib}/libstdc++.a ${musl_gcclib}/libgcc.a ${musl_gcclib}/libgcc_eh.a
    ${ARCSWEEP_MUSL_LIBDIR}/libc.a)
set(musl_end_files ${musl_gcclib}/crtend.o ${ARCSWEEP_MUSL_LIBDIR}/crtn.o)

# A small program built this way must link, before the whole archiver is
# built on it.
set(musl_probe ${CMAKE_CURRENT_BINARY_DIR}/musl_probe)
file(WRITE ${musl_probe}.cc "#include <string>\n#include <stdexcept>\nint main(int argc, char**) {\n"
     "  try { if (argc > 0) throw std::runtime_error(std::string(\"probe\")); }\n"
     "  catch (const std::exception&) { return 0; }\n  return 1;\n}\n")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 ${musl_compile_options} ${musl_start_files}
                        ${musl_probe}.cc ${CMAKE_CURRENT_LIST_DIR}/libc_compat.cc
                        -Wl,--start-group ${musl_libraries} -Wl,--end-group ${musl_end_files}
                        -o ${musl_probe}
                RESULT_VARIABLE musl_probe_status OUTPUT_VARIABLE musl_probe_output
                ERROR_VARIABLE musl_probe_output)
if(NOT musl_probe_status EQUAL 0)
  musl_unavailable("a small program does not link on musl:\n${musl_probe_output}")
endif()

add_library(musl_runtime INTERFACE)
target_compile_options(musl_runtime INTERFACE ${musl_compile_options})
target_link_options(musl_runtime INTERFACE ${musl_start_files})
add_library(musl_libc_compat STATIC ${CMAKE_CURRENT_LIST_DIR}/libc_compat.cc ${CMAKE_CURRENT_LIST_DIR}/heap.cc)
target_compile_options(musl_libc_compat PRIVATE ${musl_compile_options})
# Whole and ahead of the libraries: its definitions (malloc, getenv) must be
# the ones the program and musl's own code get, never musl's.
target_link_libraries(musl_runtime INTERFACE -Wl,--whole-archive musl_libc_compat -Wl,--no-whole-archive
                      -Wl,--start-group ${musl_libraries} -Wl,--end-group ${musl_end_files})
set(ARCSWEEP_ARCHIVER_ON_MUSL ON)
message(STATUS "Archiver program on musl (${ARCSWEEP_MUSL_LIBDIR})")
