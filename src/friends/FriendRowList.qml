import QtQuick

// A list of the Direct Messages tab's rows: what a row asks for leaves through the list's
// signals, as the linter of Qt 6.4 does not see the screen's ids inside a delegate.
ListView {
    signal rowClicked(int row)
    signal rowDeleted(int row)
    signal accepted(string uid)

    boundsBehavior: Flickable.StopAtBounds
}
