import QtQuick

// One button of an AppAlert: its text, its role and what it does. Every action closes the alert.
QtObject {
    enum Role {
        Default,
        Cancel,
        Destructive
    }

    property string text
    property int role: AlertAction.Default

    signal triggered
}
