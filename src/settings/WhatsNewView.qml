import QtQuick
import QtQuick.Controls

// Placeholder until the sheet is built.
Item {
    signal dismissed
}
