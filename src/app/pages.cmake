# Presence and the two static pages of the settings screen: the licence and the contact links.
list(APPEND QUORVINA_QML app/CopyrightView.qml app/ContactView.qml)
list(APPEND QUORVINA_CXX app/PresenceManager.h app/PresenceManager.cpp
  app/LicenseLines.h app/LicenseLines.cpp
  app/ContactLinks.h app/ContactLinks.cpp)
list(APPEND QUORVINA_RESOURCES ${PROJECT_SOURCE_DIR}/resources/LICENSE.md)

# The contact page's links are fixed per build. Every address must be an absolute URL; one that
# is not is left off the page (and logged).
set(default_chat_label "Community Chat")
set(default_social_label "Social")
set(default_source_label "Source Code")
set(QUORVINA_CONTACT_CHAT_LABEL "${default_chat_label}" CACHE STRING "Contact page: label of the community chat server")
set(QUORVINA_CONTACT_CHAT_URL "https://chat.quorvina.example.org" CACHE STRING "Contact page: invitation address of the community chat server")
set(QUORVINA_CONTACT_GROUP_ID "quorvina-community" CACHE STRING "Contact page: id of the community group in the app")
set(QUORVINA_CONTACT_SOCIAL_LABEL "${default_social_label}" CACHE STRING "Contact page: label of the social-network profile")
set(QUORVINA_CONTACT_SOCIAL_URL "https://social.quorvina.example.org/@quorvina" CACHE STRING "Contact page: address of the social-network profile")
set(QUORVINA_CONTACT_SOURCE_LABEL "${default_source_label}" CACHE STRING "Contact page: label of the source repository")
set(QUORVINA_CONTACT_SOURCE_URL "https://git.quorvina.example.org/quorvina" CACHE STRING "Contact page: address of the source repository")
set(QUORVINA_CONTACT_WEBSITE_URL "https://quorvina.example.org" CACHE STRING "Contact page: address of the web site")

set(contact_definitions)
foreach(setting CHAT_LABEL CHAT_URL GROUP_ID SOCIAL_LABEL SOCIAL_URL SOURCE_LABEL SOURCE_URL WEBSITE_URL)
  string(REPLACE "\\" "\\\\" value "${QUORVINA_CONTACT_${setting}}")
  string(REPLACE "\"" "\\\"" value "${value}")
  list(APPEND contact_definitions "QUORVINA_CONTACT_${setting}=\"${value}\"")
endforeach()
set_source_files_properties(app/ContactLinks.cpp PROPERTIES COMPILE_DEFINITIONS "${contact_definitions}")

# Both pages show texts through qsTr(variable), which lupdate cannot follow: the licence's lines
# and the default contact labels (a build's own labels show as they are) are written out for it,
# for the translation catalogues only; this file is never compiled.
set(texts "// Generated from resources/LICENSE.md and src/app/pages.cmake, for lupdate only.\n")
set(license ${PROJECT_SOURCE_DIR}/resources/LICENSE.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license})
file(READ ${license} rest)
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "\n" end)
  if(end EQUAL -1)
    set(line "${rest}")
    set(rest "")
  else()
    string(SUBSTRING "${rest}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${rest}" ${end} -1 rest)
  endif()
  string(REGEX REPLACE "\r$" "" line "${line}")
  string(STRIP "${line}" blank)
  if(NOT blank STREQUAL "")
    string(REPLACE "\\" "\\\\" line "${line}")
    string(REPLACE "\"" "\\\"" line "${line}")
    string(APPEND texts "QT_TRANSLATE_NOOP(\"CopyrightView\", \"${line}\")\n")
  endif()
endwhile()
foreach(label IN ITEMS "${default_chat_label}" "${default_social_label}" "${default_source_label}")
  string(APPEND texts "QT_TRANSLATE_NOOP(\"ContactView\", \"${label}\")\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/i18n/PageTexts.cpp.new "${texts}")
configure_file(${CMAKE_BINARY_DIR}/i18n/PageTexts.cpp.new ${CMAKE_BINARY_DIR}/i18n/PageTexts.cpp
  COPYONLY)
list(APPEND QUORVINA_TR_TEXTS ${CMAKE_BINARY_DIR}/i18n/PageTexts.cpp)
