# Settings: the settings screen's view model, its colour strings and cropping, and the picture
# function the profile screens share.
list(APPEND QUORVINA_CXX settings/SettingsViewModel.h settings/SettingsViewModel.cpp
  settings/ColorStrings.h settings/ColorStrings.cpp settings/ImageCropping.h
  settings/ImageCropping.cpp settings/PickedPhotoLoader.h settings/PickedPhotoLoader.cpp
  settings/PhotoItem.h settings/PhotoItem.cpp)
# The Settings tab.
list(APPEND QUORVINA_QML settings/DataUrlImage.qml settings/SettingsView.qml
  settings/SettingsGroupBox.qml settings/SettingsMenuPicker.qml settings/ProfileTextField.qml
  settings/SettingsLinkRow.qml)
# The circular cropper of the avatar and the banner, and the cover that presents it.
list(APPEND QUORVINA_QML settings/ImageCropperView.qml settings/ImageCropperCover.qml)
# The settings screen's information sheets.
list(APPEND QUORVINA_QML settings/WhatsNewView.qml settings/GroupFeature.qml settings/ApiHelpView.qml)
