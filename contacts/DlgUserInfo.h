// The user card: name, department, position, talk name, e-mail, phones and
// photo of one person. It stands alone beside the owner window or sits
// embedded in the trees' hover popup.
#pragma once

#include "controls/BmpButton.h"
#include "controls/QevDialog.h"
#include "core/UserPhotos.h"

#include <QHash>
#include <QImage>
#include <QPointer>

class QLabel;
class QLineEdit;
class TreeCtrlItem;

namespace DLG_UI {

class CDlgUserInfo : public CQevDialog, public IUserPhotoListener
{
    Q_OBJECT
public:
    // Template and control ids, as the system numbers them.
    static constexpr UINT IDD = 166;
    enum {
        IDC_NAME_LABEL = 1035,
        IDC_FOLDER_LABEL = 1036,
        IDC_NAME = 1037,
        IDC_POSITION_LABEL = 1038,
        IDC_EMAIL_LABEL = 1039,
        IDC_MOBILE_LABEL = 1040,
        IDC_PHONE_LABEL = 1041,
        IDC_FAX_LABEL = 1042,
        IDC_TALKNAME_LABEL = 1043,
        IDC_LOCALPHONE_LABEL = 1044,
        IDC_FOLDER = 1045,
        IDC_POSITION = 1046,
        IDC_TALKNAME = 1047,
        IDC_EMAIL = 1048,
        IDC_MOBILE = 1049,
        IDC_PHONE = 1050,
        IDC_FAX = 1051,
        IDC_LOCALPHONE = 1052,
        IDC_CLOSE = 33146,
    };

    // owner: the window the card is placed beside (none for an embedded card).
    explicit CDlgUserInfo(QWidget *owner, BOOL embedded = FALSE);
    ~CDlgUserInfo() override;

    BOOL OnInitDialog() override;
    // Shows the user. A user whose home department is unknown shows only the
    // name: the other fields are emptied rather than left from the last user.
    void SetUser(TreeCtrlItem *user);
    // Puts the card beside the owner's rectangle (null: the owner's frame),
    // its top 100 pixels below the owner's: left of it, or right of it when
    // only that side of the screen has room. Nothing without an owner.
    void MoveNear(const QRect *ownerRect);

    // The node last given to SetUser (compared only: it may be gone since).
    const TreeCtrlItem *GetUser() const { return m_pUser; }
    BOOL IsEmbedded() const { return m_bEmbedded; }
    // The text a control shows, by id; empty for an unknown id.
    QString GetItemText(int id) const;
    const QImage &GetPhoto() const { return m_imgPhoto; }
    static QSize WindowSize();

    void OnUserPhotoChanged(const QString &userKey) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnPaint(QPainter &dc) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLineEdit *AddValue(int id, int row);
    void AddLabel(int id, const char *key, int row);
    void ClearDetails();

    QPointer<QWidget> m_pOwner; // placement only
    BOOL m_bEmbedded;
    const TreeCtrlItem *m_pUser = nullptr;
    QString m_strUserKey;
    QImage m_imgPhoto; // a copy: the node that had it may go first
    COM_CONTROL::CBmpButton m_btnClose;
    QHash<int, QLabel *> m_mapLabels;
    QHash<int, QLineEdit *> m_mapValues;
};

} // namespace DLG_UI
