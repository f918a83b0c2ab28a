import QtQuick
import QtQuick.Controls

// Placeholder until the dashboard is built.
Page {
    objectName: "adminDashboard"
}
