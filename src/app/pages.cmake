# Presence and the two static pages of the settings screen: the licence and the contact links.
list(APPEND QUORVINA_QML app/CopyrightView.qml app/ContactView.qml)
list(APPEND QUORVINA_CXX app/PresenceManager.h app/PresenceManager.cpp
  app/LicenseLines.h app/LicenseLines.cpp
  app/ContactLinks.h app/ContactLinks.cpp)
list(APPEND QUORVINA_RESOURCES ${PROJECT_SOURCE_DIR}/resources/LICENSE.md)

# The contact page's links are fixed per build. Every address must be an absolute URL; one that
# is not is left off the page (and logged).
set(QUORVINA_CONTACT_CHAT_LABEL "Community Chat" CACHE STRING "Contact page: label of the community chat server")
set(QUORVINA_CONTACT_CHAT_URL "https://chat.quorvina.example.org" CACHE STRING "Contact page: invitation address of the community chat server")
set(QUORVINA_CONTACT_GROUP_ID "quorvina-community" CACHE STRING "Contact page: id of the community group in the app")
set(QUORVINA_CONTACT_SOCIAL_LABEL "Social" CACHE STRING "Contact page: label of the social-network profile")
set(QUORVINA_CONTACT_SOCIAL_URL "https://social.quorvina.example.org/@quorvina" CACHE STRING "Contact page: address of the social-network profile")
set(QUORVINA_CONTACT_SOURCE_LABEL "Source Code" CACHE STRING "Contact page: label of the source repository")
set(QUORVINA_CONTACT_SOURCE_URL "https://git.quorvina.example.org/quorvina" CACHE STRING "Contact page: address of the source repository")
set(QUORVINA_CONTACT_WEBSITE_URL "https://quorvina.example.org" CACHE STRING "Contact page: address of the web site")

set(contact_definitions)
foreach(setting CHAT_LABEL CHAT_URL GROUP_ID SOCIAL_LABEL SOCIAL_URL SOURCE_LABEL SOURCE_URL WEBSITE_URL)
  string(REPLACE "\\" "\\\\" value "${QUORVINA_CONTACT_${setting}}")
  string(REPLACE "\"" "\\\"" value "${value}")
  list(APPEND contact_definitions "QUORVINA_CONTACT_${setting}=\"${value}\"")
endforeach()
set_source_files_properties(app/ContactLinks.cpp PROPERTIES COMPILE_DEFINITIONS "${contact_definitions}")
