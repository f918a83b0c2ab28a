# Settings: the settings screen's view model and the picture function the profile screens share.
list(APPEND QUORVINA_CXX settings/SettingsViewModel.h settings/SettingsViewModel.cpp)
list(APPEND QUORVINA_QML settings/DataUrlImage.qml)
