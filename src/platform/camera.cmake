# The camera QR scanner: Qt Multimedia's camera and video sink, codes read by ZXing-C++.
find_package(ZXing REQUIRED)
# The core's link interface carries it into the tests' directories.
set_target_properties(ZXing::ZXing PROPERTIES IMPORTED_GLOBAL TRUE)
list(APPEND QUORVINA_CXX
  platform/camera/QRFrameDecoder.h platform/camera/QRFrameDecoder.cpp
  platform/camera/CameraQRScanner.h platform/camera/CameraQRScanner.cpp)
list(APPEND QUORVINA_LIBS Qt6::Multimedia ZXing::ZXing)
