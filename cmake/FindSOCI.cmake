# FindSOCI: the SOCI database access library, which installs no CMake package of its own.
#
#   find_package(SOCI REQUIRED COMPONENTS core sqlite3 postgresql)
#
# Imported targets: SOCI::core and one per backend asked for (SOCI::sqlite3, SOCI::postgresql),
# each linking SOCI::core. The PostgreSQL backend's headers include libpq's, so SOCI::postgresql
# links PostgreSQL::PostgreSQL as well. Includes read <soci/soci.h>.
include(FindPackageHandleStandardArgs)

find_path(SOCI_INCLUDE_DIR soci/soci.h)
find_library(SOCI_core_LIBRARY soci_core)
mark_as_advanced(SOCI_INCLUDE_DIR SOCI_core_LIBRARY)
if(SOCI_core_LIBRARY)
  set(SOCI_core_FOUND TRUE)
endif()

set(_soci_backends ${SOCI_FIND_COMPONENTS})
list(REMOVE_ITEM _soci_backends core)
foreach(_soci_backend IN LISTS _soci_backends)
  find_library(SOCI_${_soci_backend}_LIBRARY soci_${_soci_backend})
  mark_as_advanced(SOCI_${_soci_backend}_LIBRARY)
  set(SOCI_${_soci_backend}_FOUND FALSE)
  if(SOCI_${_soci_backend}_LIBRARY)
    set(SOCI_${_soci_backend}_FOUND TRUE)
  endif()
endforeach()
if("postgresql" IN_LIST _soci_backends)
  find_package(PostgreSQL QUIET)
  if(NOT PostgreSQL_FOUND)
    set(SOCI_postgresql_FOUND FALSE)
  endif()
endif()

find_package_handle_standard_args(SOCI REQUIRED_VARS SOCI_core_LIBRARY SOCI_INCLUDE_DIR
                                  HANDLE_COMPONENTS)

if(SOCI_FOUND AND NOT TARGET SOCI::core)
  add_library(SOCI::core UNKNOWN IMPORTED)
  set_target_properties(SOCI::core PROPERTIES IMPORTED_LOCATION "${SOCI_core_LIBRARY}"
                                              INTERFACE_INCLUDE_DIRECTORIES "${SOCI_INCLUDE_DIR}")
  foreach(_soci_backend IN LISTS _soci_backends)
    add_library(SOCI::${_soci_backend} UNKNOWN IMPORTED)
    set_target_properties(SOCI::${_soci_backend} PROPERTIES
                          IMPORTED_LOCATION "${SOCI_${_soci_backend}_LIBRARY}"
                          INTERFACE_LINK_LIBRARIES SOCI::core)
  endforeach()
  if(TARGET SOCI::postgresql)
    set_property(TARGET SOCI::postgresql APPEND PROPERTY INTERFACE_LINK_LIBRARIES
                 PostgreSQL::PostgreSQL)
  endif()
endif()
unset(_soci_backends)
unset(_soci_backend)
