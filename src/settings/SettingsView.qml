import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The Settings tab: its own navigation stack, whose root page edits the signed-in user's
// profile (banner, avatar, username, pronouns, bio, status, saved in one merge) and the device
// preferences (decoration, language, privacy, theme and its colours, AI summaries and key).
// Every appearance reloads the profile; a preference is stored the moment it changes.
NavigationStack {
    id: root
    objectName: "settingsView"

    signal logout

    readonly property SettingsViewModel viewModel: settingsModel
    // The custom theme's colours as the pickers show them, refreshed at every appearance.
    property color colorStart: Colors.orange
    property color colorEnd: Colors.pink
    // The colours' first values are no change the pickers store.
    property bool appearedOnce: false
    // The sheets and alerts of the last groups, each shown while its flag is true.
    property bool showWhatsNew: false
    property bool showApiHelp: false
    property bool showDeleteConfirm: false
    property bool showDevAlert: false
    property string devPasscode: ""
    // The last photos picked for the avatar and the banner (QImages), kept until replaced, and
    // the flags that present their croppers.
    property var rawAvatarImage: null
    property var rawBannerImage: null
    property bool showAvatarCropper: false
    property bool showBannerCropper: false

    readonly property var decorationOptions: [
        { text: qsTr("None"), value: "none" },
        { text: qsTr("Cyberpunk"), value: "cyberpunk" },
        { text: qsTr("Neon Cyan"), value: "neon" },
        { text: qsTr("Golden Crown"), value: "crown" },
        { text: qsTr("Matrix"), value: "matrix" },
        { text: qsTr("Fire Aura"), value: "fire" }
    ]
    // Each language under its own name, as the language picker shows them everywhere.
    readonly property var languageOptions: [
        { text: qsTr("System Default"), value: "system" },
        { text: "English", value: "en" },
        { text: "繁體中文", value: "zh-HK" },
        { text: "简体中文", value: "zh-Hans" },
        { text: "Français", value: "fr" },
        { text: "Deutsch", value: "de" },
        { text: "Italiano", value: "it" },
        { text: "日本語", value: "ja" },
        { text: "한국어", value: "ko" },
        { text: "Português", value: "pt" }
    ]
    readonly property var themeOptions: [
        { text: qsTr("System"), value: "system" },
        { text: qsTr("Dark Mode"), value: "dark" },
        { text: qsTr("Light Mode"), value: "light" },
        { text: qsTr("Custom Gradient"), value: "custom" }
    ]
    readonly property var modeOptions: [
        { text: qsTr("Off"), value: "off" },
        { text: qsTr("Manual"), value: "manual" },
        { text: qsTr("Auto-All"), value: "all" },
        { text: qsTr("Auto-Long"), value: "long" }
    ]
    readonly property var modelOptions: [
        { text: qsTr("🍎 Apple Intelligence"), value: "apple" },
        { text: qsTr("🤖 Google Gemini"), value: "gemini" },
        { text: qsTr("💬 OpenAI"), value: "openai" },
        { text: qsTr("Claude"), value: "claude" }
    ]

    function appeared() {
        settingsModel.fetchProfile();
        settingsModel.loadAiApiKey();
        root.appearedOnce = true;
        root.colorStart = ColorStrings.pickerColorFromHex(DeviceSettings.customGradStart);
        root.colorEnd = ColorStrings.pickerColorFromHex(DeviceSettings.customGradEnd);
    }

    // The pickers store their colour only while they are shown, that is in the custom theme.
    onColorStartChanged: if (root.appearedOnce && DeviceSettings.appTheme === "custom")
        DeviceSettings.customGradStart = ColorStrings.toHex(root.colorStart)
    onColorEndChanged: if (root.appearedOnce && DeviceSettings.appTheme === "custom")
        DeviceSettings.customGradEnd = ColorStrings.toHex(root.colorEnd)
    onVisibleChanged: if (visible) root.appeared()

    // A file picked in the dialog: loaded off the main thread, then cropped. With a file dialog
    // every accepted pick is a choice of its own, the same file again included.
    function loadPickedPhoto(file: url, isBanner: bool) {
        photoLoader.loadPickedPhoto(file, isBanner);
    }

    function pickPhoto(isBanner: bool) {
        photoDialog.forBanner = isBanner;
        photoDialog.open();
    }

    SettingsViewModel {
        id: settingsModel
        onAccountDeleted: root.logout()
    }

    SessionLogOut {
        id: session
        onLoggedOut: root.logout()
    }

    // "Unlock": a wrong code shows nothing, and the field is empty either way.
    function checkDeveloperPasscode() {
        settingsModel.checkDeveloperPasscode(root.devPasscode);
        root.devPasscode = "";
    }

    // Each presentation builds a new sheet page, so its own state starts afresh.
    onShowWhatsNewChanged: if (showWhatsNew) whatsNewSheet.show(whatsNewPage)
    onShowApiHelpChanged: if (showApiHelp) apiHelpSheet.show(apiHelpPage)
    // The field is empty whenever the alert opens, however it was closed before.
    onShowDevAlertChanged: if (showDevAlert) root.devPasscode = ""

    Component {
        id: whatsNewPage
        WhatsNewView {
            id: whatsNew
            // The sheet's own stack closes the sheet from its root page.
            onDismissed: {
                const stack = whatsNew.StackView.view as NavigationStack;
                if (stack)
                    stack.dismiss();
            }
        }
    }

    Component {
        id: apiHelpPage
        ApiHelpView {
            id: apiHelp
            // The sheet's own stack closes the sheet from its root page.
            onDismissed: {
                const stack = apiHelp.StackView.view as NavigationStack;
                if (stack)
                    stack.dismiss();
            }
        }
    }

    NavigationSheet {
        id: whatsNewSheet
        objectName: "whatsNewSheet"
        onClosed: root.showWhatsNew = false
    }

    NavigationSheet {
        id: apiHelpSheet
        objectName: "apiHelpSheet"
        onClosed: root.showApiHelp = false
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Colors.separator
    }

    // The pages the system rows push, each under a bar with the way back.
    component PushedPage: Item {
        id: pushed
        property string title
        default property alias content: body.data

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            NavigationBar {
                Layout.fillWidth: true
                page: pushed
                title: pushed.title
            }

            Item {
                id: body
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }

    Component {
        id: contactPage
        PushedPage {
            objectName: "contactPage"
            title: qsTr("Contact")
            ContactView {
                anchors.fill: parent
            }
        }
    }

    Component {
        id: copyrightPage
        PushedPage {
            objectName: "copyrightPage"
            title: qsTr("Copyright")
            CopyrightView {
                anchors.fill: parent
            }
        }
    }

    Component {
        id: adminPage
        AdminDashboardView {}
    }

    AppAlert {
        objectName: "deleteAccountAlert"
        title: qsTr("Delete Account")
        message: qsTr("Are you sure? This action cannot be undone. (You may need to log in again if this fails).")
        actions: [
            AlertAction {
                objectName: "deleteAccountCancel"
                text: qsTr("Cancel")
                role: AlertAction.Cancel
            },
            AlertAction {
                objectName: "deleteAccountConfirm"
                text: qsTr("Delete")
                role: AlertAction.Destructive
                onTriggered: settingsModel.deleteAccountConfirmed()
            }
        ]
        shown: root.showDeleteConfirm
        onDismissed: root.showDeleteConfirm = false
    }

    AppAlert {
        id: devAlert
        objectName: "developerPasscodeAlert"
        title: qsTr("Developer Passcode")
        message: qsTr("This area is restricted to developers.")
        actions: [
            AlertAction {
                objectName: "developerPasscodeCancel"
                text: qsTr("Cancel")
                role: AlertAction.Cancel
                onTriggered: root.devPasscode = ""
            },
            AlertAction {
                objectName: "developerPasscodeUnlock"
                text: qsTr("Unlock")
                onTriggered: root.checkDeveloperPasscode()
            }
        ]
        shown: root.showDevAlert
        onDismissed: root.showDevAlert = false
        onOpened: passcodeField.forceActiveFocus()

        TextField {
            id: passcodeField
            objectName: "developerPasscodeField"
            Accessible.name: qsTr("Enter Developer Passcode")
            Layout.fillWidth: true
            Layout.topMargin: 12
            echoMode: TextInput.Password
            placeholderText: qsTr("Enter Developer Passcode")
            placeholderTextColor: Colors.secondaryLabel
            color: Colors.label
            font: Typography.body
            text: root.devPasscode
            onTextEdited: root.devPasscode = text
            onAccepted: {
                root.checkDeveloperPasscode();
                devAlert.close();
            }
            background: Rectangle {
                radius: 6
                color: Colors.systemBackground
                border.width: 1
                border.color: Colors.separator
            }
        }
    }

    FileDialog {
        id: photoDialog
        objectName: "photoDialog"
        property bool forBanner: false
        title: qsTr("Choose a Photo")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)")]
        onAccepted: root.loadPickedPhoto(selectedFile, forBanner)
    }

    PickedPhotoLoader {
        id: photoLoader
        onPhotoLoaded: (photo, isBanner) => {
            if (isBanner) {
                root.rawBannerImage = photo;
                root.showBannerCropper = true;
            } else {
                root.rawAvatarImage = photo;
                root.showAvatarCropper = true;
            }
        }
    }

    ImageCropperCover {
        objectName: "avatarCropperCover"
        image: root.rawAvatarImage
        presented: root.showAvatarCropper
        onDismissed: root.showAvatarCropper = false
        onCrop: picture => settingsModel.uploadImage(picture, false)
    }

    ImageCropperCover {
        objectName: "bannerCropperCover"
        image: root.rawBannerImage
        presented: root.showBannerCropper
        onDismissed: root.showBannerCropper = false
        onCrop: picture => settingsModel.uploadImage(picture, true)
    }

    ColorDialog {
        id: colorDialog
        objectName: "colorDialog"
        property bool editsStart: true
        onAccepted: {
            if (editsStart)
                root.colorStart = selectedColor;
            else
                root.colorEnd = selectedColor;
        }
    }

    component ColorRow: RowLayout {
        id: colorRow
        property string title
        property color color
        signal pick
        Layout.fillWidth: true

        Text {
            Layout.fillWidth: true
            text: colorRow.title
            textFormat: Text.PlainText
            font: Typography.body
            color: Colors.label
        }

        AbstractButton {
            objectName: "swatch"
            Accessible.name: colorRow.title
            implicitWidth: 28
            implicitHeight: 28
            background: Rectangle {
                radius: 14
                color: colorRow.color
                border.width: 1
                border.color: Colors.separator
            }
            onClicked: colorRow.pick()
        }
    }

    component SettingsSwitch: RowLayout {
        id: switchRow
        property string title
        property alias checked: toggle.checked
        signal toggled(bool checked)
        Layout.fillWidth: true

        Text {
            Layout.fillWidth: true
            text: switchRow.title
            textFormat: Text.PlainText
            font: Typography.body
            color: Colors.label
            wrapMode: Text.Wrap
        }

        Switch {
            id: toggle
            objectName: "toggle"
            Accessible.name: switchRow.title
            onToggled: switchRow.toggled(checked)
        }
    }

    initialItem: AppThemeModifier {
        id: home
        objectName: "settingsHome"

        StackView.onActivated: root.appeared()

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            NavigationBar {
                Layout.fillWidth: true
                page: home
                title: qsTr("Settings")
            }

            Flickable {
                id: scroller
                objectName: "settingsScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentHeight: content.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                ColumnLayout {
                    id: content
                    width: scroller.width
                    spacing: 0

                    // The banner, with the avatar overlapping its lower edge.
                    Item {
                        objectName: "banner"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 150
                        clip: true

                        Rectangle {
                            anchors.fill: parent
                            visible: settingsModel.isUploadingBanner
                            color: Qt.rgba(Colors.gray.r, Colors.gray.g, Colors.gray.b, 0.3)
                            BusyIndicator {
                                anchors.centerIn: parent
                                running: parent.visible
                            }
                        }

                        DataUrlImage {
                            objectName: "bannerPicture"
                            anchors.fill: parent
                            visible: !settingsModel.isUploadingBanner
                                && settingsModel.bannerURL.startsWith("data:image")
                            source: visible ? settingsModel.bannerURL : ""
                        }

                        Rectangle {
                            objectName: "bannerPlaceholder"
                            anchors.fill: parent
                            visible: !settingsModel.isUploadingBanner
                                && !settingsModel.bannerURL.startsWith("data:image")
                            color: Qt.rgba(Colors.blue.r, Colors.blue.g, Colors.blue.b, 0.4)
                        }

                        AbstractButton {
                            id: bannerPicker
                            objectName: "bannerPicker"
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.margins: 12
                            padding: 8
                            onClicked: root.pickPhoto(true)
                            contentItem: Symbol {
                                name: "camera.fill"
                                size: Typography.body.pixelSize
                                color: "white"
                                opacity: bannerPicker.down ? 0.6 : 1
                            }
                            background: Rectangle {
                                radius: width / 2
                                color: Qt.rgba(0, 0, 0, 0.6)
                            }
                        }
                    }

                    Item {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 40

                        Item {
                            objectName: "avatar"
                            x: 20
                            y: -40
                            width: 80
                            height: 80

                            Rectangle {
                                anchors.fill: parent
                                visible: settingsModel.isUploading
                                radius: 40
                                color: Qt.rgba(Colors.gray.r, Colors.gray.g, Colors.gray.b, 0.2)
                                BusyIndicator {
                                    anchors.centerIn: parent
                                    running: parent.visible
                                }
                            }

                            Item {
                                anchors.fill: parent
                                visible: !settingsModel.isUploading

                                DataUrlImage {
                                    anchors.fill: parent
                                    visible: settingsModel.avatarURL.startsWith("data:image")
                                    circular: true
                                    source: visible ? settingsModel.avatarURL : ""
                                }

                                PictureItem {
                                    id: webAvatar
                                    anchors.fill: parent
                                    visible: PictureStrings.form(settingsModel.avatarURL) === "web"
                                    circular: true
                                    source: visible ? settingsModel.avatarURL : ""
                                }

                                BusyIndicator {
                                    anchors.centerIn: parent
                                    running: webAvatar.visible && webAvatar.status !== PictureItem.Ready
                                    visible: running
                                }

                                Symbol {
                                    anchors.fill: parent
                                    visible: PictureStrings.form(settingsModel.avatarURL) === "none"
                                    name: "person.circle.fill"
                                    size: 80
                                    color: Colors.gray
                                }

                                // The ring over every picture.
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 40
                                    color: "transparent"
                                    border.width: 4
                                    border.color: Colors.systemBackground
                                }
                            }

                            // Usable while the avatar is being encoded.
                            AbstractButton {
                                id: avatarPicker
                                objectName: "avatarPicker"
                                width: Typography.title2.pixelSize + 10
                                height: width
                                x: parent.width - width + 5
                                y: parent.height - height + 5
                                onClicked: root.pickPhoto(false)
                                contentItem: Symbol {
                                    name: "pencil.circle.fill"
                                    size: Typography.title2.pixelSize
                                    color: "white"
                                    opacity: avatarPicker.down ? 0.6 : 1
                                }
                                background: Rectangle {
                                    radius: width / 2
                                    color: Colors.blue
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.topMargin: 10
                        spacing: 20

                        ProfileTextField {
                            objectName: "usernameField"
                            title: qsTr("Username")
                            placeholder: qsTr("Unique Username")
                            text: settingsModel.username
                            onEdited: text => settingsModel.username = text
                        }

                        ProfileTextField {
                            objectName: "pronounsField"
                            title: qsTr("Pronouns")
                            placeholder: qsTr("Pronouns")
                            text: settingsModel.pronouns
                            onEdited: text => settingsModel.pronouns = text
                        }

                        ProfileTextField {
                            objectName: "bioField"
                            title: qsTr("About Me")
                            placeholder: qsTr("About Me Description")
                            lines: 3
                            text: settingsModel.userBio
                            onEdited: text => settingsModel.userBio = text
                        }

                        ProfileTextField {
                            objectName: "statusField"
                            title: qsTr("Custom Status")
                            placeholder: qsTr("Custom Status Placeholder")
                            text: settingsModel.customStatus
                            onEdited: text => settingsModel.customStatus = text
                        }

                        AbstractButton {
                            id: saveButton
                            objectName: "saveProfileButton"
                            Layout.fillWidth: true
                            implicitHeight: Typography.body.pixelSize + 36
                            onClicked: settingsModel.saveProfile()
                            background: Rectangle {
                                radius: 12
                                opacity: saveButton.down ? 0.7 : 1
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0; color: Colors.blue }
                                    GradientStop { position: 1; color: Colors.purple }
                                }
                            }
                            // The label keeps its own size, so its box holds only the gradient.
                            contentItem: Item {
                                Text {
                                    anchors.centerIn: parent
                                    text: qsTr("Save Profile Changes")
                                    textFormat: Text.PlainText
                                    font: Qt.font({ pixelSize: Typography.body.pixelSize, bold: true })
                                    color: "white"
                                }
                            }
                        }

                        Text {
                            objectName: "statusLine"
                            Layout.fillWidth: true
                            visible: settingsModel.errorMessage !== ""
                            text: settingsModel.errorMessage
                            textFormat: Text.PlainText
                            font: Typography.caption
                            color: settingsModel.messageIsSuccess ? Colors.green : Colors.red
                            wrapMode: Text.Wrap
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        Layout.bottomMargin: 66
                        spacing: 20

                        SettingsGroupBox {
                            objectName: "decorationSection"
                            label: qsTr("Profile Decoration")
                            labelColor: Colors.purple

                            SettingsMenuPicker {
                                objectName: "decorationPicker"
                                title: qsTr("Avatar Decoration")
                                options: root.decorationOptions
                                value: DeviceSettings.userDecoration
                                onChosen: value => DeviceSettings.userDecoration = value
                            }
                        }

                        SettingsGroupBox {
                            objectName: "languageSection"
                            label: qsTr("Language & Privacy")
                            labelColor: Colors.indigo

                            SettingsMenuPicker {
                                objectName: "languagePicker"
                                title: qsTr("App Language")
                                options: root.languageOptions
                                value: DeviceSettings.appLanguage
                                onChosen: value => DeviceSettings.appLanguage = value
                            }

                            SettingsSwitch {
                                objectName: "approvalSwitch"
                                Layout.topMargin: 5
                                Layout.bottomMargin: 5
                                title: qsTr("Require Approval")
                                checked: settingsModel.requireRequestApproval
                                onToggled: checked => settingsModel.requireRequestApproval = checked
                            }

                            SettingsSwitch {
                                objectName: "nsfwSwitch"
                                title: qsTr("Show NSFW Content")
                                checked: settingsModel.allowNSFW
                                onToggled: checked => settingsModel.allowNSFW = checked
                            }
                        }

                        SettingsGroupBox {
                            objectName: "appearanceSection"
                            label: qsTr("Appearance")
                            labelColor: Colors.orange

                            SettingsMenuPicker {
                                objectName: "themePicker"
                                title: qsTr("Theme")
                                options: root.themeOptions
                                value: DeviceSettings.appTheme
                                onChosen: value => DeviceSettings.appTheme = value
                            }

                            ColorRow {
                                objectName: "startColorRow"
                                visible: DeviceSettings.appTheme === "custom"
                                title: qsTr("Start Color")
                                color: root.colorStart
                                onPick: {
                                    colorDialog.editsStart = true;
                                    colorDialog.selectedColor = root.colorStart;
                                    colorDialog.open();
                                }
                            }

                            ColorRow {
                                objectName: "endColorRow"
                                visible: DeviceSettings.appTheme === "custom"
                                title: qsTr("End Color")
                                color: root.colorEnd
                                onPick: {
                                    colorDialog.editsStart = false;
                                    colorDialog.selectedColor = root.colorEnd;
                                    colorDialog.open();
                                }
                            }
                        }

                        SettingsGroupBox {
                            objectName: "aiSection"
                            label: qsTr("AI Summarize")
                            labelColor: Colors.green
                            labelItems: AbstractButton {
                                id: helpButton
                                objectName: "apiHelpButton"
                                Accessible.name: qsTr("API Key Guide")
                                implicitWidth: 28
                                implicitHeight: 28
                                onClicked: root.showApiHelp = true
                                contentItem: Symbol {
                                    name: "info.circle"
                                    size: 22
                                    color: Colors.blue
                                    opacity: helpButton.down ? 0.3 : 1
                                }
                                background: Item {}
                            }

                            SettingsMenuPicker {
                                objectName: "modePicker"
                                title: qsTr("Auto Mode")
                                options: root.modeOptions
                                value: DeviceSettings.summarizeMode
                                onChosen: value => DeviceSettings.summarizeMode = value
                            }

                            SettingsMenuPicker {
                                objectName: "modelPicker"
                                title: qsTr("Model")
                                options: root.modelOptions
                                value: DeviceSettings.aiModel
                                onChosen: value => DeviceSettings.aiModel = value
                            }

                            TextField {
                                objectName: "apiKeyField"
                                Accessible.name: qsTr("API Key")
                                Layout.fillWidth: true
                                visible: DeviceSettings.aiModel !== "apple"
                                echoMode: TextInput.Password
                                placeholderText: qsTr("API Key")
                                placeholderTextColor: Colors.secondaryLabel
                                color: Colors.label
                                font: Typography.body
                                text: settingsModel.aiApiKey
                                onTextEdited: settingsModel.aiApiKey = text
                                background: Rectangle {
                                    radius: 6
                                    color: Colors.systemBackground
                                    border.width: 1
                                    border.color: Colors.separator
                                }
                            }
                        }

                        // The system rows: the rows that leave the settings screen.
                        Rectangle {
                            objectName: "systemSection"
                            Layout.fillWidth: true
                            implicitHeight: systemColumn.implicitHeight + 32
                            radius: 10
                            color: Colors.secondarySystemBackground

                            ColumnLayout {
                                id: systemColumn
                                anchors {
                                    left: parent.left
                                    right: parent.right
                                    top: parent.top
                                    margins: 16
                                }
                                spacing: 15

                                RowLayout {
                                    objectName: "systemHeaderRow"
                                    Layout.fillWidth: true

                                    // Only the text itself opens the passcode alert.
                                    Text {
                                        objectName: "systemHeader"
                                        text: qsTr("System")
                                        textFormat: Text.PlainText
                                        font: Typography.headline
                                        color: Colors.label
                                        TapHandler {
                                            onSingleTapped: root.showDevAlert = true
                                        }
                                    }

                                    Item {
                                        Layout.fillWidth: true
                                    }
                                }

                                Divider {}

                                SettingsLinkRow {
                                    objectName: "whatsNewButton"
                                    text: qsTr("What's New")
                                    symbol: "star.fill"
                                    symbolColor: Colors.purple
                                    onClicked: root.showWhatsNew = true
                                }

                                Divider {}

                                SettingsLinkRow {
                                    objectName: "contactLink"
                                    text: qsTr("Contact")
                                    symbol: "link"
                                    onClicked: root.push(contactPage)
                                }

                                Divider {}

                                SettingsLinkRow {
                                    objectName: "copyrightLink"
                                    text: qsTr("Copyright")
                                    symbol: "c.circle"
                                    onClicked: root.push(copyrightPage)
                                }

                                Divider {}

                                SettingsLinkRow {
                                    objectName: "logOutButton"
                                    text: qsTr("Log Out")
                                    symbol: "rectangle.portrait.and.arrow.right"
                                    tint: Colors.red
                                    onClicked: session.logOut()
                                }

                                Divider {}

                                SettingsLinkRow {
                                    objectName: "deleteAccountButton"
                                    text: qsTr("Delete Account")
                                    bold: true
                                    symbol: "trash.fill"
                                    tint: Colors.red
                                    onClicked: root.showDeleteConfirm = true
                                }
                            }
                        }

                        // Developer mode only shows this group: the server decides what the
                        // dashboard may read and write.
                        SettingsGroupBox {
                            objectName: "developerSection"
                            visible: DeviceSettings.isDeveloper
                            label: qsTr("Developer Settings")
                            labelColor: Colors.red

                            SettingsLinkRow {
                                objectName: "adminDashboardLink"
                                Layout.topMargin: 5
                                Layout.bottomMargin: 5
                                text: qsTr("User Management & Ban")
                                symbol: "exclamationmark.shield.fill"
                                symbolColor: Colors.red
                                onClicked: root.push(adminPage)
                            }

                            Divider {}

                            TextButton {
                                objectName: "exitDeveloperButton"
                                Layout.topMargin: 5
                                Layout.bottomMargin: 5
                                leftPadding: 0
                                text: qsTr("Exit Developer Mode")
                                tint: Colors.gray
                                onClicked: DeviceSettings.isDeveloper = false
                            }
                        }
                    }
                }
            }
        }
    }
}
