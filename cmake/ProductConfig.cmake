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

# Built-in keys: PEM files of the NIST P-256 public keys that sign releases and news.
# None by default: such a build trusts only the keys listed in launcher.json.
set(DL_RELEASE_KEY_PEM "" CACHE FILEPATH "PEM file of the built-in release key (optional)")
set(DL_NEWS_KEY_PEM "" CACHE FILEPATH "PEM file of the built-in news key (optional)")
option(DL_ALLOW_CONFIG_KEYS "Add the keys of launcher.json to the built-in ones" OFF)

# The default addresses of the three link buttons (launcher.json may override them).
set(DL_WEBSITE_URL "https://www.duskmerelegends.com/" CACHE STRING "Default website link")
set(DL_DISCORD_URL "https://discord.gg/duskmerelegends" CACHE STRING "Default Discord link")
set(DL_COFFEE_URL "https://buymeacoffee.com/duskmerelegends" CACHE STRING
    "Default Buy Me a Coffee link")

# Entropy that binds the stored renewal token to this product (50 ASCII bytes).
# Changing it makes every stored sign-in unreadable (players sign in again).
set(DL_TOKEN_ENTROPY "QuillfenLauncher|DuskmereLegends|renewal-token|v1|" CACHE STRING
    "DPAPI entropy of the stored renewal token, exactly 50 ASCII characters")

string(LENGTH "${DL_TOKEN_ENTROPY}" _dl_entropy_length)
if(NOT _dl_entropy_length EQUAL 50 OR NOT DL_TOKEN_ENTROPY MATCHES "^[ -~]+$")
  message(FATAL_ERROR "DL_TOKEN_ENTROPY must be exactly 50 printable ASCII characters")
endif()
foreach(url DL_WEBSITE_URL DL_DISCORD_URL DL_COFFEE_URL DL_TOKEN_ENTROPY)
  if("${${url}}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${url} must not contain quotation marks or backslashes")
  endif()
endforeach()

function(dl_read_key_file variable file)
  set(text "")
  if(file)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "${variable}: no file '${file}'")
    endif()
    file(READ "${file}" text)
    string(STRIP "${text}" text)
    # A PEM text holds only base64, hyphens, letters and line ends: safe in a raw
    # string literal.
    if(NOT text MATCHES "^[-A-Za-z0-9+/= \r\n]+$")
      message(FATAL_ERROR "${variable}: '${file}' is not a PEM public key text")
    endif()
  endif()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
dl_read_key_file(DL_RELEASE_KEY_TEXT "${DL_RELEASE_KEY_PEM}")
dl_read_key_file(DL_NEWS_KEY_TEXT "${DL_NEWS_KEY_PEM}")
if(DL_ALLOW_CONFIG_KEYS)
  set(DL_ALLOW_CONFIG_KEYS_VALUE true)
else()
  set(DL_ALLOW_CONFIG_KEYS_VALUE false)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/product_keys.h.in
               ${CMAKE_BINARY_DIR}/generated/product_keys.h @ONLY)

# The release sequence of this launcher build: it updates itself only to a launcher
# release with a higher one. Compiled into selfupdate/build_sequence.cpp.
set(DL_LAUNCHER_BUILD_SEQUENCE 8 CACHE STRING "Release sequence of this launcher build")
if(NOT DL_LAUNCHER_BUILD_SEQUENCE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "DL_LAUNCHER_BUILD_SEQUENCE must be a positive whole number")
endif()

# The launcher's version as players and administrators see it (the file's version
# resource, Explorer's Details tab): three numbers, the build sequence as the fourth.
set(DL_LAUNCHER_VERSION "${PROJECT_VERSION}" CACHE STRING "Launcher version, major.minor.patch")
if(NOT DL_LAUNCHER_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "DL_LAUNCHER_VERSION must be three numbers such as 1.4.2")
endif()
set(DL_VERSION_MAJOR ${CMAKE_MATCH_1})
set(DL_VERSION_MINOR ${CMAKE_MATCH_2})
set(DL_VERSION_PATCH ${CMAKE_MATCH_3})
foreach(part DL_VERSION_MAJOR DL_VERSION_MINOR DL_VERSION_PATCH)
  if(${part} GREATER 65535)
    message(FATAL_ERROR "DL_LAUNCHER_VERSION: each number must be at most 65535")
  endif()
endforeach()
# The fixed file version has 16-bit fields; a larger sequence shows there as 65535
# and in full in the texts.
set(DL_VERSION_SEQUENCE_FIELD ${DL_LAUNCHER_BUILD_SEQUENCE})
string(LENGTH "${DL_LAUNCHER_BUILD_SEQUENCE}" _dl_sequence_digits)
if(_dl_sequence_digits GREATER 5 OR DL_LAUNCHER_BUILD_SEQUENCE GREATER 65535)
  set(DL_VERSION_SEQUENCE_FIELD 65535)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_info.h.in
               ${CMAKE_BINARY_DIR}/generated/version_info.h @ONLY)
