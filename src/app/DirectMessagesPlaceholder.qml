import QtQuick

// Stands in for the Direct Messages tab until it lands.
TabPlaceholder {
    title: qsTr("Direct Messages")
}
