import QtQuick

// The pass strip's sign-in modal: it stays until the strip's state lets it go, and closes only
// by its close button.
AuthModal {
    dismissable: false
    closeButton: true
}
