import QtQuick

// The Groups tab's list: a tapped row leaves through the list's signal, as the linter of Qt 6.4
// does not see the screen's ids inside a delegate.
ListView {
    signal rowClicked(string groupId)

    boundsBehavior: Flickable.StopAtBounds
}
