import QtQuick

// Placeholder until the row is built.
Item {
    property string icon
    property string title
    property string desc
}
