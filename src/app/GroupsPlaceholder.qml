import QtQuick

// Stands in for the Groups tab until it lands.
TabPlaceholder {
    title: qsTr("Groups")
}
