import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The user's own avatar while onboarding, `side` wide: the picked photo, else the account's
// photo, else a symbol. The identity page shows a spinner while the account's photo loads and
// a teal "add" symbol without one; the preview a gray circle and the gray person symbol.
Item {
    id: root

    required property OnboardingViewModel viewModel
    property real side: 100
    property bool preview: false

    readonly property string shown: viewModel.hasAvatar ? "picked"
        : viewModel.accountPhotoUrl !== "" ? "account" : "symbol"

    implicitWidth: side
    implicitHeight: side

    PictureItem {
        objectName: "pickedAvatar"
        anchors.fill: parent
        visible: root.shown === "picked"
        circular: true
        source: visible ? root.viewModel.avatarSource : ""
    }

    LoadingPhaseContent {
        objectName: "accountAvatarLoading"
        anchors.fill: parent
        visible: root.shown === "account" && !root.preview
        circular: true
        address: visible ? root.viewModel.accountPhotoUrl : ""
    }

    PlaceholderPhaseContent {
        objectName: "accountAvatarPlaceholder"
        anchors.fill: parent
        visible: root.shown === "account" && root.preview
        circular: true
        address: visible ? root.viewModel.accountPhotoUrl : ""
    }

    FramedSymbol {
        objectName: "noAvatar"
        anchors.fill: parent
        visible: root.shown === "symbol"
        symbol: root.preview ? "person.circle.fill" : "person.crop.circle.badge.plus"
        color: root.preview ? Colors.gray : Colors.teal
    }
}
