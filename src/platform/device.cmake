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

# No passcode is built in unless the builder chooses one; QUORVINA_DEVELOPER_PASSCODE in the
# environment overrides it at run time (see resources/config/README.md).
set(QUORVINA_DEVELOPER_PASSCODE "" CACHE STRING
  "Developer-mode passcode built into the application; empty turns developer mode off")
# Hex survives any character the passcode may hold on its way through a compiler flag.
string(HEX "${QUORVINA_DEVELOPER_PASSCODE}" _quorvina_passcode_hex)
set_property(SOURCE platform/config/AppConfiguration.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  QUORVINA_DEVELOPER_PASSCODE_HEX="${_quorvina_passcode_hex}")
