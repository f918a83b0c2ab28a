# Settings: for now the picture function the profile screens share.
list(APPEND QUORVINA_QML settings/DataUrlImage.qml)
