# Run by CPack after it has installed the program into its staging tree and before it builds the
# Debian package: turns the plain install into what Debian's policy asks of a binary package.
# The plain `cmake --install` tree is left as it is; only the package gets these changes.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/bin")
    message(FATAL_ERROR "debiantree: no staged install below ${root}")
endif()
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

# gzip -n keeps the name and time stamp out of the archive, so that the package is reproducible.
function(velmorin_gzip source target)
    execute_process(COMMAND "${CPACK_VELMORIN_GZIP}" -9 -n -c "${source}"
        OUTPUT_FILE "${target}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "debiantree: gzip of ${source} failed: ${status}")
    endif()
    file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# The program and its window's module go without their symbols and the compiler's notes, as
# Debian's own tools strip them.
file(GLOB programs "${root}/bin/*" "${root}/${CPACK_VELMORIN_MODULE_DIR}/*.so")
foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_VELMORIN_STRIP}" --remove-section=.comment --remove-section=.note
        --strip-unneeded "${program}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "debiantree: strip of ${program} failed: ${status}")
    endif()
endforeach()

# Manual pages are installed compressed.
file(GLOB pages "${root}/share/man/man*/*.[0-9]")
foreach(page IN LISTS pages)
    velmorin_gzip("${page}" "${page}.gz")
    file(REMOVE "${page}")
endforeach()

# Every package carries its copyright in the machine-readable form and a Debian changelog.
file(COPY_FILE "${CPACK_VELMORIN_DEBIAN_DIR}/copyright" "${doc}/copyright")
file(CHMOD "${doc}/copyright" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
velmorin_gzip("${CPACK_VELMORIN_CHANGELOG}" "${doc}/changelog.Debian.gz")
