/*
 * Sizes and fills the base popup for a list widget; showing, hiding and Escape stay with
 * CPopUpWnd.
 */
#include "controls/PopUpCloudDisk.h"

namespace COM_CONTROL {

namespace {

constexpr QRgb kBackground = 0xFFCCE4F5;     // RGB(204, 228, 245)
constexpr QRect kListRect(10, 10, 280, 380); // (10, 10) to (290, 390)
constexpr QSize kPopupSize(300, 400);

} // namespace

CPopUpCloudDisk::CPopUpCloudDisk(QWidget *parent) : CPopUpWnd(parent)
{
    m_clrBackground = kBackground;
}

BOOL CPopUpCloudDisk::CreateWnd(QWidget *owner)
{
    CPopUpWnd::CreateWnd(owner);
    // The base call sets 100 x 100, so the resize must follow it.
    resize(kPopupSize);
    return TRUE;
}

void CPopUpCloudDisk::SetContent(QWidget *content)
{
    // Setting the same widget again must stop here, or the delete below would destroy it.
    if (m_pContent == content)
        return;
    delete m_pContent;
    m_pContent = content;
    if (!content)
        return;
    content->setParent(this);
    content->setObjectName(QString::number(IDC_CLOUD_LIST));
    content->setGeometry(kListRect);
    content->show();
}

} // namespace COM_CONTROL
