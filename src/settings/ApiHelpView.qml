import QtQuick
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The API-key guide, a sheet of the settings screen: where each AI service's key comes from.
// It holds its own navigation stack, so its bar shows "Done" alone. The hints are plain texts:
// nothing here opens a link.
Item {
    id: root
    objectName: "apiHelpView"

    // "Done": the presenter closes the sheet.
    signal dismissed

    NavigationStack {
        anchors.fill: parent

        initialItem: Item {
            id: guide

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                NavigationBar {
                    Layout.fillWidth: true
                    page: guide
                    title: qsTr("API Guide")

                    TextButton {
                        objectName: "apiHelpDone"
                        text: qsTr("Done")
                        font: Typography.headline
                        onClicked: root.dismissed()
                    }
                }

                Flickable {
                    id: scroller
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentWidth: width
                    contentHeight: section.implicitHeight + 32
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true

                    ColumnLayout {
                        width: scroller.width
                        spacing: 0

                        GroupFormSection {
                            id: section
                            objectName: "apiHelpSection"
                            header: qsTr("How to get an API Key?")

                            ServiceRow {
                                first: true
                                name: qsTr("🍎 Apple Intelligence")
                                hint: qsTr("Requires supported device, no API Key needed.")
                                hintColor: Colors.green
                            }
                            ServiceRow {
                                name: qsTr("🤖 Google Gemini")
                                hint: qsTr("Create in Google AI Studio.")
                                hintColor: Colors.gray
                            }
                            ServiceRow {
                                name: qsTr("💬 OpenAI")
                                hint: qsTr("Create in OpenAI Platform.")
                                hintColor: Colors.gray
                            }
                        }
                    }
                }
            }
        }
    }

    // One service: its name over where its key is made.
    component ServiceRow: ColumnLayout {
        id: serviceRow

        property string name
        property string hint
        property color hintColor
        property bool first: false

        objectName: "serviceRow"
        Layout.fillWidth: true
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            visible: !serviceRow.first
            implicitHeight: 1
            color: Colors.separator
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 11
            Layout.bottomMargin: 11
            spacing: 8

            Text {
                objectName: "serviceName"
                Layout.fillWidth: true
                text: serviceRow.name
                textFormat: Text.PlainText
                font: Typography.headline
                color: Colors.label
                wrapMode: Text.Wrap
            }

            Text {
                objectName: "serviceHint"
                Layout.fillWidth: true
                text: serviceRow.hint
                textFormat: Text.PlainText
                font: Typography.subheadline
                color: serviceRow.hintColor
                wrapMode: Text.Wrap
            }
        }
    }
}
