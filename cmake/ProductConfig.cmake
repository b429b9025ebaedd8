# Deployment values of the product. They are build settings rather than literals in
# the code, so a publisher sets them once per build (see the README, "For publishers").

# Legacy host table: up to four rows "official=legacy", separated by ';', in the
# order account API host, release download host, website, website with www.
# Empty by default: the host policy then never changes a URL.
set(DL_LEGACY_HOSTS "" CACHE STRING "Legacy host table: official=legacy;... (at most 4 rows)")

set(_dl_rows "")
foreach(row IN LISTS DL_LEGACY_HOSTS)
  if(NOT row MATCHES "^([a-z0-9.-]+)=([a-z0-9.-]+)$")
    message(FATAL_ERROR "DL_LEGACY_HOSTS: '${row}' is not official=legacy in lower case")
  endif()
  string(APPEND _dl_rows "    {L\"${CMAKE_MATCH_1}\", L\"${CMAKE_MATCH_2}\"},\n")
endforeach()
list(LENGTH DL_LEGACY_HOSTS _dl_row_count)
if(_dl_row_count GREATER 4)
  message(FATAL_ERROR "DL_LEGACY_HOSTS: at most four rows")
endif()
set(DL_LEGACY_HOST_ROWS "${_dl_rows}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/product_config.h.in
               ${CMAKE_BINARY_DIR}/generated/product_config.h @ONLY)
