# The invitation QR code (libqrencode) and its screen, and the camera scanner's view.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET GLOBAL libqrencode)
list(APPEND QUORVINA_CXX friends/QRCode.h friends/QRCode.cpp)
list(APPEND QUORVINA_QML friends/QRCodeView.qml friends/CameraQRScannerView.qml)
list(APPEND QUORVINA_LIBS PkgConfig::QRENCODE)
