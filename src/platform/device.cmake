# Device settings, secure store and the configuration resource.
find_package(Qt6 REQUIRED COMPONENTS DBus)
find_package(Qt6Keychain REQUIRED)
# The core's link interface carries these into the tests' directories, where a target found
# only here would be unknown. The alias Qt6Keychain::Qt6Keychain stays local, so link its target.
set_target_properties(qt6keychain PROPERTIES IMPORTED_GLOBAL TRUE)

list(APPEND QUORVINA_CXX
  platform/settings/DeviceSettings.h platform/settings/DeviceSettings.cpp
  platform/secure/SecureStore.h platform/secure/SecureStore.cpp
  platform/config/AppConfiguration.h platform/config/AppConfiguration.cpp)
list(APPEND QUORVINA_RESOURCES ${PROJECT_SOURCE_DIR}/resources/config/quorvina.json)
list(APPEND QUORVINA_LIBS qt6keychain Qt6::DBus)

# The developer passcode: 8 characters, chosen at build time. Only a salted SHA-256 digest
# reaches the binary; the salt is new at every configuration. Empty turns developer mode off.
set(QUORVINA_DEVELOPER_PASSCODE "Qv4-Dev!" CACHE STRING
  "Developer-mode passcode (8 characters), built in as a salted hash; empty turns it off")
string(LENGTH "${QUORVINA_DEVELOPER_PASSCODE}" _quorvina_passcode_length)
if(NOT _quorvina_passcode_length EQUAL 0 AND NOT _quorvina_passcode_length EQUAL 8)
  message(WARNING "QUORVINA_DEVELOPER_PASSCODE should be 8 characters long")
endif()
string(RANDOM LENGTH 32 ALPHABET "0123456789abcdef" _quorvina_passcode_salt)
if(_quorvina_passcode_length EQUAL 0)
  set(_quorvina_passcode_digest "")
else()
  string(SHA256 _quorvina_passcode_digest
    "${_quorvina_passcode_salt}${QUORVINA_DEVELOPER_PASSCODE}")
endif()
set_property(SOURCE platform/config/AppConfiguration.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  QUORVINA_DEVELOPER_PASSCODE_SALT="${_quorvina_passcode_salt}"
  QUORVINA_DEVELOPER_PASSCODE_SHA256="${_quorvina_passcode_digest}")
