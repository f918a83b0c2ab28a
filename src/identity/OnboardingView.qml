import QtQuick

// Stand-in until the onboarding lands.
Item {
    signal completed
}
