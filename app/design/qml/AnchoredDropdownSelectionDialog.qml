import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lintra.Design

// A dropdown panel anchored to the control that opens it (`show(anchor)`): the values with their
// labels, the top, pinned and shortcut values first, an optional search over the labels and
// search words. A tap (or Return on the highlighted row) closes the panel and then hands the
// value to `onSelected`. Arrows move the highlight; typing searches; Escape or a tap outside
// closes it without a choice.
T.Popup {
    id: dd

    property var values: []
    property var labels: []
    property var searchCorpus: []
    property var topValues: []
    property var pinnedValues: []
    property string pinnedHeader
    property string shortcutValue
    property bool searchable: false
    property string searchHint
    property string selectedValue
    property real minWidth: 0
    property bool alignLeft: false
    property real maxPanelHeight: 420
    property textStyle textStyle: Design.menuStyle
    // Shown before and after each option's label; each gets `value` set to its option's value.
    property Component leading: null
    property Component trailing: null
    property Item anchorItem: null
    readonly property alias rows: rowsModel

    signal selected(string value)

    function show(anchor) {
        anchorItem = anchor
        anchorRect = anchor ? anchor.mapToItem(null, 0, 0, anchor.width, anchor.height) : Qt.rect(0, 0, 0, 0)
        rowsModel.reset()
        open()
    }
    function accept(value) {
        pending = value
        pendingSet = true
        close()
    }
    function acceptHighlighted() {
        if (rowsModel.highlighted >= 0) accept(rowsModel.highlightedValue)
    }
    property string pending
    property bool pendingSet: false

    parent: T.Overlay.overlay
    modal: true
    focus: true
    FocusReturn.active: visible
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    padding: 6

    // Where the anchor was when the panel opened, in window coordinates.
    property var anchorRect: Qt.rect(0, 0, 0, 0)
    readonly property var place: Design.placeBubble(anchorRect,
                                                    Qt.size(Math.max(minWidth, anchorRect.width, implicitContentWidth + leftPadding + rightPadding),
                                                            implicitContentHeight + topPadding + bottomPadding),
                                                    Qt.rect(0, 0, parent ? parent.width : 0, parent ? parent.height : 0), false, !alignLeft)
    x: place.rect.x
    y: place.rect.y
    width: place.rect.width
    height: place.rect.height

    onOpened: if (dd.searchable) search.forceActiveFocus(); else list.forceActiveFocus()
    onClosed: {
        search.text = ""
        if (!pendingSet) return
        pendingSet = false
        dd.selected(pending)
    }

    T.Overlay.modal: Rectangle {
        objectName: "dropdown-dismiss-barrier"
        color: Qt.rgba(0, 0, 0, 0.12)
        Accessible.role: Accessible.Button
        Accessible.name: Design.dismissText
    }

    background: Rectangle {
        radius: Design.menuPanelRadius
        color: Design.background
        border.width: 1
        border.color: Design.divider
    }

    DropdownSelectionModel {
        id: rowsModel
        values: dd.values
        labels: dd.labels
        searchCorpus: dd.searchCorpus
        topValues: dd.topValues
        pinnedValues: dd.pinnedValues
        pinnedHeader: dd.pinnedHeader
        shortcutValue: dd.shortcutValue
        searchable: dd.searchable
        selected: dd.selectedValue
    }

    contentItem: Item {
        implicitWidth: Math.max(search.visible ? 200 : 0, list.widest)
        implicitHeight: column.implicitHeight
        Column {
            id: column
            width: parent.width
            spacing: 4

            ThemedTextField {
                id: search
                objectName: "dropdown-search"
                visible: dd.searchable
                width: parent.width
                hint: dd.searchHint.length > 0 ? dd.searchHint : Design.searchHintText
                Accessible.name: hint
                onTextEdited: rowsModel.query = text
                Keys.onUpPressed: rowsModel.moveHighlight(-1)
                Keys.onDownPressed: rowsModel.moveHighlight(1)
                Keys.onReturnPressed: dd.acceptHighlighted()
                Keys.onEnterPressed: dd.acceptHighlighted()
            }

            ListView {
                id: list
                objectName: "dropdown-list"
                // What it scrolls out of sight is not read out as shown.
                AccessibleViewport.active: true
                width: parent.width
                property real widest: 120
                implicitHeight: Math.min(contentHeight, dd.maxPanelHeight - (search.visible ? search.height + 4 : 0) - dd.topPadding - dd.bottomPadding)
                height: implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: rowsModel
                currentIndex: rowsModel.highlighted
                highlightMoveDuration: 0
                keyNavigationEnabled: false
                Accessible.role: Accessible.List
                Keys.onUpPressed: rowsModel.moveHighlight(-1)
                Keys.onDownPressed: rowsModel.moveHighlight(1)
                Keys.onReturnPressed: dd.acceptHighlighted()
                Keys.onEnterPressed: dd.acceptHighlighted()
                Keys.onSpacePressed: dd.acceptHighlighted()

                delegate: Item {
                    id: row
                    required property int index
                    objectName: "dropdown-option-" + row.value
                    required property string kind
                    required property string value
                    required property string label
                    required property bool isSelected
                    readonly property bool highlighted: row.index === rowsModel.highlighted
                    width: list.width
                    height: row.kind === "option" ? 40 : row.kind === "divider" ? 9 : 30
                    Component.onCompleted: if (row.kind === "option") list.widest = Math.max(list.widest, rowContent.implicitWidth + 24)

                    // A row reads from the right in a right-to-left interface: its leading mark, its
                    // name and its trailing control in that order, the check at the far end.
                    LayoutMirroring.enabled: Design.rtlUi
                    LayoutMirroring.childrenInherit: true
                    Accessible.role: row.kind === "option" ? Accessible.ListItem : Accessible.StaticText
                    Accessible.name: row.kind === "noMatches" ? Design.noMatchesText : row.label
                    Accessible.checkable: row.kind === "option"
                    Accessible.checked: row.isSelected
                    Accessible.selected: row.highlighted

                    Rectangle {
                        anchors.fill: parent
                        visible: row.kind === "option" && (row.highlighted || tap.pressed)
                        radius: 6
                        color: Design.fill
                        border.width: row.highlighted && list.activeFocus || row.highlighted && search.activeFocus ? 1 : 0
                        border.color: Design.focusRing
                    }
                    Rectangle {
                        visible: row.kind === "divider"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: Design.divider
                    }
                    Text {
                        visible: row.kind === "header" || row.kind === "noMatches"
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 20
                        text: Design.directed(row.kind === "noMatches" ? Design.noMatchesText : row.label, Design.rtlUi)
                        font: Design.caption(Design.mutedText).font
                        color: Design.mutedText
                        elide: Text.ElideRight
                    }
                    Row {
                        id: rowContent
                        visible: row.kind === "option"
                        x: Design.rtlUi ? row.width - width - 10 : 10
                        spacing: 8
                        anchors.verticalCenter: parent.verticalCenter
                        Loader {
                            active: dd.leading !== null && row.kind === "option"
                            sourceComponent: dd.leading
                            anchors.verticalCenter: parent.verticalCenter
                            onLoaded: if (item.hasOwnProperty("value")) item.value = row.value
                        }
                        Text {
                            text: Design.directed(row.label, Design.rtlUi)
                            font: dd.textStyle.font
                            color: dd.textStyle.color
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, row.width - 20 - x - (check.visible ? check.width + 8 : 0))
                            elide: Text.ElideRight
                        }
                        Loader {
                            active: dd.trailing !== null && row.kind === "option"
                            sourceComponent: dd.trailing
                            anchors.verticalCenter: parent.verticalCenter
                            onLoaded: if (item.hasOwnProperty("value")) item.value = row.value
                        }
                    }
                    Text {
                        id: check
                        visible: row.kind === "option" && row.isSelected
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\ue5ca"
                        font.family: Design.iconFamily
                        font.pixelSize: 18
                        color: Design.icon
                        Accessible.ignored: true
                    }
                    TapHandler {
                        id: tap
                        enabled: row.kind === "option"
                        onTapped: dd.accept(row.value)
                    }
                }
            }
        }
    }
}
