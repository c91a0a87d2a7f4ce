// The chat window's cloud-disk popup: a pale blue box around the file list of
// the cloud disk. The list itself comes from the media windows and is handed
// in as the popup's content.
#pragma once

#include "controls/PopUpWnd.h"

#include <QPointer>

namespace COM_CONTROL {

class CPopUpCloudDisk : public CPopUpWnd
{
    Q_OBJECT
public:
    // Control id of the list, as the system numbers it.
    static constexpr int IDC_CLOUD_LIST = 3002;

    explicit CPopUpCloudDisk(QWidget *parent = nullptr);

    // Made 300 x 400 so the whole list shows.
    BOOL CreateWnd(QWidget *owner) override;
    // Takes the list (owned from now on) and places it as child 3002; an
    // earlier content is deleted.
    void SetContent(QWidget *content);
    QWidget *GetContent() const { return m_pContent; }

private:
    QPointer<QWidget> m_pContent;
};

} // namespace COM_CONTROL
