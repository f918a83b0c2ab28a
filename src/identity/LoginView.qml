import QtQuick

// Stand-in until the sign-in screen lands.
Item {
    signal signedIn
}
