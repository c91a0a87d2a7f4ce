// The guest list: 30-pixel rows with the guest's name, blue when selected.
#pragma once

#include <QListWidget>

namespace COM_CONTROL {

class CGuestUserList : public QListWidget
{
    Q_OBJECT
public:
    // Item height in pixels.
    static constexpr int kItemHeight = 30;
    // The role that holds the shown name (a QString).
    static constexpr int kNameRole = Qt::UserRole;

    explicit CGuestUserList(QWidget *pParent = nullptr);

    // Appends a guest shown as `name`; returns its row.
    int AddGuest(const QString &name);
};

} // namespace COM_CONTROL
