// Hiding a top-level window to the tray so that the tray brings it back where
// the user left it.
#pragma once

class QWidget;

void HideToTray(QWidget *window);
