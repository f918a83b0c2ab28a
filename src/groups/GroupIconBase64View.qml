import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A group icon from its picture string, by the one data-URL rule, scaled to fill the caller's
// frame; anything that does not decode shows "person.3.fill" stretched to the frame. The caller
// gives the frame and the circular clip.
Base64ImageView {
    objectName: "groupIconBase64View"
    fallbackSymbol: "person.3.fill"
    fallbackColor: Colors.label
}
