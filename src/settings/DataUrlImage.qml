import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// imageFromDataURL: a data-URL picture string as an image scaled to fill the item's frame (its
// parent clips), decoded by the one data-URL rule. What does not decode, and a string that is
// no data URL, shows the "photo" symbol in the label colour, stretched to the frame.
Base64ImageView {
    property string source

    base64String: source
    fallbackSymbol: "photo"
    fallbackColor: Colors.label
}
